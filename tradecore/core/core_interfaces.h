// The component interface of Dravel's core object, through which a host reaches the one
// container of each kind in its process.
#pragma once

#include <cstdint>

#include "platform/com/variant.h"
#include "tradecore/receiver/dravel_interfaces.h"

namespace dravel {

inline constexpr Guid CLSID_Core = guid("{A0156268-EB45-4F8B-979C-22E5A761F77F}");

// Identifiers of ICore::GetContainer.
enum TContainerId : std::int32_t {
  kCurrencyListId = 0,
  kInstrumentContainerId = 1,
  kSettingsContainerId = 2,
  kMsgItemsListId = 3,
  kCurrencyReferenceRatesContainerId = 4,
  kDealingRatesContainerId = 5,
  kNoContainerId = 6,
  kOrderListContainerId = 7,
  kServerMsgContainerId = 8,
  kAccountContainerId = 9,
  kAccountTRGroupContainerId = 10,
  kOpenPositionContainerId = 11,
};

struct ICore : IUnknown {
  static constexpr Guid kIid = guid("{9ED3F5EB-2A99-4966-ABDC-F9AB28A9864E}");
  using Base = IUnknown;
  // The container of that identifier (null for 6 and for unknown identifiers).
  virtual HRESULT GetContainer(std::int32_t containerId, ComPtr<IUnknown>* res) = 0;
  virtual HRESULT get_MsgItemsList(ComPtr<IUnknown>* value) = 0;
  virtual HRESULT get_CurrencyList(ComPtr<IUnknown>* value) = 0;
  virtual HRESULT get_SettingsContainer(ComPtr<IUnknown>* value) = 0;
  virtual HRESULT get_CurrencyReferenceRatesContainer(ComPtr<IUnknown>* value) = 0;
  virtual HRESULT get_DealingRatesContainer(ComPtr<IUnknown>* value) = 0;
  virtual HRESULT get_OrderListContainer(ComPtr<IUnknown>* value) = 0;
  virtual HRESULT get_ServerMsgContainer(ComPtr<IUnknown>* value) = 0;
  virtual HRESULT get_AccountContainer(ComPtr<IUnknown>* value) = 0;
  virtual HRESULT get_AccountTRGroupContainer(ComPtr<IUnknown>* value) = 0;
  virtual HRESULT get_OpenPositionContainer(ComPtr<IUnknown>* value) = 0;
  virtual HRESULT get_InstrumentContainer(ComPtr<IUnknown>* value) = 0;
  virtual HRESULT ClearData() = 0;
  virtual HRESULT ResetManagers() = 0;
  virtual HRESULT SetServerTimeShift(platform::com::Date* timeshift) = 0;
  // The shared message cache of the current mailbox session as a messages document, for a
  // client whose last numbers are `id` and `brcId`.
  virtual HRESULT getMessages(std::int32_t id, std::int32_t brcId, ComString* res) = 0;
  virtual HRESULT put_MessagingSession(const ComString& value) = 0;

 protected:
  ~ICore() = default;
};

}  // namespace dravel
