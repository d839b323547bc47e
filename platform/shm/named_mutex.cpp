// Named mutexes: one state per name and process (threads wait on a condition), one byte lock on
// the named object between processes.
#include "platform/shm/named_mutex.h"

#include <fcntl.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/shm/shared_object.h"

namespace platform::shm {

// Locks in two stages, because the byte lock belongs to the open file and so cannot keep apart
// threads that share one descriptor. Handles of one name in a process share one State, found
// through the table. A thread first claims `owner` under `m`, waiting on `cv`, and then takes the
// byte lock with `m` released; the last unlock gives both back.
struct NamedMutex::State {
  SharedObject object;
  std::mutex m;
  std::condition_variable cv;
  std::thread::id owner;  // the thread holding, or taking, the mutex
  // Zero while `owner` is set means that the owner is still waiting for the byte lock.
  int depth = 0;
};

namespace {
using namespace std::chrono_literals;

std::mutex tableMutex;
// Weak entries, so that the last handle to close destroys the State and with it the shared object.
std::map<std::string, std::weak_ptr<NamedMutex::State>> table;

// Takes the byte lock between processes; polls when the wait is bounded (byte locks have no
// timed wait), with pauses growing to 20 ms.
bool lockBetweenProcesses(int fd, std::chrono::steady_clock::time_point deadline, bool forever) {
  if (forever) return lockByte(fd, SharedObject::kUserByte, F_WRLCK, true);
  auto pause = std::chrono::steady_clock::duration(1ms);
  for (;;) {
    // Tried before the deadline is looked at, so a deadline already past, as from tryLock, still
    // gets one attempt.
    if (lockByte(fd, SharedObject::kUserByte, F_WRLCK, false)) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Pauses run 1, 2, 4, 8, 16, 20, 20 ms, and the last is cut to end at the deadline.
    std::this_thread::sleep_for(std::min(pause, deadline - now));
    pause = std::min<std::chrono::steady_clock::duration>(pause * 2, 20ms);
  }
}
}  // namespace

NamedMutex::NamedMutex() = default;

NamedMutex::~NamedMutex() {
  close();
}

bool NamedMutex::open(const std::string& name, std::string* error) {
  close();
  std::lock_guard lk(tableMutex);
  std::erase_if(table, [](const auto& entry) { return entry.second.expired(); });
  if (auto found = table.find(name); found != table.end()) {
    state_ = found->second.lock();
    return true;
  }
  auto state = std::make_shared<State>();
  // Runs under tableMutex so that two threads cannot make two States for one name. The size is 0
  // because only the locks are used, and a failure leaves no table entry.
  if (!state->object.open(name, ".mutex", 0, error)) return false;
  table[name] = state;
  state_ = std::move(state);
  return true;
}

void NamedMutex::close() {
  assert(!state_ || !heldByThisThread());
  state_.reset();
}

bool NamedMutex::lock() {
  return lockUntil({}, true);
}

bool NamedMutex::tryLock() {
  return lockUntil(std::chrono::steady_clock::now(), false);
}

bool NamedMutex::lockFor(std::chrono::milliseconds timeout) {
  return lockUntil(std::chrono::steady_clock::now() + timeout, false);
}

bool NamedMutex::lockUntil(std::chrono::steady_clock::time_point deadline, bool forever) {
  if (!state_) return false;
  State& s = *state_;
  auto self = std::this_thread::get_id();
  std::unique_lock lk(s.m);
  if (s.owner == self) {
    ++s.depth;
    return true;
  }
  auto isFree = [&] { return s.owner == std::thread::id(); };
  if (forever) {
    s.cv.wait(lk, isFree);
  } else if (!s.cv.wait_until(lk, deadline, isFree)) {
    return false;
  }
  s.owner = self;  // the other threads of this process wait on the condition meanwhile
  // Waiting with `m` held would block the other threads on it and keep them from timing out.
  lk.unlock();
  bool got = lockBetweenProcesses(s.object.fd(), deadline, forever);
  lk.lock();
  if (!got) {
    s.owner = {};
    lk.unlock();
    s.cv.notify_one();
    return false;
  }
  s.depth = 1;
  return true;
}

void NamedMutex::unlock() {
  if (!state_) return;
  State& s = *state_;
  std::unique_lock lk(s.m);
  assert(s.owner == std::this_thread::get_id() && s.depth > 0);
  if (s.owner != std::this_thread::get_id() || s.depth == 0) return;
  if (--s.depth > 0) return;
  // Must come before `m` is released: a thread claiming the State earlier would share this
  // descriptor, and this unlock would drop its byte lock too.
  lockByte(s.object.fd(), SharedObject::kUserByte, F_UNLCK, false);
  s.owner = {};
  lk.unlock();
  s.cv.notify_one();
}

bool NamedMutex::heldByThisThread() const {
  if (!state_) return false;
  std::lock_guard lk(state_->m);
  return state_->owner == std::this_thread::get_id() && state_->depth > 0;
}

}  // namespace platform::shm
