// HttpExchange: one whole HTTP(S) exchange (GET or POST) performed on the calling thread, for
// worker threads that may block. Redirects are followed here, not by curl, so that each hop can
// be checked: at most `maxRedirects`, a location without a query gets the current query appended
// (when asked), and credentials and the cookie never go to another host or from https down to
// http. One absolute deadline covers the whole exchange, every hop included. abort() may be
// called from any thread and ends a running exchange at once.
//
// Connections are kept alive: an exchange keeps them for its own later exchanges, and exchanges
// of several threads share them through an HttpConnectionPool.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::net {

struct HttpRequest {
  std::string url;
  bool post = false;
  std::string body;          // POST body
  std::string cookie;        // "name=value" sent as the request's one cookie; empty: none
  std::string user;          // HTTP authentication (any scheme the server offers); empty: none
  std::string password;
  std::string proxyHost;     // a proxy reached as an HTTPS tunnel; empty: the environment's
  long proxyPort = 0;
  std::string proxyUser;
  std::string proxyPassword;
  std::string userAgent = "Qavix";
  std::string caFile;        // extra CA bundle (tests); empty: the system's. Always verified.
  std::chrono::milliseconds timeout{30'000};  // the whole exchange, redirects included
  int maxRedirects = 10;
  bool appendQueryOnRedirect = false;  // a location without "?" gets the current query
  // A reply body beyond this many bytes ends the exchange as a failure (0: no bound).
  std::size_t maxBody = 0;
};

struct HttpReply {
  int curlCode = 0;         // CURLE_OK when the transfer worked (any status)
  long status = 0;          // status of the last reply, 0 when none came
  std::string statusLine;   // "HTTP/1.1 503 Service Unavailable"
  std::vector<std::string> headers;  // the last reply's header lines, without line ends
  std::string body;
  std::string error;        // failure text; holds no URL
  std::string finalUrl;     // the URL the last reply came from
  int redirects = 0;
  bool aborted = false;
  bool ok() const { return curlCode == 0 && status >= 200 && status < 300; }
  // Value of the first header line that contains `name` (text after its first ':', trimmed).
  std::string header(const std::string& name) const;
};

// Kept-alive connections for the exchanges of several threads (one worker per request). An
// exchange borrows a transfer handle, with the connections it holds open, for one perform() and
// gives it back at the end, so a handle and its connections serve one thread at a time:
// sequential requests to a server travel over one connection, concurrent ones each get a handle
// of their own. Handles are matched by the origin (scheme, host, port) they last served.
class HttpConnectionPool {
 public:
  // At most `maxIdle` handles are kept between exchanges. A connection idle for longer than
  // `maxIdleTime` is not used again: below the usual server time-outs, so that a server seldom
  // closes one just as a request goes out on it.
  explicit HttpConnectionPool(std::size_t maxIdle = 4,
                              std::chrono::seconds maxIdleTime = std::chrono::seconds(4));
  ~HttpConnectionPool();
  HttpConnectionPool(const HttpConnectionPool&) = delete;
  HttpConnectionPool& operator=(const HttpConnectionPool&) = delete;

 private:
  friend class HttpExchange;
  // An idle handle that last served `origin`, else the latest idle one, else a new one.
  void* take(const std::string& origin);
  void give(void* multi, const std::string& origin);

  struct Idle {
    void* multi;
    std::string origin;
  };
  const std::size_t maxIdle_;
  const std::chrono::seconds maxIdleTime_;
  std::mutex mutex_;
  std::vector<Idle> idle_;  // oldest first
};

class HttpExchange {
 public:
  HttpExchange();
  // Connections from `pool` (shared with other exchanges; none: as above). Such an exchange never sends a
  // request a second time by itself: when a kept-alive connection dies under a request before
  // any reply, the exchange fails as a new connection dropped by the server would have, since
  // the server may have acted on the request.
  explicit HttpExchange(std::shared_ptr<HttpConnectionPool> pool);
  ~HttpExchange();
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  // Runs the exchange to its end (reply, failure, deadline or abort). One at a time.
  HttpReply perform(const HttpRequest& request);
  // Any thread: ends the running exchange and every later one (perform() then fails at once).
  void abort();
  bool aborted() const { return aborted_.load(); }

 private:
  HttpReply run(const HttpRequest& request);
  HttpReply hop(const HttpRequest& request, const std::string& url, bool post, bool sendSecrets,
                std::chrono::steady_clock::time_point deadline);

  std::shared_ptr<HttpConnectionPool> pool_;
  std::mutex multiMutex_;  // multi_ while borrowed from the pool: abort() wakes it
  void* multi_ = nullptr;
  std::atomic<bool> aborted_{false};
};

// The target of a redirect from `current` to `location` (already absolute), by the rule above.
std::string RedirectTarget(const std::string& current, const std::string& location,
                           bool appendQuery);
// True when credentials and the cookie meant for `from` may go on to `to`: the same host, and
// not from https down to http.
bool MayCarrySecrets(const std::string& from, const std::string& to);

}  // namespace platform::net
