// TCore: the core object. The first one made in a process creates the process's containers and
// keeps them in process-wide slots (TCore::Slots) that every part of Dravel reaches; the last one
// destroyed clears their data and releases them. The message list is the library's own and the
// settings container the one made last (see their classes).
#pragma once

#include <mutex>

#include "tradecore/core/core_interfaces.h"
#include "tradecore/accounts/account_data.h"
#include "tradecore/market/market_data.h"
#include "tradecore/stream/server_msg_container.h"

namespace dravel {

struct TProcessSlots {
  TMarketData market;
  TAccountData accounts;
  ComPtr<TServerMsgContainer> serverMsg;
};

class TCore final : public platform::com::Object<ICore> {
 public:
  TCore();
  ~TCore() override;

  // The slots while a core lives (empty otherwise). Callers hold the returned copies.
  static TProcessSlots Slots();

  HRESULT GetContainer(std::int32_t containerId, ComPtr<IUnknown>* res) override;
  HRESULT get_MsgItemsList(ComPtr<IUnknown>* value) override;
  HRESULT get_CurrencyList(ComPtr<IUnknown>* value) override;
  HRESULT get_SettingsContainer(ComPtr<IUnknown>* value) override;
  HRESULT get_CurrencyReferenceRatesContainer(ComPtr<IUnknown>* value) override;
  HRESULT get_DealingRatesContainer(ComPtr<IUnknown>* value) override;
  HRESULT get_OrderListContainer(ComPtr<IUnknown>* value) override;
  HRESULT get_ServerMsgContainer(ComPtr<IUnknown>* value) override;
  HRESULT get_AccountContainer(ComPtr<IUnknown>* value) override;
  HRESULT get_AccountTRGroupContainer(ComPtr<IUnknown>* value) override;
  HRESULT get_OpenPositionContainer(ComPtr<IUnknown>* value) override;
  HRESULT get_InstrumentContainer(ComPtr<IUnknown>* value) override;
  HRESULT ClearData() override;
  HRESULT ResetManagers() override;
  HRESULT SetServerTimeShift(platform::com::Date* timeshift) override;
  HRESULT getMessages(std::int32_t id, std::int32_t brcId, ComString* res) override;
  HRESULT put_MessagingSession(const ComString& value) override;
};

}  // namespace dravel
