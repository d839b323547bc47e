// The data receiver container (see data_receiver_container.h).
#include "tradecore/receiver/data_receiver_container.h"

#include <algorithm>
#include <cctype>

#include "tradecore/receiver/registries.h"

namespace dravel {

using platform::com::E_FAIL;
using platform::com::E_POINTER;
using platform::com::S_OK;

namespace {
// Starts a receiver for each accepted request, keeps it in a list and retires it once it has
// finished. DoGet copies the settings into a config, so a later change does not reach a running
// receiver. CleanUp takes finished receivers out and joins them, and CheckConnection passes lost
// connections to the sink. Settings, list and sink have a mutex each; handlers are called and
// threads joined here with none of them held. After Finalize no further request is started.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}
}  // namespace

std::string TDataReceiverContainer::StoredHost(const std::string& text, bool useHttps) {
  if (!useHttps) return text;
  // Only a bare host or an http:// address moves to HTTPS; one with any other scheme (https://
  // among them) is kept as it is written.
  const std::size_t scheme = text.find("://");
  const bool http = scheme == 4 && lower(text.substr(0, 4)) == "http";
  if (scheme != std::string::npos && !http) return text;
  std::string host = http ? "https" + text.substr(4) : "https://" + text;
  // Port 80 only: ":8080" stays as it is.
  for (std::size_t at = 0; (at = host.find(":80", at)) != std::string::npos; at += 3) {
    if (at + 3 < host.size() && std::isdigit(static_cast<unsigned char>(host[at + 3]))) continue;
    host.replace(at, 3, ":7002");
  }
  return host;
}

TDataReceiverContainer::~TDataReceiverContainer() { Finalize(); }

HRESULT TDataReceiverContainer::get_ServerHost(ComString* value) {
  if (!value) return E_POINTER;
  std::lock_guard lock(settingsMutex_);
  *value = ComString(host_);
  return S_OK;
}

HRESULT TDataReceiverContainer::put_ServerHost(const ComString& value) {
  std::lock_guard lock(settingsMutex_);
  // The flag counts at the moment of storing: put_UseHTTPS does not rewrite a host already held,
  // so set the flag before the host.
  host_ = StoredHost(value.str(), useHttps_);
  return S_OK;
}

HRESULT TDataReceiverContainer::get_ServerPort(std::int32_t* value) {
  if (!value) return E_POINTER;
  std::lock_guard lock(settingsMutex_);
  *value = port_;
  return S_OK;
}

HRESULT TDataReceiverContainer::put_ServerPort(std::int32_t value) {
  std::lock_guard lock(settingsMutex_);
  port_ = value;
  return S_OK;
}

HRESULT TDataReceiverContainer::get_ThreadCount(std::int32_t* value) {
  if (!value) return E_POINTER;
  *value = threadCount_;
  return S_OK;
}

HRESULT TDataReceiverContainer::put_ThreadCount(std::int32_t value) {
  threadCount_ = value;
  return S_OK;
}

HRESULT TDataReceiverContainer::get_UseHTTPS(bool* value) {
  if (!value) return E_POINTER;
  std::lock_guard lock(settingsMutex_);
  *value = useHttps_;
  return S_OK;
}

HRESULT TDataReceiverContainer::put_UseHTTPS(bool value) {
  std::lock_guard lock(settingsMutex_);
  useHttps_ = value;
  return S_OK;
}

HRESULT TDataReceiverContainer::RefreshProxySettings(const ComString& server, std::int32_t port,
                                                     const ComString& user,
                                                     const ComString& pwd) {
  // One lock for the four values, so DoGet cannot copy a mix of old and new proxy settings.
  std::lock_guard lock(settingsMutex_);
  proxyHost_ = server.str();
  proxyPort_ = port;
  proxyUser_ = user.str();
  proxyPassword_ = pwd.str();
  return S_OK;
}

void TDataReceiverContainer::SetCaFile(const std::string& file) {
  std::lock_guard lock(settingsMutex_);
  caFile_ = file;
}

void TDataReceiverContainer::SetTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard lock(settingsMutex_);
  timeout_ = timeout;
}

HRESULT TDataReceiverContainer::put_Events(IDispatch* sink) {
  // After the swap this holds the old sink. It is declared before the lock and so released after
  // the unlock, which keeps foreign code from running under eventsMutex_.
  ComPtr<IDispatch> next(sink);
  std::lock_guard lock(eventsMutex_);
  std::swap(events_, next);
  return S_OK;
}

