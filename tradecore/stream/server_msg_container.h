// TServerMsgContainer: times the mailbox polls (EverySecond, once a second from the host), hands
// them to the poll thread, and processes each messages document the thread brings: the numbers
// are stored, every element is applied to the models in document order, and when something
// changed the containers recalculate and the clients hear which objects changed (OnChangesStart,
// the per-object and collection events of the model containers, OnChangesComplete). Elements that
// cannot be applied are skipped with an entry in the message list. The shared message cache of
// the mailbox session is (re)opened by AfterLogin.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/xml/xml_node.h"
#include "tradecore/receiver/semaphores.h"
#include "tradecore/receiver/string_container.h"
#include "tradecore/stream/client_sink.h"
#include "tradecore/stream/ka_data_receiver.h"
#include "tradecore/stream/server_msg.h"
#include "tradecore/stream/stream_interfaces.h"

namespace dravel {

class TServerMsgContainer final : public platform::com::Object<IServerMsgContainer> {
 public:
  static constexpr double kDocumentTimeoutDays = 90.0 / 86400.0;  // 1 minute 30 seconds

  TServerMsgContainer();
  ~TServerMsgContainer() override;

  HRESULT get_Lock(bool* value) override;
  HRESULT put_Lock(bool value) override;
  HRESULT get_LastMsgId(std::int64_t* value) override;
  HRESULT put_LastMsgId(std::int64_t value) override;
  HRESULT get_ValidLastMsgId(bool* value) override;
  HRESULT put_ValidLastMsgId(bool value) override;
  HRESULT get_LastBroadCastId(std::int64_t* value) override;
  HRESULT put_LastBroadCastId(std::int64_t value) override;
  HRESULT get_LastMessageId(ComString* value) override;
  HRESULT put_LastMessageId(const ComString& value) override;
  HRESULT get_XMLsc_(ComPtr<IStringContainer>* value) override;
  HRESULT put_XMLsc_(IStringContainer* value) override;
  HRESULT EverySecond() override;
  HRESULT EveryMinute() override { return platform::com::S_OK; }
  HRESULT Refresh() override;
  HRESULT SetGoodNetworkDelay(std::int32_t second) override;
  HRESULT SetWaitNetworkTimeout(std::int32_t second) override;
  HRESULT AfterLogin() override;
  HRESULT AfterLogout() override;
  HRESULT SetLastMsgId(std::int64_t v, std::int64_t lastBroadCastId,
                       const ComString& lastMessageId) override;
  HRESULT StopT() override;
  HRESULT get_Events(ComPtr<IDispatch>* value) override;
  HRESULT GetMsgRefreshRate(std::int32_t* res) override;
  HRESULT SetMsgRefreshRate(std::int32_t rate) override;
  HRESULT get_KeepAliveTimeoutS(std::int32_t* value) override;
  HRESULT put_KeepAliveTimeoutS(std::int32_t value) override;
  HRESULT get_GetMessagesURL(ComString* value) override;
  HRESULT put_GetMessagesURL(const ComString& value) override;
  HRESULT get_CookieSession(ComString* value) override;
  HRESULT put_CookieSession(const ComString& value) override;
  HRESULT RefreshProxySettings(const ComString& server, std::int32_t port, const ComString& user,
                               const ComString& pwd) override;
  HRESULT put_Events(IDispatch* sink) override;

  // The poll URL for the numbers held now.
  std::string PollUrl() const;
  // Processes one messages document (the poll thread does it with each reply; tests call it).
  void ProcessDocument(pugi::xml_node root);
  // Host settings: the CA bundle server certificates are checked against, each poll's deadline,
  // and the clock (days since 1899-12-30; the local time by default).
  void SetCaFile(const std::string& file);
  void SetTimeout(std::chrono::milliseconds timeout);
  void SetClock(std::function<double()> now);
  // Polls sent and not yet answered.
  std::int32_t Outstanding() const { return outstanding_.Get(); }
  // True while a poll is outstanding or the poll thread is still finishing one.
  bool Polling() const { return outstanding_.Get() > 0 || !receiver_->Idle(); }
  TClientSink& Sink() { return sink_; }

 private:
  double Now() const;
  void OnReply(const ComPtr<platform::xml::IXmlNode>& root);
  void OnBadReply(const std::string& why);
  bool CheckConnection();
  void LogSkipped(const std::string& what, const std::string& why);
  void RaiseChanges();

  mutable std::mutex mutex_;  // the numbers, texts and the poll decision
  std::int64_t lastMsgId_ = 0, lastBroadCastId_ = 0;
  std::string lastMessageId_, getMessagesUrl_, cookieSession_;
  bool validLastMsgId_ = false;
  bool lock_ = false;
  std::int32_t keepAliveTimeoutS_ = 0;
  std::int32_t refreshRate_ = 3, countdown_ = 0;
  std::int32_t waitNetworkTimeout_ = 10, goodNetworkDelay_ = 5;
  ComPtr<IStringContainer> xmlsc_;
  std::function<double()> now_;

  TIntSemaphore outstanding_;
  TDTSemaphore lastPollSent_, lastDocument_;

  std::mutex documentMutex_;  // one document at a time, and the change lists
  TChangeLists changes_;

  TClientSink sink_;
  std::unique_ptr<TKADataReceiver> receiver_;
  std::atomic<bool> stopped_{false};
};

}  // namespace dravel
