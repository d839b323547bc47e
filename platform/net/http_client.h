// HTTP GET through libcurl, driven by an EventLoop (curl's multi-socket interface): the body is
// handed over piece by piece as it arrives, which serves both one-shot pages and long-lived
// streams. One request at a time: a new request ends the running one. Redirects are never
// followed and only http and https are allowed. Every member runs on the loop's thread.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/loop/event_loop.h"

namespace platform::net {

struct HttpResult {
  int curlCode = 0;   // CURLE_OK when the transfer itself worked
  long status = 0;    // HTTP status, 0 when no reply came
  std::string error;  // curl's text for a failure (holds no URL)
  std::string contentType;  // the reply's Content-Type header, empty when none
  bool ok() const { return curlCode == 0 && status >= 200 && status < 300; }
};

class HttpClient {
 public:
  struct Options {
    std::string userAgent = "Qavix";
    std::string caFile;  // extra CA bundle for TLS (tests); empty: the system's
    Duration connectTimeout{10'000};
    Duration timeout{0};               // the whole request, 0: none
    std::vector<std::string> headers{};  // extra request headers ("Accept: text/html")
    // A body longer than this ends the transfer at once, as a failure with the code
    // CURLE_FILESIZE_EXCEEDED (0: no bound).
    std::size_t maxBody = 0;
  };
  using DataHandler = std::function<void(const char* data, std::size_t n)>;
  using DoneHandler = std::function<void(const HttpResult& result)>;

  HttpClient(EventLoop& loop, Options options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts a GET of `url`, ending any running request first (its done handler is not called).
  // Returns CURLE_OK, or the code of a set-up failure (no handler is called then).
  // Not to be called from inside a data or done handler; post it instead.
  int get(const std::string& url, DataHandler onData, DoneHandler onDone);
  // Ends the running request; no handler is called.
  void cancel();
  bool busy() const { return easy_ != nullptr; }

 private:
  static int onSocket(CURL* easy, curl_socket_t fd, int what, void* self, void* socketData);
  static int onTimer(CURLM* multi, long ms, void* self);
  static std::size_t onWrite(char* data, std::size_t size, std::size_t n, void* self);
  void action(curl_socket_t fd, int events);
  void checkDone();

  EventLoop& loop_;
  Options options_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  DataHandler onData_;
  DoneHandler onDone_;
  std::size_t received_ = 0;  // body bytes of the running request
  bool overLimit_ = false;
  EventLoop::TimerId timer_ = 0;
  std::map<curl_socket_t, EventLoop::WatchId> watches_;
  curl_slist* headers_ = nullptr;
};

}  // namespace platform::net
