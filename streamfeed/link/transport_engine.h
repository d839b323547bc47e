// The transport engine of the feed link: one object with its own thread that owns the socket or
// the HTTP request of the current mode, a state word and an idle timer, and that reports what
// happens through six callbacks, always on its own thread and never while its lock is held.
//
// Requests from other threads (connect, disconnect, send, timer changes) are carried out on the
// engine thread in the order they were made. The idle timer fires OnTimer when nothing happened
// for its interval; every request and every received chunk starts the wait again.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/loop/clock.h"
#include "platform/loop/event_loop.h"
#include "platform/net/http_client.h"

namespace pavondo {

// Connection modes of the feed link (the low byte of the ConnectionMode setting).
enum ConnectionModeConstants : std::int32_t {
  pvdDefault = 0,
  pvdUDPClient = 1,
  pvdUDPListener = 2,
  pvdTCPClient = 3,
  pvdTCPListener = 4,
  pvdHTTPRefresh = 5,
  pvdHTTPStream = 6,
  pvdProtocol = 255,
  pvdOverride = 256,
  pvdNTService = 4096,
};

// Idle timer interval meaning "no timer".
constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

class EngineCallbacks {
 public:
  virtual ~EngineCallbacks() = default;
  virtual void onConnected() = 0;
  virtual void onDisconnected() = 0;
  virtual void onError(int code) = 0;  // errno-style code
  virtual void onTimer() = 0;
  virtual void onData(const char* data, std::size_t n) = 0;
  virtual void onSent(std::size_t n) = 0;
};

class TransportEngine {
 public:
  enum State : unsigned {
    kConnecting = 1,
    kDisconnecting = 2,
    kConnected = 4,
    kListening = 8,
    kFailed = 16
  };
  static constexpr std::size_t kReceiveChunk = 2048;
  static constexpr std::size_t kMaxDatagram = 1500;

  struct Options {
    // The clock of the idle timer; sockets and HTTP time-outs always run in real time.
    const platform::Clock* clock = &platform::Clock::system();
    platform::Duration connectTimeout{1000};
    platform::net::HttpClient::Options http{"Pavondo", "", platform::Duration(10'000)};
  };

  TransportEngine();
  explicit TransportEngine(Options options);
  ~TransportEngine();
  TransportEngine(const TransportEngine&) = delete;
  TransportEngine& operator=(const TransportEngine&) = delete;

  // Stores the callbacks and the mode and starts the engine thread. False when it cannot start.
  bool configure(EngineCallbacks* callbacks, int mode);
  void setMode(int mode);
  void setHost(std::string host);
  void setPort(std::uint16_t port);
  // Starts opening the transport unless one is open or opening. False only when not configured.
  bool connect();
  // Closes the transport (a pending connect is cancelled). `immediate` puts the close ahead of
  // nothing: requests stay in order, it only skips the idle wait.
  void disconnect(bool immediate);
  // Sets the idle interval (0 leaves it unchanged) and starts the wait again.
  void setTimer(std::uint32_t ms);
  // Stores the idle interval; it takes effect at the next event. 0 means no timer.
  void setTimerQuiet(std::uint32_t ms);
  // Modes 1 and 3: sends the bytes; modes 5 and 6: GETs "http://" + host + message, ending the
  // running request. False when not connected, in another mode, or the host is unusable in a URL.
  bool send(std::string message);
  bool isConnected() const;
  unsigned state() const;
  // Cancels every callback not yet made, ends the thread and waits for it, then frees the
  // transport. Not to be called from a callback.
  void stop();
  // Makes the engine look at its idle timer again (after a manual clock moved) and waits until it
  // has, including the OnTimer callback this may cause. Not to be called under a lock that a
  // callback takes.
  void wake();
  // The local port of the socket of the listener modes, 0 when none.
  std::uint16_t localPort() const;

 private:
  class Transport;  // lives on the engine thread only

  void run(std::promise<platform::EventLoop*>* ready);
  bool post(std::function<void()> task, bool restartsIdle = true);
  void restartIdle();
  void restartIdle(platform::TimePoint from);
  void checkIdle();
  bool callbacksOn() const { return callbacksOn_.load(); }

  // Engine thread.
  void openTransport(std::uint64_t seq);
  void closeTransport(std::uint64_t seq);
  void doSend(const std::string& message);
  void deliver(const char* data, std::size_t n);
  void lostConnection(int error);

  Options options_;
  mutable std::mutex mutex_;
  EngineCallbacks* callbacks_ = nullptr;
  std::atomic<bool> callbacksOn_{false};
  std::thread thread_;
  platform::EventLoop* loop_ = nullptr;  // owned and run by the engine thread
  bool running_ = false;
  unsigned state_ = 0;
  int mode_ = 0;
  int activeMode_ = 0;
  std::string host_;
  std::uint16_t port_ = 0;
  std::uint32_t interval_ = kInfinite;
  std::uint64_t requestSeq_ = 0;
  std::atomic<std::uint16_t> localPort_{0};

  // Engine thread only.
  std::unique_ptr<Transport> transport_;
  platform::EventLoop::TimerId idleTimer_ = 0;
  std::optional<platform::TimePoint> idleDue_;  // on the injected clock
};

}  // namespace pavondo
