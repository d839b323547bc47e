// TDataReceiverContainer: starts one TDataReceiver per request and returns at once, cleans up
// finished ones, and once a second turns the process-wide failure counters into
// OnConnectionLost. Finalize stops and joins every receiver before anything is freed. The
// receivers share the container's kept-alive connections.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "tradecore/receiver/data_receiver.h"
#include "tradecore/receiver/dravel_interfaces.h"

namespace dravel {

class TDataReceiverContainer final : public platform::com::Object<IDataReceiverContainer> {
 public:
  TDataReceiverContainer() = default;
  ~TDataReceiverContainer() override;

  HRESULT get_ServerHost(ComString* value) override;
  HRESULT put_ServerHost(const ComString& value) override;
  HRESULT get_ServerPort(std::int32_t* value) override;
  HRESULT put_ServerPort(std::int32_t value) override;
  HRESULT get_ThreadCount(std::int32_t* value) override;
  HRESULT put_ThreadCount(std::int32_t value) override;
  HRESULT get_UseHTTPS(bool* value) override;
  HRESULT put_UseHTTPS(bool value) override;
  HRESULT EveryMinute() override { return platform::com::S_OK; }
  HRESULT EverySecond() override;
  HRESULT LockContainer() override;
  HRESULT DoGet(const ComString& url, IStringContainer* returnS, bool isGet,
                bool authorizationRequired) override;
  HRESULT Clear() override;
  HRESULT Finalize() override;
  HRESULT RefreshProxySettings(const ComString& server, std::int32_t port, const ComString& user,
                               const ComString& pwd) override;
  HRESULT put_Events(IDispatch* sink) override;

  // The CA bundle that server certificates are verified against (empty: the system's) and the
  // deadline of each exchange; settings of the host, not of the interface.
  void SetCaFile(const std::string& file);
  void SetTimeout(std::chrono::milliseconds timeout);

  // The host as stored for `text` with or without HTTPS.
  static std::string StoredHost(const std::string& text, bool useHttps);

 private:
  void CleanUp();
  void CheckConnection();

  std::mutex settingsMutex_;
  std::string host_, proxyHost_, proxyUser_, proxyPassword_, caFile_;
  std::int32_t port_ = 0, proxyPort_ = 0;
  bool useHttps_ = false;
  std::chrono::milliseconds timeout_{30'000};
  // One connection kept alive per server for requests one after the other; freed by Finalize.
  std::shared_ptr<platform::net::HttpConnectionPool> connections_ =
      std::make_shared<platform::net::HttpConnectionPool>();

  std::mutex listMutex_;  // the receiver list
  std::vector<std::unique_ptr<TDataReceiver>> receivers_;
  std::atomic<std::int32_t> threadCount_{0};
  std::atomic<bool> locked_{false};
  std::atomic<bool> finalized_{false};

  std::mutex eventsMutex_;
  ComPtr<IDispatch> events_;
};

}  // namespace dravel
