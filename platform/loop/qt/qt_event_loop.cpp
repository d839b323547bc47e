/*
 * Runs posted tasks, timers and fd handlers from Qt's event dispatch. post() and quit() record
 * their request and send a wake event to the receiver, whose onWake() drains the task queue and
 * then lets one pending quit end the innermost run(). Timers sit in a TimerQueue, with a single
 * QTimer re-armed whenever that queue changes. Socket notifiers lead to onFd(), which polls the
 * descriptor before calling its handler. Work done inside Qt's dispatch is added to handled_, so
 * pump() can count it by comparing values.
 */
#include "platform/loop/qt/qt_event_loop.h"

#include <poll.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QSocketNotifier>
#include <cassert>

namespace platform {

namespace {
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// What the fd reports now; a notifier only says "readable" or "writable", poll adds hang-up/error.
unsigned currentEvents(int fd) {
  // POLLRDHUP has to be requested, while hang-up, error and invalid-fd bits come unasked; the zero
  // timeout keeps poll from blocking the loop.
  pollfd p{fd, POLLIN | POLLOUT | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return 0;
  unsigned events = 0;
  if (p.revents & POLLIN) events |= EventLoop::kReadable;
  if (p.revents & POLLOUT) events |= EventLoop::kWritable;
  if (p.revents & (POLLHUP | POLLRDHUP)) events |= EventLoop::kHangup;
  if (p.revents & (POLLERR | POLLNVAL)) events |= EventLoop::kError;
  return events;
}
}  // namespace

// Receives the wake events posted from any thread.
class QtEventLoop::Receiver final : public QObject {
 public:
  explicit Receiver(QtEventLoop& loop) : loop_(loop) {}
  bool event(QEvent* e) override {
    if (e->type() != kWakeEvent) return QObject::event(e);
    loop_.onWake();
    return true;
  }

 private:
  QtEventLoop& loop_;
};

QtEventLoop::QtEventLoop(const Clock& clock)
    : EventLoop(clock), receiver_(std::make_unique<Receiver>(*this)) {
  assert(QCoreApplication::instance() && "QtEventLoop needs a QCoreApplication");
  qtTimer_.setSingleShot(true);
  qtTimer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&qtTimer_, &QTimer::timeout, [this] { handled_ += fireTimers(); });
}

QtEventLoop::~QtEventLoop() {
  qtTimer_.stop();
  watches_.clear();
}

void QtEventLoop::wake() {
  // Called with mutex_ held; one wake event in flight is enough for any number of tasks.
  if (wakePending_) return;
  wakePending_ = true;
  QCoreApplication::postEvent(receiver_.get(), new QEvent(kWakeEvent));
}

void QtEventLoop::post(Task task) {
  // Push before wake(): if a wake is already pending, its onWake() has yet to drain the queue and
  // will find this task.
  posted_.push(std::move(task));
  std::lock_guard lock(mutex_);
  wake();
}

void QtEventLoop::quit() {
  std::lock_guard lock(mutex_);
  ++quitPending_;
  wake();
}

void QtEventLoop::onWake() {
  {
    std::lock_guard lock(mutex_);
    // Cleared before the tasks run, so a post() or nested run() inside a task gets a fresh wake
    // event.
    wakePending_ = false;
  }
  handled_ += posted_.runAvailable();
  endInnermostIfQuit();
}

void QtEventLoop::endInnermostIfQuit() {
  std::lock_guard lock(mutex_);
  // A quit with no run() active stays counted, and the next run() consumes it and returns at once.
  if (quitPending_ > 0 && !running_.empty()) {
    --quitPending_;
    running_.back()->exit();
  }
}

int QtEventLoop::fireTimers() {
  int fired = timers_.fireDue(now());
  armTimer();
  return fired;
}

void QtEventLoop::armTimer() {
  auto due = timers_.nextDue();
  // A manual clock does not follow real time, so a QTimer would fire at meaningless moments;
  // pump() fires those timers.
  if (!due || !clock().advancesByItself()) {
    qtTimer_.stop();
    return;
  }
  // Rounded up, so 2.4 ms left waits 3 ms; rounding down would wake Qt before the timer is due and
  // find nothing to fire.
  auto left = std::chrono::ceil<Duration>(*due - now());
  if (left < Duration::zero()) left = Duration::zero();
  qtTimer_.start(left);
}

EventLoop::TimerId QtEventLoop::startTimer(Duration interval, bool periodic, Task task) {
  TimerId id = timers_.start(now(), interval, periodic, std::move(task));
  armTimer();
  return id;
}

bool QtEventLoop::stopTimer(TimerId id) {
  bool stopped = timers_.stop(id);
  armTimer();
  return stopped;
}

EventLoop::WatchId QtEventLoop::watchFd(int fd, unsigned events, FdHandler handler) {
  WatchId id = nextWatch_++;
  Watch w{fd, std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read),
          std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write),
          std::make_shared<FdHandler>(std::move(handler))};
  QObject::connect(w.read.get(), &QSocketNotifier::activated, [this, id] { onFd(id); });
  QObject::connect(w.write.get(), &QSocketNotifier::activated, [this, id] { onFd(id); });
  watches_.emplace(id, std::move(w));
  // Qt creates notifiers enabled; this switches off the unwanted one, since an idle socket is
  // usually writable and would fire constantly.
  updateWatch(id, events);
  return id;
}

