// The mailbox poll thread (see ka_data_receiver.h).
#include "tradecore/stream/ka_data_receiver.h"

#include "platform/net/url.h"
#include "platform/zip/zip_member.h"
#include "tradecore/receiver/session_state.h"

namespace dravel {

// Runs one request at a time on a dedicated thread. Request stores the parameters and wakes Run,
// which calls Poll and then marks the record done, so that the next Request is accepted. Poll
// answers from the shared cache or through FetchFromServer, fills the string container and calls
// one of the two handlers, all on the poll thread. The receiver's lock guards the parameters and
// is not held during network traffic or handlers; where both locks are needed, it is taken before
// the record's own.
void TRequestRecord::SetDone() {
  ComPtr<IStringContainer> target;
  {
    std::lock_guard lock(mutex_);
    done_ = true;
    target = target_;
  }
  if (target) target->put_XMLNode(nullptr);
}

bool TRequestRecord::Take(const std::string& url, ComPtr<IStringContainer> target) {
  {
    std::lock_guard lock(mutex_);
    // While busy, the running request's URL and container stay untouched.
    if (!done_) return false;
    done_ = false;
    url_ = url;
    target_ = std::move(target);
  }
  target_->put_XMLNode(nullptr);
  return true;
}

TKADataReceiver::TKADataReceiver(TReplyHandler onReply, TFailureHandler onBadReply)
    : onReply_(std::move(onReply)),
      onBadReply_(std::move(onBadReply)),
      exchange_(std::make_shared<platform::net::HttpExchange>()) {
  // Started in the body, when all members are built, because Run uses them at once.
  thread_ = std::thread([this] { Run(); });
}

TKADataReceiver::~TKADataReceiver() { Stop(); }

bool TKADataReceiver::Request(const std::string& url, std::int64_t seenLast,
                              std::int64_t seenBroadcast, const std::string& cookieName,
                              const std::string& cookieValue, ComPtr<IStringContainer> target) {
  std::lock_guard lock(mutex_);
  // The lock is held from here until the numbers and cookie are stored. Run checks the record
  // under the same lock, so it cannot start on the new URL with the previous request's values.
  if (stopping_ || !target || !record_.Take(url, std::move(target))) return false;
  seenLast_ = seenLast;
  seenBroadcast_ = seenBroadcast;
  cookieName_ = cookieName;
  cookieValue_ = cookieValue;
  wake_.notify_all();
  return true;
}

void TKADataReceiver::SetCache(std::shared_ptr<TMemMsgList> cache) {
  std::lock_guard lock(mutex_);
  cache_ = std::move(cache);
}

void TKADataReceiver::SetProxy(const std::string& host, std::int32_t port,
                               const std::string& user, const std::string& password) {
  std::lock_guard lock(mutex_);
  proxyHost_ = host;
  proxyPort_ = port;
  proxyUser_ = user;
  proxyPassword_ = password;
}

void TKADataReceiver::SetCaFile(const std::string& file) {
  std::lock_guard lock(mutex_);
  caFile_ = file;
}

void TKADataReceiver::SetTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard lock(mutex_);
  timeout_ = timeout;
}

void TKADataReceiver::Interrupt() {
  std::shared_ptr<platform::net::HttpExchange> exchange;
  {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    // Copied under the lock because Run may replace the exchange, and aborted outside it.
    exchange = exchange_;
  }
  exchange->abort();
}

void TKADataReceiver::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  Interrupt();
  // A handler may call Stop on the poll thread itself, which cannot join itself. After a join the
  // thread is no longer joinable, so a second Stop passes through.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TKADataReceiver::Run() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // The condition is tested before sleeping, so a request made before the thread got here is
      // not lost.
      wake_.wait(lock, [this] { return stopping_ || !record_.Done(); });
      if (stopping_) break;
      // An interrupt that came while idle is forgotten here, and an aborted exchange is replaced,
      // so neither spoils the new poll.
      interrupted_ = false;
      if (exchange_->aborted()) exchange_ = std::make_shared<platform::net::HttpExchange>();
    }
    Poll();
    record_.SetDone();
  }
  finished_ = true;
}

