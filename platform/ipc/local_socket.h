// Local IPC endpoints on the event loop: a listening Server, the non-blocking Connection it and
// clients use, and a BlockingClient for simple tools without a loop. Sockets are Unix domain
// stream sockets named in the per-user run folder (run_dir.h); frames as laid out in frame.h.
//
// Every peer is checked with SO_PEERCRED: a process of another user is refused on both sides.
// A malformed or oversized frame, a peer that stops reading until the bounded send buffer is
// full, or a socket error closes that one connection; the reason goes to the log sink. A server's
// connections also share one budget of unsent output: once their total is beyond it, a send to
// a connection that holds more than its even share closes that one (a slow reader is cut off
// before it costs the others), so the total stays below twice the budget. A sender that must
// not be cut off paces itself: backlogged() and whenDrained() tell it when the peer has read.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipc/frame.h"
#include "platform/loop/accept_watch.h"
#include "platform/loop/event_loop.h"

namespace platform::ipc {

// Where the transport reports closed connections and refused peers. Default: standard error.
// Any thread; the sink must be thread-safe when several threads run loops.
using LogSink = std::function<void(const std::string& line)>;
void setLogSink(LogSink sink);
void log(const std::string& line);

struct Limits {
  std::uint32_t maxPayload = kDefaultMaxPayload;  // larger incoming frames close the connection
  std::size_t maxSendBuffer = 16u << 20;          // unsent bytes beyond this close the connection
  // A server's bounds for all its connections together: more connections are refused at once;
  // a connection whose input (partial frames included) takes the total beyond maxHeldInput is
  // closed.
  std::size_t maxConnections = 256;
  std::size_t maxHeldInput = 64u << 20;
  // Unsent output of all of a server's connections together (see above): 64 MiB, a quarter of a
  // second of a local socket's throughput, while a reading peer keeps its own near zero.
  std::size_t maxHeldOutput = 64u << 20;
  // A paced sender waits while more than this is unsent (a few hundred events) ...
  std::size_t paceBytes = 256u << 10;
  // ... and a peer that reads none of it for this long has stopped reading: it is closed.
  Duration paceTimeout = std::chrono::seconds(30);
};

// What the connections of one server hold together (loop thread only).
struct ServerBudget {
  std::size_t connections = 0;
  std::size_t heldInput = 0;
  std::size_t heldOutput = 0;
};

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// One framed connection, owned through shared_ptr. Loop thread only (the loop it was made on).
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using FrameHandler = std::function<void(Frame& frame)>;
  using CloseHandler = std::function<void(const std::string& reason)>;

  // Connects to endpoint `name` in the run folder (or to `path` when it contains a '/').
  static std::shared_ptr<Connection> connect(EventLoop& loop, const std::string& nameOrPath,
                                             std::string* error, Limits limits = {});
  // Takes over an accepted or connected socket; used by Server, which passes its budget.
  static std::shared_ptr<Connection> adopt(EventLoop& loop, int fd, PeerCredentials peer,
                                           Limits limits,
                                           std::shared_ptr<ServerBudget> budget = nullptr);
  ~Connection();

  // Starts reading; frames and the one close notice arrive on the loop thread. A handler may
  // close or drop the connection. The close handler runs once, for any end but close() by us.
  void start(FrameHandler onFrame, CloseHandler onClose);
  // Queues one frame; false when the connection is closed (or gets closed by this send because
  // the peer does not read).
  bool send(std::uint16_t kind, std::string_view payload);
  // Holds back the writes of send() until as many uncork() calls, so that a burst of frames
  // leaves in one write (the limit of the send buffer still applies).
  void cork() { ++corks_; }
  void uncork();
  // Closes now; queued output is written first as far as the socket takes it without waiting.
  void close();
  bool isOpen() const { return fd_ >= 0; }
  const PeerCredentials& peer() const { return peer_; }
  std::size_t pendingOutput() const { return out_.size() - outPos_; }
  // More than Limits::paceBytes unsent: a paced sender waits for whenDrained().
  bool backlogged() const { return pendingOutput() > limits_.paceBytes; }
  // Runs `fn` once, on the loop, when the unsent output has fallen to paceBytes or below (true)
  // or the connection has closed (false); closes it when that takes paceTimeout.
  void whenDrained(std::function<void(bool open)> fn);

