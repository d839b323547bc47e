// HTTP GET through libcurl's multi-socket interface on an EventLoop (see http_client.h).
#include "platform/net/http_client.h"

#include <mutex>

namespace platform::net {

namespace {
// Runs one transfer at a time on libcurl without blocking the loop. get() only sets the transfer
// up; curl then asks for socket watches and a timer through onSocket() and onTimer(), and when the
// loop reports one of them, action() lets curl proceed, which may hand body bytes to onWrite().
// After each such step checkDone() looks for the finished transfer and calls the done handler.
// cancel() is the common way out, used by get(), checkDone() and the destructor.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
}  // namespace

HttpClient::HttpClient(EventLoop& loop, Options options)
    : loop_(loop), options_(std::move(options)) {
  globalInit();
  multi_ = curl_multi_init();
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &HttpClient::onSocket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &HttpClient::onTimer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  for (const auto& h : options_.headers) headers_ = curl_slist_append(headers_, h.c_str());
}

// The order matters: cancel() still needs the multi handle and makes curl call onSocket(), so it
// comes before the cleanup. The timer and the watches hold a plain pointer to this object and must
// be gone before it is. The header list goes last because a transfer refers to it without a copy.
HttpClient::~HttpClient() {
  cancel();
  if (timer_) loop_.stopTimer(timer_);
  for (auto& [fd, watch] : watches_) loop_.unwatchFd(watch);
  watches_.clear();
  curl_multi_cleanup(multi_);
  curl_slist_free_all(headers_);
}

int HttpClient::get(const std::string& url, DataHandler onData, DoneHandler onDone) {
  cancel();
  CURL* easy = curl_easy_init();
  if (!easy) return CURLE_FAILED_INIT;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.userAgent.c_str());
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options_.connectTimeout.count()));
  if (options_.timeout.count() > 0)
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
  if (headers_) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_);
  if (!options_.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options_.caFile.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpClient::onWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  // Adding the handle makes curl ask for a timer through onTimer(), which only arms one, so no
  // body byte can arrive before the handlers below are stored.
  CURLMcode rc = curl_multi_add_handle(multi_, easy);
  if (rc != CURLM_OK) {
    curl_easy_cleanup(easy);
    return CURLE_FAILED_INIT;
  }
  easy_ = easy;
  received_ = 0;
  overLimit_ = false;
  onData_ = std::move(onData);
  onDone_ = std::move(onDone);
  return CURLE_OK;
}

void HttpClient::cancel() {
  if (!easy_) return;
  CURL* easy = easy_;
  easy_ = nullptr;
  curl_multi_remove_handle(multi_, easy);  // closes its socket through onSocket(REMOVE)
  curl_easy_cleanup(easy);
  onData_ = nullptr;
  onDone_ = nullptr;
}

int HttpClient::onSocket(CURL*, curl_socket_t fd, int what, void* self, void*) {
  auto* c = static_cast<HttpClient*>(self);
  auto it = c->watches_.find(fd);
  if (what == CURL_POLL_REMOVE) {
    if (it != c->watches_.end()) {
      c->loop_.unwatchFd(it->second);
      c->watches_.erase(it);
    }
    return 0;
  }
  unsigned events = 0;
  if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) events |= EventLoop::kReadable;
  if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) events |= EventLoop::kWritable;
  if (it != c->watches_.end()) {
    c->loop_.updateWatch(it->second, events);
  } else {
    auto id = c->loop_.watchFd(fd, events, [c, fd](unsigned ev) {
      int flags = 0;
      if (ev & EventLoop::kReadable) flags |= CURL_CSELECT_IN;
      if (ev & EventLoop::kWritable) flags |= CURL_CSELECT_OUT;
      if (ev & (EventLoop::kError | EventLoop::kHangup)) flags |= CURL_CSELECT_ERR;
      c->action(fd, flags);
    });
    c->watches_[fd] = id;
  }
  return 0;
}

int HttpClient::onTimer(CURLM*, long ms, void* self) {
  auto* c = static_cast<HttpClient*>(self);
  if (c->timer_) c->loop_.stopTimer(c->timer_);
  c->timer_ = 0;
  if (ms < 0) return 0;
  // curl's time-outs run in real time, whatever clock the loop has.
  c->timer_ = c->loop_.startTimer(Duration(ms), false, [c] {
    // Cleared before action(), because curl may arm a new timer during that call; clearing it
    // afterwards would lose the new id, and onTimer() could no longer stop that timer.
    c->timer_ = 0;
    c->action(CURL_SOCKET_TIMEOUT, 0);
  });
  return 0;
}

std::size_t HttpClient::onWrite(char* data, std::size_t size, std::size_t n, void* self) {
  auto* c = static_cast<HttpClient*>(self);
  std::size_t bytes = size * n;
  long status = 0;
  if (c->easy_) curl_easy_getinfo(c->easy_, CURLINFO_RESPONSE_CODE, &status);
  c->received_ += bytes;
  // With maxBody 1000 and 900 bytes received, a piece of 200 makes 1100 and is dropped whole,
  // though the first 900 may already have been handed over. Exactly 1000 bytes pass. The bodies of
  // error and redirect replies count too.
  if (c->options_.maxBody && c->received_ > c->options_.maxBody) {
    c->overLimit_ = true;
    return 0;  // curl ends the transfer now instead of reading the rest
  }
  // The body of an error or redirect reply is not data; the done handler reports the status.
  if (bytes && c->onData_ && status >= 200 && status < 300) c->onData_(data, bytes);
  return bytes;
}

void HttpClient::action(curl_socket_t fd, int events) {
  int running = 0;
  curl_multi_socket_action(multi_, fd, events, &running);
  checkDone();
}

void HttpClient::checkDone() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE || msg->easy_handle != easy_) continue;
    HttpResult result;
    result.curlCode = msg->data.result;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &result.status);
    if (overLimit_) {
      // curl itself reports a write error here, since onWrite() took fewer bytes than it was
      // offered.
      result.curlCode = CURLE_FILESIZE_EXCEEDED;
      result.error = "the reply is longer than " + std::to_string(options_.maxBody) + " bytes";
    } else if (result.curlCode != CURLE_OK) {
      result.error = curl_easy_strerror(msg->data.result);
    }
    const char* type = nullptr;
    if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
      result.contentType = type;
    // The message and the content type belong to curl and do not outlive cancel(), so result holds
    // copies by now. The handler is moved out because cancel() clears onDone_; when it runs,
    // busy() is already false.
    DoneHandler done = std::move(onDone_);
    cancel();
    if (done) done(result);
    return;
  }
}

}  // namespace platform::net
