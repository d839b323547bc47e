#include "platform/loop/epoll_event_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
constexpr std::uint64_t kWakeTag = 0;  // watch ids start at 1

std::uint32_t toEpoll(unsigned events) {
  std::uint32_t e = 0;
  if (events & EventLoop::kReadable) e |= EPOLLIN | EPOLLRDHUP;
  if (events & EventLoop::kWritable) e |= EPOLLOUT;
  return e;
}

unsigned fromEpoll(std::uint32_t e) {
  unsigned events = 0;
  if (e & EPOLLIN) events |= EventLoop::kReadable;
  if (e & EPOLLOUT) events |= EventLoop::kWritable;
  if (e & (EPOLLHUP | EPOLLRDHUP)) events |= EventLoop::kHangup;
  if (e & EPOLLERR) events |= EventLoop::kError;
  return events;
}

[[noreturn]] void fatal(const char* what) {
  std::perror(what);
  std::abort();
}
}  // namespace

EpollEventLoop::EpollEventLoop(const Clock& clock) : EventLoop(clock) {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll_ < 0 || wakeFd_ < 0) fatal("event loop");
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeTag;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &ev) != 0) fatal("event loop");
}

EpollEventLoop::~EpollEventLoop() {
  // A post() or quit() from another thread that got in before us has finished its wake-up write.
  std::lock_guard lock(mutex_);
  ::close(wakeFd_);
  ::close(epoll_);
}

void EpollEventLoop::wake() {
  std::uint64_t one = 1;
  // A full counter already means "awake"; nothing to do on EAGAIN.
  [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

// The wake-up write happens under the lock: once the loop thread has run the task and destroyed
// the loop, the posting thread must no longer touch the descriptor.
void EpollEventLoop::post(Task task) {
  std::lock_guard lock(mutex_);
  posted_.push(std::move(task));
  wake();
}

void EpollEventLoop::quit() {
  std::lock_guard lock(mutex_);
  ++quitPending_;
  wake();
}

EventLoop::TimerId EpollEventLoop::startTimer(Duration interval, bool periodic, Task task) {
  return timers_.start(now(), interval, periodic, std::move(task));
}

bool EpollEventLoop::stopTimer(TimerId id) { return timers_.stop(id); }

EventLoop::WatchId EpollEventLoop::watchFd(int fd, unsigned events, FdHandler handler) {
  WatchId id = nextWatch_++;
  epoll_event ev{};
  ev.events = toEpoll(events);
  ev.data.u64 = id;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) return 0;
  watches_.emplace(id, Watch{fd, std::make_shared<FdHandler>(std::move(handler))});
  return id;
}

void EpollEventLoop::updateWatch(WatchId id, unsigned events) {
  auto it = watches_.find(id);
  if (it == watches_.end()) return;
  epoll_event ev{};
  ev.events = toEpoll(events);
  ev.data.u64 = id;
  epoll_ctl(epoll_, EPOLL_CTL_MOD, it->second.fd, &ev);
}

void EpollEventLoop::unwatchFd(WatchId id) {
  auto it = watches_.find(id);
  if (it == watches_.end()) return;
  epoll_ctl(epoll_, EPOLL_CTL_DEL, it->second.fd, nullptr);
  watches_.erase(it);
}

int EpollEventLoop::pump(Duration timeout) {
  int handled = posted_.runAvailable();
  handled += timers_.fireDue(now());

  Duration wait = handled ? Duration::zero() : timeout;
  {
    std::lock_guard lock(mutex_);
    if (quitPending_ > 0) wait = Duration::zero();
  }
  if (!posted_.empty()) wait = Duration::zero();
  if (auto due = timers_.nextDue(); due && wait > Duration::zero()) {
    if (*due <= now()) {
      wait = Duration::zero();
    } else if (clock().advancesByItself()) {
      auto left = std::chrono::ceil<Duration>(*due - now());
      wait = std::min(wait, left);
    }
  }

  // Without watches and without a wait nothing but the wake-up descriptor could be ready, and it
  // only matters to a wait: the system call is saved.
  epoll_event events[64];
  int n = 0;
  if (wait > Duration::zero() || !watches_.empty()) {
    n = epoll_wait(epoll_, events, 64, static_cast<int>(std::min<Duration::rep>(wait.count(), 1 << 30)));
    if (n < 0 && errno != EINTR) fatal("epoll_wait");
  }
  for (int i = 0; i < n; ++i) {
    if (events[i].data.u64 == kWakeTag) {
      std::uint64_t value;
      [[maybe_unused]] auto r = ::read(wakeFd_, &value, sizeof value);
      continue;
    }
    const std::uint64_t id = events[i].data.u64;  // a copy: the packed event is not aligned for it
    auto it = watches_.find(id);
    if (it == watches_.end()) continue;  // removed by an earlier handler of this round
    std::shared_ptr<FdHandler> handler = it->second.handler;
    (*handler)(fromEpoll(events[i].events));
    ++handled;
  }
  handled += posted_.runAvailable();
  handled += timers_.fireDue(now());
  return handled;
}

TimePoint EpollEventLoop::quietUntil() {
  {
    std::lock_guard lock(mutex_);
    if (quitPending_ > 0) return now();
  }
  if (!watches_.empty() || !posted_.empty()) return now();
  return timers_.nextDue().value_or(TimePoint::max());
}

void EpollEventLoop::run() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (quitPending_ > 0) {
        --quitPending_;
        return;
      }
    }
    pump(Duration(60'000));
  }
}

}  // namespace platform
