// The feed link: connection settings, the login dialogue, the subscription requests of the six
// modes, framing of received bytes into messages, a bounded message queue with its worker
// thread, reconnects and lockout. The engine thread processes the messages of a read itself
// when the worker is idle and the owner says they fit without waiting for a client; otherwise
// the worker does. It owns the transport engine and reaches its owner (the feed
// processor) only through LinkOwner.
//
// Requests sent to the quote server (S is the subscription list, absent lists add nothing):
//   UDP client:   <user>:<password>:2:G<S>\n     (unsubscribe: <user>:<password>:G)
//   TCP client:   on the greeting "+++..."  login <user>:<password> version=2\n
//                 on "+ Successful login"   stream listen <S>\n         (log off: logoff)
//   HTTP refresh:
//   http://<server>/stream/apquote.jsx?username=<u>&password=<p>&symbols=<S>&version=2 HTTP stream:
//   http://<server>/stream/apstream.jsx?... (same query)
// In the URLs the user name, password and list are percent-encoded where a character would
// change the query. A message of exactly "CLockout" locks the link out for good.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "streamfeed/link/message_framer.h"
#include "streamfeed/link/transport_engine.h"

namespace pavondo {

enum ErrorConstants : std::int32_t {
  pvdErrorNone = 0,
  pvdErrorServerLockout = 1,
  pvdErrorConnect = 2,
};

// What the link needs from its owner.
class LinkOwner {
 public:
  virtual ~LinkOwner() = default;
  // Worker or engine thread, one at a time and in the order received: one received message for
  // decoding (login replies, lockout and the refresh mode's "No symbols." are handled by the link
  // and do not arrive here). Never under the link lock.
  virtual void processMessage(std::string_view message) = 0;
  // Engine thread, never under the link lock: how many messages processMessage() could take now
  // without waiting for a client. The engine thread processes a read's messages itself only when
  // they fit, so it never waits on client code; 0 (the default) leaves them all to the worker.
  virtual std::size_t processingRoom() { return 0; }
  // Around each batch of processMessage() calls (the messages taken off the queue at once), on
  // the thread that makes them. `roomChecked`: processingRoom() said the batch fits (the engine
  // thread's own batches), so its calls must not wait even if another thread took some of that
  // room meanwhile.
  virtual void batchBegins(bool roomChecked) { (void)roomChecked; }
  virtual void batchEnds() {}
  // Engine or worker thread, never under the link lock: an error for every client.
  virtual void linkError(ErrorConstants code) = 0;
  // Any thread, never under the link lock: a line for the log. It never holds a secret.
  virtual void linkLog(std::string_view line) = 0;
};

struct LinkStats {
  std::uint64_t messagesQueued = 0;
  std::uint64_t messagesHandled = 0;  // taken off the queue and processed
  std::uint64_t messagesDropped = 0;  // queue full
  std::uint64_t bytesDropped = 0;     // over-long pending line
  std::uint64_t linesCut = 0;         // reads that dropped bytes of an over-long line
  std::uint64_t requestsSent = 0;     // subscription requests and URLs the engine accepted
};

class StreamLink final : private EngineCallbacks {
 public:
  struct Options {
    TransportEngine::Options engine;
    std::size_t maxQueuedMessages = 65536;
    std::size_t maxQueuedBytes = 64u << 20;  // the queue is full at either bound
    std::size_t maxPendingBytes = MessageFramer::kDefaultMaxPending;
  };

  explicit StreamLink(LinkOwner& owner);
  StreamLink(LinkOwner& owner, Options options);
  ~StreamLink();
  StreamLink(const StreamLink&) = delete;
  StreamLink& operator=(const StreamLink&) = delete;

  // Settings (any thread). The mode is stored as its low byte; a change while connected closes
  // the link so that the reconnect a second later uses the new mode.
  void setConnectionMode(std::int32_t mode);
  std::int32_t connectionMode() const;
  void setUsername(std::string text);
  std::string username() const;
  void setPassword(std::string text);
  std::string password() const;
  // At most 127 characters are kept.
  void setServer(std::string text);
  std::string server() const;
  // False (and nothing stored) outside 0-65535; 0 means the default port of the mode.
  bool setPort(std::int32_t port);
  std::uint16_t port() const;

  // After a change of the subscription list (absent: nobody wants anything). Starts the link on
  // first use, connects, or sends the list on the open connection.
  void applySubscription(std::optional<std::string> list);
  // Unsubscribes and closes the connection; a subscription applied meanwhile reconnects.
  void resetLink();
  // Logs off, closes, ends both threads and frees everything. Not from an owner callback.
  void stop();

