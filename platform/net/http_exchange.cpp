// One blocking HTTP(S) exchange with redirects checked hop by hop (see http_exchange.h).
#include "platform/net/http_exchange.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <utility>

#include "platform/net/url.h"

namespace platform::net {

namespace {
using Clock = std::chrono::steady_clock;

// Carries out a request as a chain of single transfers on the calling thread. perform() borrows a
// curl multi handle from the pool when there is one, run() loops over the redirects and decides
// which address, method and credentials go on, and hop() does one transfer, filling the reply
// through onHeader() and onBody(). The hops share one deadline and one multi handle, so a
// connection can serve several of them. abort() works from another thread through the aborted_
// flag and a wake-up of the handle, whose pointer multiMutex_ guards.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}


std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* self) {
  auto* reply = static_cast<HttpReply*>(self);
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {  // a new reply (after a tunnel or an authentication round)
    reply->statusLine = line;
    reply->headers.clear();
  } else if (!line.empty()) {
    reply->headers.push_back(std::move(line));
  }
  return size * n;
}

struct BodySink {
  HttpReply* reply;
  std::size_t max;
  bool over = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t n, void* self) {
  auto* sink = static_cast<BodySink*>(self);
  // The body never grows past max, so the subtraction cannot wrap, and comparing with the room
  // left avoids a sum that could overflow. With max 1000 and 900 bytes held, a piece of 100 fits
  // and one of 101 is refused whole.
  if (sink->max && size * n > sink->max - sink->reply->body.size()) {
    sink->over = true;
    return 0;  // curl ends the transfer with a write error
  }
  sink->reply->body.append(data, size * n);
  return size * n;
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Keeps a hop of a pooled exchange from going out twice. When a kept-alive connection dies under
// a request before any reply, curl would send it again on another connection; a second send is
// let through only after a reply came (an authentication round), seen by the reply header bytes.
struct SendOnce {
  CURL* easy = nullptr;
  bool sent = false;
  long headerBytes = 0;  // when the request last went out
  bool refused = false;

  // A request sent at 0 header bytes with the count still 0 has had no reply, so another attempt
  // is refused. After a 401 with 300 header bytes the counts differ and the authenticated request
  // may go. Before the first send everything passes, so curl can try several addresses.
  bool again() {
    long now = 0;
    curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &now);
    if (sent && now == headerBytes) return refused = true;
    return false;
  }
  static int onSend(void* self, char*, char*, int, int) {
    auto* once = static_cast<SendOnce*>(self);
    if (once->again()) return CURL_PREREQFUNC_ABORT;
    once->sent = true;
    curl_easy_getinfo(once->easy, CURLINFO_HEADER_SIZE, &once->headerBytes);
    return CURL_PREREQFUNC_OK;
  }
  // A new connection (or proxy tunnel) for a request that already went out is not even opened.
  static curl_socket_t onOpen(void* self, curlsocktype, curl_sockaddr* address) {
    if (static_cast<SendOnce*>(self)->again()) return CURL_SOCKET_BAD;
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }
};

std::string originOf(const std::string& url) {
  UrlParts parts = ParseUrl(url);
  return parts.scheme + "://" + parts.host + ":" + std::to_string(parts.port);
}
}  // namespace

HttpConnectionPool::HttpConnectionPool(std::size_t maxIdle, std::chrono::seconds maxIdleTime)
    : maxIdle_(maxIdle), maxIdleTime_(maxIdleTime) {
  globalInit();
}

HttpConnectionPool::~HttpConnectionPool() {
  for (Idle& idle : idle_) curl_multi_cleanup(static_cast<CURLM*>(idle.multi));
}

void* HttpConnectionPool::take(const std::string& origin) {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      // Searches from the newest entry. With idle origins A, B, A, C a request for A finds the
      // third: base() points one past the match, so prev() steps back onto it. A request for D
      // takes C, the last.
      auto same = std::find_if(idle_.rbegin(), idle_.rend(),
                               [&](const Idle& idle) { return idle.origin == origin; });
      auto it = same == idle_.rend() ? std::prev(idle_.end()) : std::prev(same.base());
      void* multi = it->multi;
      idle_.erase(it);
      return multi;
    }
  }
  return curl_multi_init();
}