void QtEventLoop::updateWatch(WatchId id, unsigned events) {
  auto it = watches_.find(id);
  if (it == watches_.end()) return;
  it->second.read->setEnabled(events & kReadable);
  it->second.write->setEnabled(events & kWritable);
}

void QtEventLoop::unwatchFd(WatchId id) {
  auto it = watches_.find(id);
  if (it == watches_.end()) return;
  // The notifier may be the one whose signal is running now: disable it and delete it later.
  for (auto* n : {it->second.read.release(), it->second.write.release()}) {
    n->setEnabled(false);
    n->deleteLater();
  }
  watches_.erase(it);
}

void QtEventLoop::onFd(WatchId id) {
  auto it = watches_.find(id);
  if (it == watches_.end()) return;
  // Hang-up and error pass while either direction is enabled. A read-only watch on a closed peer
  // thus gets readable and hang-up, but not writable.
  unsigned wanted = (it->second.read->isEnabled() ? kReadable | kHangup | kError : 0) |
                    (it->second.write->isEnabled() ? kWritable | kHangup | kError : 0);
  unsigned events = currentEvents(it->second.fd) & wanted;
  if (!events) return;  // already consumed by an earlier handler
  // This copy keeps the handler alive if it unwatches itself while running.
  std::shared_ptr<FdHandler> handler = it->second.handler;
  (*handler)(events);
  ++handled_;
}

int QtEventLoop::pump(Duration timeout) {
  int before = handled_;
  int handled = posted_.runAvailable() + fireTimers();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  handled += handled_ - before;
  if (handled == 0 && timeout > Duration::zero()) {
    Duration wait = timeout;
    if (auto due = timers_.nextDue(); due && clock().advancesByItself()) {
      // Sleep no longer than the next timer: a 50 ms timeout with a timer due in 12 ms waits 12
      // ms.
      wait = std::min(wait, std::max(Duration::zero(), std::chrono::ceil<Duration>(*due - now())));
    }
    // Connected to nothing; its expiry is merely an event that ends the blocking processEvents()
    // below.
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    limit.start(wait);
    before = handled_;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    handled += handled_ - before;
  }
  handled += posted_.runAvailable() + fireTimers();
  endInnermostIfQuit();
  return handled;
}

void QtEventLoop::run() {
  {
    std::lock_guard lock(mutex_);
    if (quitPending_ > 0) {
      --quitPending_;
      return;
    }
  }
  QEventLoop loop;
  running_.push_back(&loop);
  loop.exec(QEventLoop::AllEvents);
  running_.pop_back();
  // A quit meant for an outer run() may already be waiting.
  std::lock_guard lock(mutex_);
  // The wake makes onWake() run in the outer loop, where it ends that run().
  if (quitPending_ > 0 && !running_.empty()) wake();
}

}  // namespace platform