void TKADataReceiver::Poll() {
  std::shared_ptr<TMemMsgList> cache;
  std::int64_t seenLast, seenBroadcast;
  {
    std::lock_guard lock(mutex_);
    cache = cache_;
    seenLast = seenLast_;
    seenBroadcast = seenBroadcast_;
  }
  ComPtr<IStringContainer> target = record_.Target();
  // If the cache cannot be locked, this poll goes on without it and asks the server.
  if (cache && !cache->Lock()) cache.reset();
  // The cache stays locked from here to the end of Poll. Another process waiting for it then finds
  // the entries appended below instead of fetching them again.
  const bool fromServer = !cache || !cache->HasNewer(seenLast, seenBroadcast);
  std::string reply = fromServer ? FetchFromServer(record_.Url(), target.get())
                                 : cache->BuildReply(seenLast, seenBroadcast);

  bool stopping = interrupted_;
  if (!reply.empty() && !stopping) {
    std::string error;
    // Zip data starts with the letters PK; any other reply is taken as plain XML.
    if (reply.rfind("PK", 0) == 0) {
      platform::zip::ZipMember member = platform::zip::ReadZipMember(reply, "abs.xx");
      if (!member.ok) error = "EZipError: " + member.error;
      reply = std::move(member.data);
    }
    ComPtr<platform::xml::IXmlNode> root;
    if (error.empty()) root = platform::xml::ParseXml(reply, &error);
    target->put_Str(ComString(reply));
    target->put_XMLNode(root.get());
    // A good reply writes an empty text, which clears the message of an earlier failure.
    target->put_ExceptionMessage(ComString(root ? std::string() : error));
    if (!root) {
      // The flag is read again because an interrupt may have come during unpacking or parsing.
      if (!interrupted_) onBadReply_(error);
    } else {
      if (!interrupted_) onReply_(root);
      TSessionState& state = TSessionState::Instance();
      // Any reply that parses ends the run of failures, including one built from the cache.
      state.AuthFailures(kMailboxSession).Reset();
      state.OtherFailures(kMailboxSession).Reset();
      // A reply built from the cache is not appended, as its entries are already there.
      if (fromServer && cache) {
        pugi::xml_node doc = root->Node();
        std::int64_t last = doc.attribute("last").as_llong(0);
        std::int64_t broadcast = doc.attribute("last_brcast").as_llong(-1);
        // Each element gets the numbers of the whole document: with last 120 and last_brcast 45,
        // three messages make three entries marked 120 and 45.
        for (pugi::xml_node child : doc.children())
          if (child.type() == pugi::node_element) cache->Append(last, broadcast, root->At(child)->Xml());
      }
    }
  }
  if (cache) cache->Unlock();
}

std::string TKADataReceiver::FetchFromServer(const std::string& url, IStringContainer* target) {
  platform::net::HttpRequest request;
  std::shared_ptr<platform::net::HttpExchange> exchange;
  {
    std::lock_guard lock(mutex_);
    request.url = url;
    if (!cookieName_.empty()) request.cookie = cookieName_ + "=" + cookieValue_;
    request.caFile = caFile_;
    request.timeout = timeout_;
    if (!proxyHost_.empty()) {
      request.proxyHost = proxyHost_;
      request.proxyPort = proxyPort_;
      request.proxyUser = proxyUser_;
      request.proxyPassword = proxyPassword_;
    }
    // Everything the exchange needs is copied by now, so setters and Interrupt need not wait for
    // the network.
    exchange = exchange_;
  }
  request.userAgent = kUserAgent;
  platform::net::HttpReply reply = exchange->perform(request);
  if (reply.ok()) return std::move(reply.body);
  TSessionState& state = TSessionState::Instance();
  // Only a 401 answered by the server counts as an authentication failure; transport errors and
  // other statuses go to the other counter.
  if (reply.curlCode == 0 && reply.status == 401)
    state.AuthFailures(kMailboxSession).Increment();
  else
    state.OtherFailures(kMailboxSession).Increment();
  if (!interrupted_) {
    // With a curl code of 0 the server did answer, so its status line tells more than the
    // transport error.
    std::string what = reply.curlCode == 0 ? reply.statusLine : reply.error;
    ReportHttpError(target, what + "\r\n from " + platform::net::RedactUrl(url));
  }
  return {};
}

void TKADataReceiver::ReportHttpError(IStringContainer* target, const std::string& text) {
  ComPtr<IDispatch> sink;
  target->get_Events(&sink);
  if (!sink) return;
  platform::com::Variant arg(text);
  sink->Invoke(kOnHttpError, platform::com::InvokeKind::kMethod, platform::com::Args(&arg, 1),
               nullptr);
}

}  // namespace dravel