 private:
  Connection(EventLoop& loop, int fd, PeerCredentials peer, Limits limits,
             std::shared_ptr<ServerBudget> budget);
  void onEvents(unsigned events);
  bool accountInput();  // false when the server's total is exceeded (the connection is closed)
  void accountOutput();
  void runDrained(bool open);
  void releaseBudget();
  void readSome();
  bool flush();
  void fail(const std::string& reason, bool logged = true);
  void updateInterest();

  EventLoop& loop_;
  int fd_;
  PeerCredentials peer_;
  Limits limits_;
  EventLoop::WatchId watch_ = 0;
  bool wantWrite_ = false;
  FrameDecoder decoder_;
  std::shared_ptr<ServerBudget> budget_;
  std::size_t held_ = 0;     // this connection's share of budget_->heldInput
  std::size_t heldOut_ = 0;  // and of budget_->heldOutput
  std::vector<std::function<void(bool open)>> drained_;
  EventLoop::TimerId paceTimer_ = 0;
  std::string out_;
  std::size_t outPos_ = 0;
  int corks_ = 0;
  FrameHandler onFrame_;
  CloseHandler onClose_;
};

// A listening endpoint. Loop thread only. The socket file is removed when the server ends.
class Server {
 public:
  using AcceptHandler = std::function<void(std::shared_ptr<Connection>)>;

  // Listens on endpoint `name` in the run folder. A stale socket file (nobody accepting) is
  // replaced; a live one makes this fail with "already running" in `error`.
  static std::unique_ptr<Server> listen(EventLoop& loop, const std::string& name,
                                        AcceptHandler onAccept, std::string* error,
                                        Limits limits = {});
  // Listens at an explicit socket path; the caller answers for the safety of its folder.
  static std::unique_ptr<Server> listenAt(EventLoop& loop, const std::string& path,
                                          AcceptHandler onAccept, std::string* error,
                                          Limits limits = {});
  ~Server();
  const std::string& path() const { return path_; }
  // What its connections hold now (unsent output among it).
  const ServerBudget& budget() const { return *budget_; }

 private:
  Server(EventLoop& loop, int fd, std::string path, AcceptHandler onAccept, Limits limits);
  void accepted(int fd);

  EventLoop& loop_;
  int fd_;
  std::string path_;
  AcceptHandler onAccept_;
  Limits limits_;
  std::unique_ptr<AcceptWatch> accepting_;  // pauses while the process is out of descriptors
  std::shared_ptr<ServerBudget> budget_ = std::make_shared<ServerBudget>();
  bool refusing_ = false;  // at the connection cap; logged once until below it again
};

// A connection for simple tools: plain blocking calls with time-outs, no event loop.
class BlockingClient {
 public:
  BlockingClient() = default;
  ~BlockingClient();
  BlockingClient(const BlockingClient&) = delete;
  BlockingClient& operator=(const BlockingClient&) = delete;

  bool connect(const std::string& nameOrPath, std::string* error, Limits limits = {});
  bool send(std::uint16_t kind, std::string_view payload, std::string* error);
  // Waits up to `timeoutMs` (negative: no limit) for the next frame.
  bool receive(Frame& frame, int timeoutMs, std::string* error);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  const PeerCredentials& peer() const { return peer_; }

 private:
  int fd_ = -1;
  PeerCredentials peer_;
  FrameDecoder decoder_;
  std::string pending_;  // bytes read past the last frame
};

// Connects a socket to `path`, checks that the peer runs as our user; returns the fd or -1.
int connectLocal(const std::string& nameOrPath, bool nonBlocking, PeerCredentials* peer,
                 std::string* error);

}  // namespace platform::ipc
