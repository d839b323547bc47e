// The worker thread of one request (see data_receiver.h).
#include "tradecore/receiver/data_receiver.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/net/url.h"
#include "platform/xml/xml_node.h"
#include "platform/zip/zip_member.h"
#include "tradecore/receiver/request_interceptor.h"

namespace dravel {

namespace {
// Carries one request from its URL to the caller's string container on a thread of its own. Run
// repeats Attempt for as long as that asks for another try. An attempt splits off the session
// item, offers a GET to the interceptor, goes to the server if needed, and ends in OpenReply and
// events or in a failure count. The link to other threads is stopping_: Stop sets it, wakes a
// waiting worker and aborts the exchange.
bool containsNoCase(std::string text, std::string part) {
  auto lower = [](std::string& s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  };
  lower(text);
  lower(part);
  return text.find(part) != std::string::npos;
}

std::string text(IStringContainer* s) {
  ComString value;
  s->get_Str(&value);
  return value.str();
}
}  // namespace

// For "/getData?a=1&ssi=S&b=2" the result is url "/getData?a=1&b=2", name "ssi" and value "S".
// When the session item is the whole query, the "?" goes too. Without such an item the URL comes
// back unchanged.
TSessionSplit SplitSessionParameter(const std::string& url) {
  TSessionSplit split;
  split.url = url;
  std::size_t q = url.find('?');
  if (q == std::string::npos) return split;
  std::string rest;
  std::size_t start = q + 1;
  // The start may equal the size, as after a trailing "&"; substr then gives an empty item instead
  // of throwing.
  while (start <= url.size()) {
    std::size_t amp = url.find('&', start);
    std::string item = url.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    // "bmssi=" contains "ssi=" as well, so one test finds both kinds. A second match stays in the
    // query.
    if (split.param.empty() && item.find("ssi=") != std::string::npos)
      split.param = item;
    else
      rest += (rest.empty() ? "" : "&") + item;
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  if (split.param.empty()) return split;
  split.url = url.substr(0, q) + (rest.empty() ? "" : "?" + rest);
  std::size_t eq = split.param.find('=');
  split.name = split.param.substr(0, eq);
  split.value = split.param.substr(eq + 1);
  split.kind = split.name == "bmssi" ? kMailboxSession : kLogonSession;
  return split;
}

TDataReceiver::TDataReceiver(TReceiverConfig config, ComPtr<IStringContainer> target)
    : config_(std::move(config)), target_(std::move(target)), exchange_(config_.connections) {}

TDataReceiver::~TDataReceiver() {
  Stop();
  Join();
}

// Once per object: assigning to a std::thread that is still joinable terminates the process.
void TDataReceiver::Start() {
  thread_ = std::thread([this] { Run(); });
}

void TDataReceiver::Stop() {
  {
    // Set under the mutex of the wait; otherwise the flag could change between the worker's check
    // and its sleep, and the notification would be lost.
    std::lock_guard lock(sleepMutex_);
    stopping_ = true;
  }
  sleepCv_.notify_all();
  exchange_.abort();
}

void TDataReceiver::Join() {
  if (thread_.joinable()) thread_.join();
}

void TDataReceiver::Run() {
  // Raised once for the whole run, waits included, and lowered before finished_ is set, so whoever
  // sees Finished() finds it already lowered.
  target_->IncCounter();
  for (;;) {
    std::int64_t retryMs = 0;
    if (!Attempt(&retryMs)) break;
    std::unique_lock lock(sleepMutex_);  // an interruptible wait, then the same request again
    if (sleepCv_.wait_for(lock, std::chrono::milliseconds(retryMs), [this] { return stopping_.load(); }))
      break;
  }
  target_->DecCounter();
  finished_ = true;
}

// Builds the request anew from the unchanged config, so a repeat after a 503 asks for the same
// thing.
bool TDataReceiver::Attempt(std::int64_t* retryMs) {
  TSessionState& state = TSessionState::Instance();
  TSessionSplit split = SplitSessionParameter(config_.url);
  platform::net::HttpRequest request;
  request.url = split.url;
  request.userAgent = kUserAgent;
  request.caFile = config_.caFile;
  request.timeout = config_.timeout;
  request.appendQueryOnRedirect = true;
  request.maxBody = kMaxReplyBody;
  if (!split.param.empty()) request.cookie = split.name + "=" + split.value;
  if (config_.authorizationRequired) {
    request.user = state.Login();
    request.password = state.Password();
  }
  if (!config_.proxyHost.empty()) {
    request.proxyHost = config_.proxyHost;
    request.proxyPort = config_.proxyPort;
    request.proxyUser = config_.proxyUser;
    request.proxyPassword = config_.proxyPassword;
  }
  // Error texts show this form, because the full URL can carry passwords and session values.
  const std::string shownUrl = platform::net::RedactUrl(config_.url);

  TRequestInterceptor interceptor;
  std::string answer;
  bool answered = false;
  platform::net::HttpReply reply;
  if (config_.isGet) {
    // Emptied first, because the reply is stored further down only if the container holds no text.
    target_->put_Str(ComString(""));
    std::string why;
    switch (interceptor.Intercept(split.url, split.param, &answer, &why)) {
      case TRequestInterceptor::kAnswered:
        answered = true;
        break;
      case TRequestInterceptor::kFailed:
        Failure(split.kind, why + "\r\n from " + shownUrl);
        return false;
      case TRequestInterceptor::kPass:
        reply = exchange_.perform(request);
        break;
    }
  } else {
    request.post = true;
    if (!bodyTaken_) {  // a repeated request sends the same body again
      postBody_ = text(target_.get());
      bodyTaken_ = true;
    }
    request.body = postBody_;
    // The container serves both directions: the body has to be copied out before this, or a repeat
    // would have nothing to send.
    target_->put_Str(ComString(""));
    reply = exchange_.perform(request);
  }

  if (answered || reply.ok()) {
    if (!answered) {
      std::string registryError;
      interceptor.Complete(&reply.body, &registryError);
      state.AuthFailures(kLogonSession).Reset();
      state.OtherFailures(kLogonSession).Reset();
    }
    if (text(target_.get()).empty()) target_->put_Str(ComString(answered ? answer : reply.body));
    if (!stopping_) {
      // Comes before the event, so that its handler finds the node or the error message in place.
      // The event follows even when the reply could not be parsed.
      OpenReply();
      Fire(kOnDataRecivedAsync);
    }
    return false;
  }
  if (reply.curlCode == 0) {  // the server answered with an error status
    interceptor.Abandon();
    std::size_t blank = reply.statusLine.find(' ');
    // In "HTTP/1.1 500 Internal Server Error" the blank is at 8 and the reason starts at 13, past
    // the blank, three digits and another blank. A line too short for that gives an empty reason.
    std::string reason = blank == std::string::npos || reply.statusLine.size() < blank + 5
                             ? std::string()
                             : reply.statusLine.substr(blank + 5);
    // Counted without an event here; the container reports it as a lost connection.
    if (reply.status == 401) {
      state.AuthFailures(split.kind).Increment();
      return false;
    }
    if (reply.status == 503) {
      std::string after = reply.header("Retry-After").substr(0, 255);
      std::int64_t seconds = std::strtoll(after.c_str(), nullptr, 10);
      // "1" gives 1000 ms. A missing header, zero or a date reads as 0 and counts as a failure;
      // the upper bound keeps the multiplication from overflowing.
      if (seconds > 0 && seconds <= INT64_MAX / 1000) {
        *retryMs = seconds * 1000;
        return true;
      }
      state.OtherFailures(split.kind).Increment();
      return false;
    }
    std::string message = std::to_string(reply.status) + " " + reason;
    Fire(kOnHttpError, &message);
    state.OtherFailures(split.kind).Increment();
    return false;
  }
  // No reply: network, deadline or abort. A failed version request leaves the local copy of
  // the document in the cache for the next one.
  if (containsNoCase(split.url, "version?"))
    interceptor.Complete(nullptr);
  else
    interceptor.Abandon();
  if (!stopping_) {
    errorText_ += reply.error + "\r\n from " + shownUrl;
    Failure(split.kind, errorText_);
  } else {
    state.OtherFailures(split.kind).Increment();
  }
  return false;
}

// A stopped receiver still counts the failure but raises no event.
void TDataReceiver::Failure(TSessionKind kind, const std::string& message) {
  if (!stopping_) Fire(kOnHttpError, &message);
  TSessionState::Instance().OtherFailures(kind).Increment();
}

ComPtr<platform::xml::IXmlNode> ParseReply(std::string& reply, bool* unpacked,
                                            std::string* error) {
  *unpacked = false;
  if (reply.rfind("PK", 0) == 0) {
    platform::zip::ZipMember member = platform::zip::ReadZipMember(reply, "abs.xx");
    if (!member.ok) *error = "EZipError: " + member.error;
    reply = std::move(member.data);
    *unpacked = true;
    if (!member.ok) return {};
  }
  return platform::xml::ParseXml(reply, error);
}

void TDataReceiver::OpenReply() {
  std::string reply = text(target_.get());
  std::string error;
  bool unpacked = false;
  ComPtr<platform::xml::IXmlNode> root = ParseReply(reply, &unpacked, &error);
  // Written back after unpacking, so the caller reads the XML text and not the archive.
  if (unpacked) target_->put_Str(ComString(reply));
  target_->put_XMLNode(root.get());
  target_->put_ExceptionMessage(ComString(root ? "" : error));
  if (root && !stopping_) Fire(kOnAfterOpenXML);
}

// Runs the handler on the calling worker thread, with a reference to the sink held until it
// returns. Without a message the event has no arguments.
void TDataReceiver::Fire(std::int32_t id, const std::string* message) {
  ComPtr<IDispatch> sink;
  target_->get_Events(&sink);
  if (!sink) return;
  platform::com::Variant arg(message ? *message : std::string());
  sink->Invoke(id, platform::com::InvokeKind::kMethod,
               message ? platform::com::Args(&arg, 1) : platform::com::Args(), nullptr);
}

}  // namespace dravel
