// The component interface of the server message container, which polls the trading server's
// mailbox and applies its messages to the models, and the dispatch ids of its events.
#pragma once

#include <cstdint>

#include "tradecore/receiver/dravel_interfaces.h"

namespace dravel {

inline constexpr Guid CLSID_ServerMsgContainer = guid("{8A767B6E-5C25-495A-9C47-1D6D9279007B}");
inline constexpr Guid IID_IServerMsgContainerEvents =
    guid("{136AD2E6-C2A4-409C-A388-B52EC9068BD4}");

enum Action_Type : std::int32_t { AT_CREATE = 0, AT_UPDATE = 1, AT_REMOVE = 2 };

// Dispatch ids of IServerMsgContainerEvents.
enum : std::int32_t {
  kOnUpdateReciverState = 1,
  kOnConnectionLostSmc = 2,
  kOnActivityLogNewMessage = 3,
  kOnChangesStart = 4,
  kOnChangesComplete = 5,
  kOnNewAnnounce = 6,
};

struct IServerMsgContainer : IUnknown {
  static constexpr Guid kIid = guid("{805CB027-317D-4560-BA8B-9E36E54579E1}");
  using Base = IUnknown;
  virtual HRESULT get_Lock(bool* value) = 0;
  virtual HRESULT put_Lock(bool value) = 0;
  virtual HRESULT get_LastMsgId(std::int64_t* value) = 0;
  virtual HRESULT put_LastMsgId(std::int64_t value) = 0;
  virtual HRESULT get_ValidLastMsgId(bool* value) = 0;
  virtual HRESULT put_ValidLastMsgId(bool value) = 0;
  virtual HRESULT get_LastBroadCastId(std::int64_t* value) = 0;
  virtual HRESULT put_LastBroadCastId(std::int64_t value) = 0;
  virtual HRESULT get_LastMessageId(ComString* value) = 0;
  virtual HRESULT put_LastMessageId(const ComString& value) = 0;
  virtual HRESULT get_XMLsc_(ComPtr<IStringContainer>* value) = 0;
  virtual HRESULT put_XMLsc_(IStringContainer* value) = 0;
  virtual HRESULT EverySecond() = 0;
  virtual HRESULT EveryMinute() = 0;
  // Polls now: S_OK when the poll went to the poll thread, S_FALSE when none was made (the
  // numbers are not valid yet, or the thread is still busy with the last poll).
  virtual HRESULT Refresh() = 0;
  virtual HRESULT SetGoodNetworkDelay(std::int32_t second) = 0;
  virtual HRESULT SetWaitNetworkTimeout(std::int32_t second) = 0;
  virtual HRESULT AfterLogin() = 0;
  virtual HRESULT AfterLogout() = 0;
  virtual HRESULT SetLastMsgId(std::int64_t v, std::int64_t lastBroadCastId,
                               const ComString& lastMessageId) = 0;
  virtual HRESULT StopT() = 0;
  virtual HRESULT get_Events(ComPtr<IDispatch>* value) = 0;
  virtual HRESULT GetMsgRefreshRate(std::int32_t* res) = 0;
  virtual HRESULT SetMsgRefreshRate(std::int32_t rate) = 0;
  virtual HRESULT get_KeepAliveTimeoutS(std::int32_t* value) = 0;
  virtual HRESULT put_KeepAliveTimeoutS(std::int32_t value) = 0;
  virtual HRESULT get_GetMessagesURL(ComString* value) = 0;
  virtual HRESULT put_GetMessagesURL(const ComString& value) = 0;
  virtual HRESULT get_CookieSession(ComString* value) = 0;
  virtual HRESULT put_CookieSession(const ComString& value) = 0;
  virtual HRESULT RefreshProxySettings(const ComString& server, std::int32_t port,
                                       const ComString& user, const ComString& pwd) = 0;
  // The one sink of IServerMsgContainerEvents (null to disconnect). A sink installed on a thread
  // that runs an EventLoop gets its events on that thread, in order; otherwise on the poll thread.
  virtual HRESULT put_Events(IDispatch* sink) = 0;

 protected:
  ~IServerMsgContainer() = default;
};

}  // namespace dravel
