// HttpExchange: one whole HTTP(S) exchange (GET or POST) performed on the calling thread, for
// worker threads that may block. Redirects are followed here, not by curl, so that each hop can
// be checked: at most `maxRedirects`, a location without a query gets the current query appended
// (when asked), and credentials and the cookie never go to another host or from https down to
// http. One absolute deadline covers the whole exchange, every hop included. abort() may be
// called from any thread and ends a running exchange at once.
#pragma once

#include <atomic>
#include <chrono>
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

class HttpExchange {
 public:
  HttpExchange();
  ~HttpExchange();
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  // Runs the exchange to its end (reply, failure, deadline or abort). One at a time.
  HttpReply perform(const HttpRequest& request);
  // Any thread: ends the running exchange and every later one (perform() then fails at once).
  void abort();
  bool aborted() const { return aborted_.load(); }

 private:
  HttpReply hop(const HttpRequest& request, const std::string& url, bool post, bool sendSecrets,
                std::chrono::steady_clock::time_point deadline);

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
