// The mailbox poll thread of a process (TKADataReceiver) and the request it works on
// (TRequestRecord). A poll first takes the shared message cache of the mailbox session: when the
// cache holds messages newer than this client has seen (fetched by another process) the reply is
// built from it; otherwise the thread asks the server, and appends what it got to the cache for
// the others. The reply is unpacked when zipped, parsed into the string container, and handed to
// the reply handler (the server message container), all while the cache is held, so at most one
// process polls a mailbox at a time. It never throws out of its thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/http_exchange.h"
#include "platform/xml/xml_node.h"
#include "tradecore/receiver/dravel_interfaces.h"
#include "tradecore/stream/mem_msg_list.h"

namespace dravel {

// The request of the poll thread; every member behind the record's lock.
class TRequestRecord {
 public:
  bool Done() const {
    std::lock_guard lock(mutex_);
    return done_;
  }
  // Marks the request done; the string container's parsed node goes with it.
  void SetDone();
  // Takes a new request when idle: clears the done flag and the container's parsed node.
  bool Take(const std::string& url, ComPtr<IStringContainer> target);
  std::string Url() const {
    std::lock_guard lock(mutex_);
    return url_;
  }
  ComPtr<IStringContainer> Target() const {
    std::lock_guard lock(mutex_);
    return target_;
  }

 private:
  mutable std::mutex mutex_;
  bool done_ = true;
  std::string url_;
  ComPtr<IStringContainer> target_;
};

class TKADataReceiver {
 public:
  static constexpr const char* kUserAgent = "Kestrix1_2006042800";
  // Runs on the poll thread with the parsed document element of each reply.
  using TReplyHandler = std::function<void(const ComPtr<platform::xml::IXmlNode>& root)>;
  // Runs on the poll thread when a reply could not be opened or parsed (`why`).
  using TFailureHandler = std::function<void(const std::string& why)>;

  TKADataReceiver(TReplyHandler onReply, TFailureHandler onBadReply);
  ~TKADataReceiver();  // stops and joins
  TKADataReceiver(const TKADataReceiver&) = delete;
  TKADataReceiver& operator=(const TKADataReceiver&) = delete;

  // The client's last seen numbers, the mailbox cookie and the request; false while busy.
  bool Request(const std::string& url, std::int64_t seenLast, std::int64_t seenBroadcast,
               const std::string& cookieName, const std::string& cookieValue,
               ComPtr<IStringContainer> target);
  // The shared cache to use from the next poll on (null: none, every poll asks the server).
  void SetCache(std::shared_ptr<TMemMsgList> cache);
  void SetProxy(const std::string& host, std::int32_t port, const std::string& user,
                const std::string& password);
  void SetCaFile(const std::string& file);
  void SetTimeout(std::chrono::milliseconds timeout);

  // Any thread: ends the exchange in progress (its reply is dropped); later polls work again.
  void Interrupt();
  // Asks the thread to end and joins it.
  void Stop();
  bool Finished() const { return finished_; }
  bool Idle() const { return record_.Done(); }

 private:
  void Run();
  void Poll();
  // The reply of the server for the current request, "" after a failure (reported).
  std::string FetchFromServer(const std::string& url, IStringContainer* target);
  void ReportHttpError(IStringContainer* target, const std::string& text);

  TReplyHandler onReply_;
  TFailureHandler onBadReply_;
  TRequestRecord record_;

  mutable std::mutex mutex_;  // everything below up to the thread
  std::condition_variable wake_;
  bool stopping_ = false;
  std::int64_t seenLast_ = 0, seenBroadcast_ = -1;
  std::string cookieName_, cookieValue_;
  std::shared_ptr<TMemMsgList> cache_;
  std::string proxyHost_, proxyUser_, proxyPassword_, caFile_;
  std::int32_t proxyPort_ = 0;
  std::chrono::milliseconds timeout_{30'000};
  std::shared_ptr<platform::net::HttpExchange> exchange_;

  std::atomic<bool> interrupted_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace dravel