void HttpConnectionPool::give(void* multi, const std::string& origin) {
  if (!multi) return;
  void* surplus = nullptr;
  {
    std::lock_guard lock(mutex_);
    idle_.push_back({multi, origin});
    if (idle_.size() > maxIdle_) {
      surplus = idle_.front().multi;
      idle_.erase(idle_.begin());
    }
  }
  // Done outside the lock, so that other threads need not wait while connections close. With
  // maxIdle_ 0 the handle just given is itself the surplus.
  if (surplus) curl_multi_cleanup(static_cast<CURLM*>(surplus));  // closes its connections
}

std::string HttpReply::header(const std::string& name) const {
  for (const auto& line : headers) {
    if (line.find(name) == std::string::npos) continue;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) return {};
    std::size_t b = line.find_first_not_of(" \t", colon + 1);
    std::size_t e = line.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : line.substr(b, e - b + 1);
  }
  return {};
}

std::string RedirectTarget(const std::string& current, const std::string& location,
                           bool appendQuery) {
  if (!appendQuery || location.find('?') != std::string::npos) return location;
  std::size_t q = current.find('?');
  if (q == std::string::npos) return location;
  // The query has to stand before the fragment: "/b#top" reached from "/a?x=1" becomes
  // "/b?x=1#top".
  std::size_t hash = location.find('#');
  return location.substr(0, hash) + current.substr(q) +
         (hash == std::string::npos ? "" : location.substr(hash));
}

bool MayCarrySecrets(const std::string& from, const std::string& to) {
  UrlParts a = ParseUrl(from);
  UrlParts b = ParseUrl(to);
  // An empty host counts as no match, so two URLs without a host do not pass secrets on.
  if (a.host.empty() || a.host != b.host) return false;
  return !(a.scheme == "https" && b.scheme != "https");
}

HttpExchange::HttpExchange() {
  globalInit();
  multi_ = curl_multi_init();
}

HttpExchange::HttpExchange(std::shared_ptr<HttpConnectionPool> pool) : pool_(std::move(pool)) {
  globalInit();
  if (!pool_) multi_ = curl_multi_init();
}

