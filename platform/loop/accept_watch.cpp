// Accepting with a pause while descriptors are short (see accept_watch.h).
#include "platform/loop/accept_watch.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

std::size_t freeDescriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return 0;  // no descriptor left even for this
  std::size_t open = 0;
  while (dirent* e = ::readdir(dir))
    if (e->d_name[0] != '.') ++open;
  ::closedir(dir);
  --open;  // the folder's own descriptor
  return limit.rlim_cur > open ? limit.rlim_cur - open : 0;
}

AcceptWatch::AcceptWatch(EventLoop& loop, int listenFd, std::string name, AcceptHandler onAccept,
                         LogSink log, std::size_t reserve)
    : loop_(loop),
      fd_(listenFd),
      name_(std::move(name)),
      onAccept_(std::move(onAccept)),
      log_(std::move(log)),
      reserve_(reserve) {
  watch();
}

AcceptWatch::~AcceptWatch() {
  *alive_ = false;
  if (watch_) loop_.unwatchFd(watch_);
  if (resume_) loop_.stopTimer(resume_);
}

void AcceptWatch::watch() {
  watch_ = loop_.watchFd(fd_, EventLoop::kReadable, [this](unsigned) { acceptAll(); });
}

void AcceptWatch::starve(const std::string& why) {
  if (!resume_) {
    if (log_) log_(name_ + ": cannot accept connections (" + why + "); trying again every second");
    resume_ = loop_.startTimer(std::chrono::seconds(1), true, [this] {
      if (!watch_) watch();  // a periodic retry; acceptAll() ends it once accepting works again
      acceptAll();
    });
  }
  if (watch_) {  // wait for the next retry quietly
    loop_.unwatchFd(watch_);
    watch_ = 0;
  }
}

void AcceptWatch::acceptAll() {
  const std::shared_ptr<bool> alive = alive_;  // a handler may end this watch
  for (;;) {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      const int error = errno;
      if (error == EINTR || error == ECONNABORTED) continue;
      if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
        starve(std::strerror(error));
      } else if (error != EAGAIN && error != EWOULDBLOCK && log_) {
        log_(name_ + ": accept: " + std::strerror(error));
      }
      return;
    }
    if (reserve_ && freeDescriptors() < reserve_) {
      ::close(fd);  // the peer is refused; its descriptor goes back to the reserve
      starve("fewer than " + std::to_string(reserve_) + " descriptors free");
      return;
    }
    if (resume_) {  // descriptors again: the retries end
      loop_.stopTimer(resume_);
      resume_ = 0;
      if (log_) log_(name_ + ": accepting connections again");
    }
    if (onAccept_) {
      onAccept_(fd);
    } else {
      ::close(fd);
    }
    if (!*alive) return;
  }
}

}  // namespace platform
