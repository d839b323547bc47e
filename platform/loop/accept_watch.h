// AcceptWatch: accepts every connection waiting on a listening socket when the loop reports it
// readable. A process out of descriptors cannot accept, and the socket stays readable: instead of
// waking at once for the same error, accepting pauses and is tried again every second; the pause
// and its end are logged once each. With a reserve, accepting also pauses while fewer descriptors
// than the reserve are free, so that the rest of the process can still open files.
// Loop thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/loop/event_loop.h"

namespace platform {

class AcceptWatch {
 public:
  using AcceptHandler = std::function<void(int fd)>;  // the handler owns the fd
  using LogSink = std::function<void(const std::string& line)>;

  // Watches `listenFd` (non-blocking, owned by the caller). `name` starts every log line.
  AcceptWatch(EventLoop& loop, int listenFd, std::string name, AcceptHandler onAccept,
              LogSink log, std::size_t reserve = 0);
  ~AcceptWatch();
  AcceptWatch(const AcceptWatch&) = delete;
  AcceptWatch& operator=(const AcceptWatch&) = delete;

  // True while accepting waits for descriptors.
  bool paused() const { return resume_ != 0; }

 private:
  void watch();
  void acceptAll();
  void starve(const std::string& why);

  EventLoop& loop_;
  int fd_;
  std::string name_;
  AcceptHandler onAccept_;
  LogSink log_;
  std::size_t reserve_;
  EventLoop::WatchId watch_ = 0;
  EventLoop::TimerId resume_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Descriptors the process may still open (its limit less those open now).
std::size_t freeDescriptors();

}  // namespace platform