HttpExchange::~HttpExchange() {
  if (!pool_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void HttpExchange::abort() {
  // The flag is set before the wake-up, so a hop() woken from its poll is sure to see it. The lock
  // keeps the handle from going back to the pool, and on to another thread, between the test and
  // the wake-up. With no handle borrowed, the flag alone ends the next perform().
  aborted_ = true;
  std::lock_guard lock(multiMutex_);
  if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

HttpReply HttpExchange::perform(const HttpRequest& request) {
  if (!pool_) return run(request);
  const std::string origin = originOf(request.url);
  {
    std::lock_guard lock(multiMutex_);
    multi_ = pool_->take(origin);
  }
  HttpReply reply = run(request);
  void* multi = nullptr;
  {
    std::lock_guard lock(multiMutex_);
    multi = std::exchange(multi_, nullptr);
  }
  // The handle is filed under the origin of the request's own URL, even when redirects led to
  // another host.
  pool_->give(multi, origin);
  return reply;
}

HttpReply HttpExchange::run(const HttpRequest& request) {
  const auto deadline = Clock::now() + request.timeout;
  std::string url = request.url;
  bool post = request.post;
  bool sendSecrets = true;
  for (int redirects = 0;; ++redirects) {
    HttpReply reply = hop(request, url, post, sendSecrets, deadline);
    reply.redirects = redirects;
    if (reply.curlCode != CURLE_OK || !isRedirect(reply.status)) return reply;
    if (reply.finalUrl.empty()) {  // a redirect without a location is the reply itself
      reply.finalUrl = url;
      return reply;
    }
    std::string next = reply.finalUrl;  // hop() leaves the location here for a redirect
    reply.finalUrl = url;
    // With maxRedirects 1 at most two hops run, and a second redirect fails here. The reply keeps
    // that redirect's status, headers and body.
    if (redirects >= request.maxRedirects) {
      reply.curlCode = CURLE_TOO_MANY_REDIRECTS;
      reply.error = "Too many redirects";
      return reply;
    }
    next = RedirectTarget(url, next, request.appendQueryOnRedirect);
    // Once false it stays false: a chain that leaves the host and comes back does not get the
    // secrets again.
    sendSecrets = sendSecrets && MayCarrySecrets(url, next);
    // As browsers do: 303, and 301/302 after a POST, go on as GET; 307 and 308 keep the method.
    if (reply.status == 303 || ((reply.status == 301 || reply.status == 302) && post))
      post = false;
    url = std::move(next);
  }
}

HttpReply HttpExchange::hop(const HttpRequest& request, const std::string& url, bool post,
                            bool sendSecrets, Clock::time_point deadline) {
  HttpReply reply;
  reply.finalUrl = url;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (aborted_) {
    reply.aborted = true;
    reply.curlCode = CURLE_ABORTED_BY_CALLBACK;
    reply.error = "Request aborted";
    return reply;
  }
  // curl takes a time-out of 0 as none at all, and the cast cuts 0.4 ms down to 0, so anything
  // below 1 ms has to end here.
  if (left.count() <= 0) {
    reply.curlCode = CURLE_OPERATION_TIMEDOUT;
    reply.error = "Timeout was reached";
    return reply;
  }
  CURL* easy = multi_ ? curl_easy_init() : nullptr;
  if (!easy) {
    reply.curlCode = CURLE_FAILED_INIT;
    reply.error = curl_easy_strerror(CURLE_FAILED_INIT);
    return reply;
  }
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, request.userAgent.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, request.caFile.c_str());
  // New for each hop, so each redirect target gets a send of its own.
  SendOnce once{easy};
  if (pool_) {
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(pool_->maxIdleTime_.count()));
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &SendOnce::onSend);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &once);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &SendOnce::onOpen);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &once);
  }
  if (post) {
    // The size lets a body with zero bytes in it go out whole. curl keeps only a pointer to the
    // body, so request must outlive the transfer.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.c_str());
  }
  if (sendSecrets && !request.cookie.empty())
    curl_easy_setopt(easy, CURLOPT_COOKIE, request.cookie.c_str());
  if (sendSecrets && !request.user.empty()) {
    curl_easy_setopt(easy, CURLOPT_USERNAME, request.user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, request.password.c_str());
    // To learn which schemes the server offers, curl may send the request twice; SendOnce lets
    // that through because a reply came in between.
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
  }
  if (!request.proxyHost.empty()) {
    curl_easy_setopt(easy, CURLOPT_PROXY, request.proxyHost.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYPORT, request.proxyPort);
    curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
    if (!request.proxyUser.empty()) {
      curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
      curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
      curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }
  }
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &reply);
  BodySink body{&reply, request.maxBody};
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);

  auto* multi = static_cast<CURLM*>(multi_);
  curl_multi_add_handle(multi, easy);
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    curl_multi_perform(multi, &running);
    // Tested before aborted_, so a transfer that ended in this step keeps its own result even if
    // abort() came meanwhile.
    if (!running) {
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
      break;
    }
    if (aborted_) {
      result = CURLE_ABORTED_BY_CALLBACK;
      reply.aborted = true;
      break;
    }
    // Sleeps until socket activity, a curl time-out, the wake-up from abort() or one second,
    // whichever comes first. A wake-up sent just before this call ends it at once, so none is
    // lost.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    if (aborted_) {
      result = CURLE_ABORTED_BY_CALLBACK;
      reply.aborted = true;
      break;
    }
  }
  // A refusal reaches curl as an aborted callback or a failed connect, depending on the hook that
  // refused; both become one result here.
  if (once.refused && !reply.aborted) {  // as on a new connection that the server dropped
    result = CURLE_GOT_NOTHING;
    std::snprintf(errorText, sizeof errorText, "Empty reply from server");
  }
  reply.curlCode = result;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
  if (reply.aborted) {
    reply.error = "Request aborted";
  } else if (body.over) {
    reply.body = std::string();  // its memory too
    reply.error = "the reply is larger than " + std::to_string(request.maxBody) + " bytes";
  } else if (result != CURLE_OK) {
    reply.error = errorText[0] ? errorText : curl_easy_strerror(result);
  } else if (isRedirect(reply.status)) {
    char* location = nullptr;
    // curl gives the absolute address it would have followed, or null without a Location header.
    // The string belongs to easy, so it is copied before the cleanup.
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
    reply.finalUrl = location ? location : "";
  }
  // The connection can stay open in the multi handle after this, which lets a later hop or
  // exchange use it again.
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  return reply;
}

}  // namespace platform::net