  bool started() const;
  bool connected() const;
  bool loggedIn() const;
  bool lockedOut() const;
  LinkStats stats() const;
  // For tests and tools: the listener modes' local port, and a nudge after a manual clock moved.
  std::uint16_t localPort() const;
  void wake();

 private:
  // EngineCallbacks (engine thread).
  void onConnected() override;
  void onDisconnected() override;
  void onError(int code) override;
  void onTimer() override;
  void onData(const char* data, std::size_t n) override;
  void onSent(std::size_t n) override {}

  // Take mutex_ themselves (the callbacks report a refusal after releasing it).
  void handleConnected();
  void handleTimer();
  // Under mutex_.
  bool startLocked();
  void applySettingsLocked();
  void sendSubscriptionLocked();
  void resetLinkLocked();
  bool unsubscribeLocked();
  std::uint32_t randomIntervalLocked();
  // Returns a log line for the caller to emit after unlocking (empty when none).
  std::string loginDialogueLocked(std::string_view message);
  // Notes that credentials holding CR, LF or NUL were not sent; reported once per setting.
  void refuseCredentialsLocked();
  // After unlocking: logs and reports a refusal noted meanwhile.
  void reportRefusal();

  void workerLoop();
  // Runs the messages of `batch` in order until a stop.
  void processBatch(std::vector<std::string>& batch, bool roomChecked);
  // Engine thread, after a read queued messages, under queueMutex_ (released meanwhile):
  // processes them on this thread when the worker is idle and they fit (one wake-up less per
  // read), else wakes the worker.
  void processOrHandOff(std::unique_lock<std::mutex>& lock);
  // Texts of handled messages back to the spare list (under queueMutex_).
  void keepSpareTextsLocked(std::vector<std::string>& batch);
  void processMessage(std::string& message);
  // Under queueMutex_: queues a message (the caller has it processed); false, and counted, when
  // the queue is full.
  bool enqueueLocked(std::string_view message);
  void log(std::string_view line) { owner_.linkLog(line); }

  LinkOwner& owner_;
  Options options_;

  mutable std::mutex mutex_;  // the link lock
  std::shared_ptr<TransportEngine> engine_;
  bool started_ = false;
  bool reconnectPending_ = false;
  bool loggedIn_ = false;
  bool awaitingLogin_ = false;
  bool connected_ = false;
  bool connecting_ = false;
  bool stopping_ = false;
  bool lockedOut_ = false;
  bool connectErrorReported_ = false;
  bool destroying_ = false;
  bool refusalPending_ = false;
  bool refusalReported_ = false;
  std::int32_t modeRequested_ = 0;
  std::int32_t modeInUse_ = -1;
  int engineMode_ = 0;  // the transport mode (1-6, 0 for none) the engine was last given
  std::optional<std::string> lastSubscription_;
  std::string username_, password_, server_;
  std::uint16_t port_ = 0;
  std::mt19937 random_;
  std::uint64_t requestsSent_ = 0;

  // Engine thread only.
  MessageFramer framer_;
  int framingMode_ = 0;

  // The message queue.
  mutable std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::vector<std::string> queue_;
  // A thread (the worker, or the engine thread for its own read) is processing a batch: the other
  // leaves the queue alone, so messages are processed one at a time and in order.
  bool busy_ = false;
  std::vector<std::string> engineBatch_;  // engine thread only, kept for its room
  // The processing thread takes the whole queue at once; the messages of its batch that have not
  // begun still count against the bounds (written by that thread without the lock, so atomic).
  std::atomic<std::size_t> batchLeft_ = 0;
  std::atomic<std::size_t> queuedBytes_ = 0;  // the text bytes of queue_ and of batchLeft_
  std::atomic<std::uint64_t> handled_ = 0;    // LinkStats::messagesHandled
  std::atomic<bool> workerStop_ = false;      // written under queueMutex_
  // Texts of handled messages, kept for their room (at most so many, of so many bytes each).
  static constexpr std::size_t kSpareTexts = 1024, kSpareTextBytes = 512;
  std::vector<std::string> spare_;
  LinkStats stats_;  // requestsSent is kept in requestsSent_ (under mutex_)
  std::thread worker_;
};

// Percent-encodes every byte that is not a letter, digit or one of - . _ ~ , ^ ! @ : *.
std::string percentEncode(std::string_view text);

}  // namespace pavondo
