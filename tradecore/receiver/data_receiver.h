// TDataReceiver: the worker thread of one request. It moves the session parameter of the URL
// into a cookie, lets the interceptor answer session-level requests from the shared registries,
// performs the exchange otherwise (a 503 with Retry-After is repeated after that wait), unpacks
// and parses the reply into the caller's string container and raises its events there, and
// counts failures in the process-wide counters. It never throws out of its thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/http_exchange.h"
#include "platform/xml/xml_node.h"
#include "tradecore/receiver/dravel_interfaces.h"
#include "tradecore/receiver/session_state.h"

namespace dravel {

struct TReceiverConfig {
  std::string url;
  bool isGet = true;
  bool authorizationRequired = false;
  std::string proxyHost, proxyUser, proxyPassword;
  std::int32_t proxyPort = 0;
  std::string caFile;
  std::chrono::milliseconds timeout{30'000};
  // Kept-alive connections shared with the container's other receivers; none: a new one.
  std::shared_ptr<platform::net::HttpConnectionPool> connections;
};

// The URL without its session parameter, and that parameter ("ssi=ABC"); see Split.
struct TSessionSplit {
  std::string url;
  std::string param;
  std::string name, value;
  TSessionKind kind = kLogonSession;
};
// Takes the first query item that contains "ssi=" out of the URL.
TSessionSplit SplitSessionParameter(const std::string& url);

// A reply as the receiver reads it: a zip archive ("PK" first) is replaced by its member
// "abs.xx" (*unpacked then set), and the text is parsed as XML. Returns the document element, or
// empty with *error set.
ComPtr<platform::xml::IXmlNode> ParseReply(std::string& reply, bool* unpacked, std::string* error);

class TDataReceiver {
 public:
  static constexpr const char* kUserAgent = "Kestrix1_2006042800";
  // The largest reply body taken: the trading server's largest documents (histories, message
  // lists) are a few megabytes; a body beyond this fails the request as a transport failure.
  static constexpr std::size_t kMaxReplyBody = 64u << 20;

  TDataReceiver(TReceiverConfig config, ComPtr<IStringContainer> target);
  // Stops and joins the thread when it still runs.
  ~TDataReceiver();
  TDataReceiver(const TDataReceiver&) = delete;
  TDataReceiver& operator=(const TDataReceiver&) = delete;

  void Start();
  // Any thread: ends the exchange or the 503 wait at once; no further events.
  void Stop();
  bool Finished() const { return finished_; }
  void Join();

 private:
  void Run();
  // One attempt; true when the request is to be repeated after *retryMs.
  bool Attempt(std::int64_t* retryMs);
  void OpenReply();
  void Fire(std::int32_t id, const std::string* text = nullptr);
  void Failure(TSessionKind kind, const std::string& message);

  TReceiverConfig config_;
  ComPtr<IStringContainer> target_;
  platform::net::HttpExchange exchange_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> finished_{false};
  std::mutex sleepMutex_;
  std::condition_variable sleepCv_;
  std::string errorText_;
  std::string postBody_;
  bool bodyTaken_ = false;
};

}  // namespace dravel
