// The feed link (see stream_link.h).
#include "streamfeed/link/stream_link.h"

#include <bit>
#include <cassert>
#include <chrono>
#include <cstring>

namespace pavondo {

namespace {
// Keeps a subscription going over one of six transports and passes received messages to the owner.
// applySubscription stores the list and connects or sends; the engine's callbacks then drive
// login, resends and reconnects, partly by way of the timer. onData cuts bytes into messages and
// queues them for the worker thread, where processMessage deals with login and lockout and
// delivers the rest. mutex_ guards the link state and queueMutex_ the queue and its counters;
// where both are held, mutex_ is taken first. Logging and owner calls are made with neither held.
constexpr std::size_t kMaxServer = 127;

bool hasLineBreakOrNul(std::string_view text) {
  // The explicit length 3 keeps the NUL in the search set; a view made from the bare literal would
  // end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

int transportMode(std::int32_t requested) {
  switch (requested) {
    case pvdDefault:
    case pvdUDPClient:
      return pvdUDPClient;
    case pvdUDPListener:
    case pvdTCPClient:
    case pvdTCPListener:
    case pvdHTTPRefresh:
    case pvdHTTPStream:
      return requested;
    default:
      return 0;  // no transport: connecting fails with an error
  }
}
}  // namespace

std::string percentEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::strchr("-._~,^!@:*", c) != nullptr;
    // strchr also finds the NUL that ends its string, so a zero byte needs its own test to come
    // out as %00.
    if (keep && c != 0) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

StreamLink::StreamLink(LinkOwner& owner) : StreamLink(owner, Options{}) {}

// framer_ takes its bound from the member options_, since the parameter has been moved from;
// options_ must therefore be declared before framer_ in the class.
StreamLink::StreamLink(LinkOwner& owner, Options options)
    : owner_(owner),
      options_(std::move(options)),
      random_(
          static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count())),
      framer_(options_.maxPendingBytes) {}

StreamLink::~StreamLink() {
  stop();
}

// ---- settings ----

void StreamLink::setConnectionMode(std::int32_t mode) {
  std::lock_guard lock(mutex_);
  std::int32_t byte = mode & pvdProtocol;
  bool changed = byte != modeRequested_;
  modeRequested_ = byte;
  // Unless a reset is running, onDisconnected then sees a requested mode that differs from the one
  // in use and reconnects after 1 s, with applySettingsLocked switching the transport.
  if (changed && connected_ && engine_) engine_->disconnect(false);
}

std::int32_t StreamLink::connectionMode() const {
  std::lock_guard lock(mutex_);
  return modeRequested_;
}

void StreamLink::setUsername(std::string text) {
  std::lock_guard lock(mutex_);
  username_ = std::move(text);
  refusalReported_ = false;
}

std::string StreamLink::username() const {
  std::lock_guard lock(mutex_);
  return username_;
}

void StreamLink::setPassword(std::string text) {
  std::lock_guard lock(mutex_);
  password_ = std::move(text);
  refusalReported_ = false;
}

std::string StreamLink::password() const {
  std::lock_guard lock(mutex_);
  return password_;
}

void StreamLink::setServer(std::string text) {
  if (text.size() > kMaxServer) text.resize(kMaxServer);
  std::lock_guard lock(mutex_);
  server_ = std::move(text);
}

std::string StreamLink::server() const {
  std::lock_guard lock(mutex_);
  return server_;
}

bool StreamLink::setPort(std::int32_t port) {
  if (port < 0 || port > 65535) return false;
  std::lock_guard lock(mutex_);
  port_ = static_cast<std::uint16_t>(port);
  return true;
}

std::uint16_t StreamLink::port() const {
  std::lock_guard lock(mutex_);
  return port_;
}

bool StreamLink::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

bool StreamLink::connected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

bool StreamLink::loggedIn() const {
  std::lock_guard lock(mutex_);
  return loggedIn_;
}

bool StreamLink::lockedOut() const {
  std::lock_guard lock(mutex_);
  return lockedOut_;
}

LinkStats StreamLink::stats() const {
  std::uint64_t sent;
  {
    std::lock_guard lock(mutex_);
    sent = requestsSent_;
  }
  std::lock_guard lock(queueMutex_);
  LinkStats s = stats_;
  s.requestsSent = sent;
  s.messagesHandled = handled_;
  return s;
}

std::uint16_t StreamLink::localPort() const {
  std::lock_guard lock(mutex_);
  return engine_ ? engine_->localPort() : 0;
}

void StreamLink::wake() {
  std::shared_ptr<TransportEngine> engine;
  {
    std::lock_guard lock(mutex_);
    // The copy keeps the engine alive if stop() takes engine_ away before the call below is made.
    engine = engine_;
  }
  if (engine) engine->wake();
}

// ---- link operations ----

bool StreamLink::startLocked() {
  if (started_) return true;
  // stop() sets destroying_, and from then on a link that is not started stays that way.
  if (destroying_) return false;
  auto engine = std::make_shared<TransportEngine>(options_.engine);
  if (!engine->configure(this, transportMode(modeRequested_))) return false;
  {
    std::lock_guard lock(queueMutex_);
    workerStop_ = false;
  }
  try {
    worker_ = std::thread([this] { workerLoop(); });
  } catch (const std::system_error&) {
    engine->stop();
    return false;
  }
  // Stored last: a failed start leaves engine_ and started_ as they were, and the next
  // subscription tries again.
  engine_ = std::move(engine);
  started_ = true;
  return true;
}

void StreamLink::applySettingsLocked() {
  // Server and port are copied on every connect, so a changed setting is used at the next one.
  engine_->setHost(server_);
  engine_->setPort(port_);
  if (modeInUse_ == modeRequested_ && modeRequested_ != pvdDefault) return;
  engineMode_ = transportMode(modeRequested_);
  engine_->setMode(engineMode_);
  modeInUse_ = modeRequested_;
}

// Stores the list first, so it is kept when it cannot go out now: handleConnected, the login or
// the timer sends it later. An open link gets it at once, an idle one is connected, and a connect
// under way is left to finish.
void StreamLink::applySubscription(std::optional<std::string> list) {
  std::string line;
  {
    std::lock_guard lock(mutex_);
    lastSubscription_ = std::move(list);
    if (lockedOut_) {
      connected_ = false;
      connecting_ = false;
      return;
    }
    if (!startLocked()) {
      line = "the feed link cannot start its threads";
    } else if (stopping_) {
      // The link is being reset: the list goes out after the reconnect, not on the closing link.
      reconnectPending_ = true;
    } else if (connected_) {
      sendSubscriptionLocked();
    } else if (!connecting_) {
      applySettingsLocked();
      connecting_ = true;
      engine_->setTimerQuiet(30000);
      if (!engine_->connect()) {
        connecting_ = false;
        engine_->setTimer(20000);
      }
    }
  }
  if (!line.empty()) log(line);
  reportRefusal();
}

// 10 to 20 s, both ends included. When the timer set with it fires, handleTimer sends the request
// again, so the subscription is repeated while the link is up.
std::uint32_t StreamLink::randomIntervalLocked() {
  std::uniform_int_distribution<std::uint32_t> pick(10000, 20000);
  return pick(random_);
}

void StreamLink::sendSubscriptionLocked() {
  if (!connected_ || !engine_) return;
  const std::string list = lastSubscription_.value_or(std::string());
  std::string message;
  switch (engineMode_) {
    case pvdUDPClient:
      // These fields go out raw in a one-line request, so a line break inside one would end it
      // early. With user u, password p and list ES,NQ the line is u:p:2:GES,NQ.
      if (hasLineBreakOrNul(username_) || hasLineBreakOrNul(password_) || hasLineBreakOrNul(list))
        return refuseCredentialsLocked();
      message = username_ + ":" + password_ + ":2:G" + list + "\n";
      break;
    case pvdTCPClient:
      if (hasLineBreakOrNul(list)) return;
      message = "stream listen " + list + "\n";
      break;
    case pvdHTTPRefresh:
    case pvdHTTPStream:
      // The fields are percent-encoded instead of refused: a user a&b becomes a%26b and does not
      // start a new query parameter.
      message = std::string(engineMode_ == pvdHTTPRefresh ? "/stream/apquote.jsx"
                                                          : "/stream/apstream.jsx") +
                "?username=" + percentEncode(username_) + "&password=" + percentEncode(password_) +
                "&symbols=" + percentEncode(list) + "&version=2";
      break;
    default:
      engine_->setTimerQuiet(kInfinite);
      return;
  }
  if (engine_->send(std::move(message))) {
    ++requestsSent_;
    engine_->setTimer(randomIntervalLocked());
  }
}

// Sends the UDP client's closing request, such as u:p:G, and forgets the list, so handleTimer no
// longer repeats it. In other modes, or with a user name or password that would break the line, it
// sends nothing and returns false.
bool StreamLink::unsubscribeLocked() {
  if (engineMode_ != pvdUDPClient || hasLineBreakOrNul(username_) || hasLineBreakOrNul(password_))
    return false;
  if (!engine_->send(username_ + ":" + password_ + ":G")) return false;
  lastSubscription_.reset();
  engine_->setTimerQuiet(0);
  return true;
}

void StreamLink::resetLink() {
  std::lock_guard lock(mutex_);
  resetLinkLocked();
}

void StreamLink::resetLinkLocked() {
  if (!connected_ || !engine_) return;
  // Marks the coming disconnect as wanted: onDisconnected reads it to tell a reset from a lost
  // link, and applySubscription holds a new list back until then.
  stopping_ = true;
  switch (engineMode_) {
    case pvdUDPClient:
      unsubscribeLocked();
      break;
    case pvdTCPClient:
      loggedIn_ = false;
      awaitingLogin_ = false;
      engine_->send("logoff");
      // The server closes after "logoff"; should it not, the idle timer closes the link.
      engine_->setTimer(5000);
      return;
    default:
      break;
  }
  engine_->disconnect(false);
}

// Shuts down in a fixed order: the engine first, so nothing more is queued, then the worker, then
// the flags. Messages still queued are discarded. It must not be called from the worker thread,
// for example out of owner_.processMessage, because a thread cannot join itself.
void StreamLink::stop() {
  std::shared_ptr<TransportEngine> engine;
  {
    std::lock_guard lock(mutex_);
    destroying_ = true;
    if (engine_) {
      if (connected_) unsubscribeLocked();
      stopping_ = true;
      if (loggedIn_) engine_->send("logoff");
      loggedIn_ = false;
      awaitingLogin_ = false;
      engine_->disconnect(false);
    }
    // From here processMessage finds no engine and returns, so a message it has not yet looked at
    // is not delivered.
    engine = std::move(engine_);
  }
  // Without the link lock: the engine's last callbacks may need it. The engine carries out the
  // requests above in order, then its thread ends; no callback is made after stop() returns.
  if (engine) engine->stop();
  engine.reset();
  {
    std::lock_guard lock(queueMutex_);
    // Set under the queue's lock so that the worker cannot miss it between testing its condition
    // and going to sleep.
    workerStop_ = true;
  }
  queueReady_.notify_all();
  if (worker_.joinable()) {
    assert(worker_.get_id() != std::this_thread::get_id());
    worker_.join();
  }
  {
    std::lock_guard lock(queueMutex_);
    queue_.clear();
    queuedBytes_ = 0;
  }
  std::lock_guard lock(mutex_);
  started_ = false;
  connected_ = false;
  connecting_ = false;
  reconnectPending_ = false;
}

// ---- engine callbacks ----

void StreamLink::onConnected() {
  handleConnected();
  reportRefusal();
}

void StreamLink::handleConnected() {
  std::lock_guard lock(mutex_);
  if (!connecting_) {
    resetLinkLocked();
    return;
  }
  connecting_ = false;
  connected_ = true;
  connectErrorReported_ = true;
  framingMode_ = engineMode_;
  framer_.reset();
  switch (engineMode_) {
    case pvdUDPListener:
      break;
    case pvdTCPClient:
      // The subscription waits for the server's answer to the login; loginDialogueLocked sends it
      // then.
      awaitingLogin_ = true;
      break;
    case pvdTCPListener:
      engine_->setTimer(30000);
      break;
    default:
      sendSubscriptionLocked();
  }
}

void StreamLink::onError(int code) {
  bool report = false;
  {
    std::lock_guard lock(mutex_);
    if (!connecting_) return;
    connecting_ = false;
    // The log gets a line for each failed connect, but the owner hears of the first one, and of
    // none once a connection has succeeded.
    if (!connectErrorReported_) {
      report = true;
      connectErrorReported_ = true;
    }
    reconnectPending_ = true;
    if (engine_) engine_->setTimer(20000);
  }
  log("the feed link cannot connect (" + std::string(std::strerror(code)) + "); retrying in 20 s");
  if (report) owner_.linkError(pvdErrorConnect);
}

void StreamLink::onDisconnected() {
  std::lock_guard lock(mutex_);
  connected_ = false;
  connecting_ = false;
  if (!engine_) return;
  if (!stopping_ && !lockedOut_) {
    loggedIn_ = false;
    awaitingLogin_ = false;
    reconnectPending_ = true;
    // 1 s serves a change of mode by setConnectionMode; a lost link waits 20 s.
    engine_->setTimer(modeRequested_ != modeInUse_ ? 1000 : 20000);
    return;
  }
  stopping_ = false;
  // A reset ends here; when a subscription is wanted, connect again soon.
  if (!lockedOut_ && !destroying_ && (lastSubscription_ || reconnectPending_)) {
    loggedIn_ = false;
    awaitingLogin_ = false;
    reconnectPending_ = true;
    engine_->setTimer(1000);
  }
}

void StreamLink::onTimer() {
  handleTimer();
  reportRefusal();
}

void StreamLink::handleTimer() {
  std::lock_guard lock(mutex_);
  if (!engine_ || lockedOut_) return;
  // On an open link the timer means a resend or a close, depending on the mode; on a closed one it
  // starts the pending reconnect.
  if (engine_->isConnected()) {
    switch (engineMode_) {
      case pvdTCPListener:
        engine_->disconnect(false);
        break;
      case pvdTCPClient:
        if (stopping_) {
          engine_->disconnect(false);  // the server did not close after "logoff"
        } else if (loggedIn_ && lastSubscription_) {
          sendSubscriptionLocked();
        }
        break;
      case pvdUDPClient:
      case pvdHTTPRefresh:
      case pvdHTTPStream:
        if (lastSubscription_) sendSubscriptionLocked();
        break;
      default:
        break;
    }
    return;
  }
  if (!reconnectPending_ || connecting_) return;
  connecting_ = true;
  applySettingsLocked();
  if (engine_->connect()) {
    reconnectPending_ = false;
    engine_->setTimer(20000);
  } else {
    connecting_ = false;
  }
}

void StreamLink::onData(const char* data, std::size_t n) {
  if (framingMode_ == pvdHTTPRefresh) {
    // The next poll follows 4 s after the last data (set first, so the wait counts from now).
    std::lock_guard lock(mutex_);
    if (engine_) engine_->setTimer(4000);
  }
  Framing framing = framingMode_ == pvdUDPClient || framingMode_ == pvdUDPListener
                        ? Framing::kDatagram
                    : framingMode_ == pvdTCPListener ? Framing::kLinesThenSohEtx
                                                     : Framing::kLines;
  // The messages of this read are queued under one lock and processed, or handed to the worker,
  // at once.
  bool queued = false;
  std::uint64_t firstDrop = 0, lastDrop = 0, cuts = 0;
  std::unique_lock lock(queueMutex_);
  std::size_t dropped = framer_.feed(framing, std::string_view(data, n), [&](std::string_view m) {
    if (enqueueLocked(m)) {
      queued = true;
    } else {
      lastDrop = stats_.messagesDropped;
      if (!firstDrop) firstDrop = lastDrop;
    }
  });
  if (dropped) {
    stats_.bytesDropped += dropped;
    cuts = ++stats_.linesCut;
  }
  if (queued) processOrHandOff(lock);
  lock.unlock();
  // The 1st, 2nd, 4th, 8th ... drop: the log shows an overload without being flooded by it.
  for (std::uint64_t k = std::bit_ceil(firstDrop); firstDrop && k <= lastDrop; k *= 2)
    log("the feed link's message queue is full; " + std::to_string(k) +
        " messages dropped so far");
  if (dropped && (cuts & (cuts - 1)) == 0)  // 1st, 2nd, 4th, 8th ... time, like the full queue
    log("the feed link dropped " + std::to_string(dropped) + " bytes of an over-long line (" +
        std::to_string(cuts) + " times so far); it goes on after the next line end");
}

// ---- message queue and worker ----

bool StreamLink::enqueueLocked(std::string_view message) {
  if (queue_.size() + batchLeft_ >= options_.maxQueuedMessages ||
      queuedBytes_ + message.size() > options_.maxQueuedBytes) {
    ++stats_.messagesDropped;
    return false;
  }
  if (spare_.empty()) {
    queue_.emplace_back(message);
  } else {
    queue_.push_back(std::move(spare_.back()));
    spare_.pop_back();
    queue_.back().assign(message);
  }
  queuedBytes_ += message.size();
  ++stats_.messagesQueued;
  return true;
}

void StreamLink::processBatch(std::vector<std::string>& batch, bool roomChecked) {
  owner_.batchBegins(roomChecked);
  for (std::string& message : batch) {
    if (workerStop_) break;  // the rest is dropped, as the queue is
    --batchLeft_;
    queuedBytes_ -= message.size();
    processMessage(message);
    ++handled_;
  }
  batchLeft_ = 0;
  owner_.batchEnds();
}

void StreamLink::keepSpareTextsLocked(std::vector<std::string>& batch) {
  // The texts' room goes back to the reading thread, so a message costs no allocation.
  for (std::string& text : batch)
    if (spare_.size() < kSpareTexts && text.capacity() <= kSpareTextBytes)
      spare_.push_back(std::move(text));
  batch.clear();  // the list keeps its room too, unless an overload made it large
  if (batch.capacity() > kSpareTexts) std::vector<std::string>().swap(batch);
}

void StreamLink::processOrHandOff(std::unique_lock<std::mutex>& lock) {
  if (busy_ || queue_.empty()) {
    // The worker is at it: it looks at the queue again before it waits.
    queueReady_.notify_one();
    return;
  }
  busy_ = true;
  std::vector<std::string>& batch = engineBatch_;
  batch.swap(queue_);
  batchLeft_ = batch.size();
  lock.unlock();
  // Asked while holding the batch: nothing else delivers meanwhile, and the clients' threads only
  // make more room. One message makes at most one call per client, a lockout one more.
  const bool fits = owner_.processingRoom() >= batch.size() + 2;
  if (fits) processBatch(batch, true);
  lock.lock();
  busy_ = false;
  if (!fits) {
    // No room: the batch goes to the worker as it was (only this thread queues, so the queue is
    // empty meanwhile).
    batchLeft_ = 0;
    queue_.swap(batch);
    queueReady_.notify_one();
    return;
  }
  keepSpareTextsLocked(batch);
}

void StreamLink::workerLoop() {
  std::vector<std::string> batch;
  std::unique_lock lock(queueMutex_);
  for (;;) {
    queueReady_.wait(lock, [this] { return workerStop_ || (!busy_ && !queue_.empty()); });
    if (workerStop_) return;
    // All that is queued, under one lock: the reading thread and this one no longer take turns
    // at the lock for every message.
    busy_ = true;
    batch.swap(queue_);
    batchLeft_ = batch.size();
    lock.unlock();
    processBatch(batch, false);
    lock.lock();
    busy_ = false;
    keepSpareTextsLocked(batch);
  }
}

// Two flags split the job: refusalPending_ asks for one report, which reportRefusal makes after
// mutex_ is released, and refusalReported_ suppresses repeats until setUsername or setPassword
// clears it.
void StreamLink::refuseCredentialsLocked() {
  if (!refusalReported_) refusalPending_ = true;
  refusalReported_ = true;
}

void StreamLink::reportRefusal() {
  {
    std::lock_guard lock(mutex_);
    if (!refusalPending_) return;
    refusalPending_ = false;
  }
  log("the feed link does not send the request: the user name, password or symbol list holds a "
      "line break or NUL");
  owner_.linkError(pvdErrorConnect);
}

// Answers the server's prompt and watches for the success line; other text is swallowed while the
// login is pending. The result is a line for the log, which processMessage writes after unlocking,
// or empty.
std::string StreamLink::loginDialogueLocked(std::string_view message) {
  if (startsWith(message, "+++")) {
    if (engineMode_ != pvdTCPClient) {
      engine_->setTimer(kInfinite);
      return {};
    }
    if (hasLineBreakOrNul(username_) || hasLineBreakOrNul(password_)) {
      refuseCredentialsLocked();
      return {};
    }
    engine_->send("login " + username_ + ":" + password_ + " version=2\n");
    return {};
  }
  if (startsWith(message, "+ Successful login")) {
    awaitingLogin_ = false;
    loggedIn_ = true;
    sendSubscriptionLocked();
    return "the feed link is logged in";
  }
  return {};
}

void StreamLink::processMessage(std::string& message) {
  if (message.empty()) return;
  enum class Outcome { kDeliver, kConsumed, kLockout } outcome = Outcome::kDeliver;
  std::string line;
  {
    std::lock_guard lock(mutex_);
    if (!engine_) return;  // being torn down
    if (message == "CLockout") {
      // Checked before the login dialogue: a server that answers the login with a lockout
      // must not leave the link waiting for a login that never comes.
      lockedOut_ = true;
      awaitingLogin_ = false;
      engine_->disconnect(true);
      outcome = Outcome::kLockout;
    } else if (awaitingLogin_) {
      line = loginDialogueLocked(message);
      outcome = Outcome::kConsumed;
    } else if (engineMode_ == pvdHTTPRefresh && startsWith(message, "No symbols.")) {
      engine_->setTimer(kInfinite);
      outcome = Outcome::kConsumed;
    } else if (engineMode_ == pvdHTTPRefresh && message[0] != '%') {
      message.insert(0, 1, '%');
    }
  }
  switch (outcome) {
    case Outcome::kDeliver:
      owner_.processMessage(message);
      break;
    case Outcome::kLockout:
      log("the quote server locked the feed link out");
      owner_.linkError(pvdErrorServerLockout);
      break;
    case Outcome::kConsumed:
      if (!line.empty()) log(line);
      reportRefusal();
      break;
  }
}

}  // namespace pavondo