HRESULT TDataReceiverContainer::LockContainer() {
  // From here on DoGet still returns S_OK but starts no request; nothing in this class clears the
  // flag.
  locked_ = true;
  return S_OK;
}

HRESULT TDataReceiverContainer::EverySecond() {
  CheckConnection();
  CleanUp();
  return S_OK;
}

HRESULT TDataReceiverContainer::Clear() {
  CleanUp();
  return S_OK;
}

HRESULT TDataReceiverContainer::DoGet(const ComString& url, IStringContainer* returnS, bool isGet,
                                      bool authorizationRequired) {
  if (!returnS) return E_POINTER;
  if (finalized_) return E_FAIL;
  CheckConnection();  // outside the list lock: its event handler may call DoGet
  CleanUp();
  if (!locked_) {
    TReceiverConfig config;
    {
      std::lock_guard lock(settingsMutex_);
      config.proxyHost = proxyHost_;
      config.proxyPort = proxyPort_;
      config.proxyUser = proxyUser_;
      config.proxyPassword = proxyPassword_;
      config.caFile = caFile_;
      config.timeout = timeout_;
      config.connections = connections_;
    }
    config.url = url.str();
    config.isGet = isGet;
    config.authorizationRequired = authorizationRequired;
    auto receiver =
        std::make_unique<TDataReceiver>(std::move(config), ComPtr<IStringContainer>(returnS));
    std::lock_guard lock(listMutex_);
    // Asked again under the lock, since Finalize may have run after the first check. Finalize sets
    // the flag before it takes the list, so a receiver is either refused here or found in the list
    // and stopped.
    if (finalized_) return E_FAIL;
    receiver->Start();
    receivers_.push_back(std::move(receiver));
  }
  // Also brings threadCount_ up to date, so that it includes the receiver just added if that still
  // runs.
  CleanUp();
  return S_OK;
}

// Joins just those that have finished. A handler running on a receiver's thread can therefore call
// DoGet: its own receiver is not finished yet and is not joined from its own thread.
void TDataReceiverContainer::CleanUp() {
  std::vector<std::unique_ptr<TDataReceiver>> done;
  {
    std::lock_guard lock(listMutex_);
    // Running receivers move to the front in their old order, finished ones to the end, where they
    // are moved out and erased.
    auto finished = std::stable_partition(receivers_.begin(), receivers_.end(),
                                          [](const auto& r) { return !r->Finished(); });
    std::move(finished, receivers_.end(), std::back_inserter(done));
    receivers_.erase(finished, receivers_.end());
    // Counted from the list on each pass, which replaces a value stored by put_ThreadCount.
    threadCount_ = static_cast<std::int32_t>(receivers_.size());
  }
  done.clear();  // joins them: each has already set its finished flag as its last step
}

HRESULT TDataReceiverContainer::Finalize() {
  // A later call, such as the destructor's after an explicit Finalize, has nothing left to do. The
  // first call must not come from a receiver's own thread, which cannot join itself.
  if (finalized_.exchange(true)) return S_OK;
  locked_ = true;
  std::vector<std::unique_ptr<TDataReceiver>> all;
  {
    std::lock_guard lock(listMutex_);
    all.swap(receivers_);
    threadCount_ = 0;
  }
  // Stops every receiver before the first join, so that they wind down side by side and not one
  // after another.
  for (auto& r : all) r->Stop();
  all.clear();  // joins every one before anything else goes
  {
    std::lock_guard lock(settingsMutex_);
    connections_.reset();  // closes the kept-alive connections
  }
  put_Events(nullptr);
  return S_OK;
}

void TDataReceiverContainer::CheckConnection() {
  std::vector<std::int32_t> reasons = TakeConnectionLosses(kLogonSession, DRC_401, DRC_NON_401);
  if (reasons.empty()) return;
  ComPtr<IDispatch> sink;
  {
    // Copied under the lock and called outside it, so that a handler may call put_Events without a
    // deadlock.
    std::lock_guard lock(eventsMutex_);
    sink = events_;
  }
  if (!sink) return;
  for (std::int32_t reason : reasons) {
    platform::com::Variant arg(reason);
    sink->Invoke(kOnConnectionLost, platform::com::InvokeKind::kMethod,
                 platform::com::Args(&arg, 1), nullptr);
  }
}

}  // namespace dravel
