// A named mutex shared by the processes of one user: recursive per thread, with a try-lock and a
// bounded wait. Its lock is a byte lock on a named shared object (see shared_object.h), so the
// kernel releases it when the holding process dies: a killed process never leaves it locked.
// Opening the same name twice in one process gives the same mutex, as between processes.
//
//   NamedMutex m;
//   if (!m.open("540A40EE-B9F2-44AF-AF3B-312DBC27E166", &error)) ...
//   if (m.lockFor(std::chrono::seconds(5))) { ...; m.unlock(); }
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace platform::shm {

class NamedMutex {
 public:
  NamedMutex();
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  bool open(const std::string& name, std::string* error);
  // Drops this handle; the calling thread must not hold the mutex through it.
  void close();
  bool isOpen() const { return state_ != nullptr; }

  // Waits as long as it takes. False only on a system error.
  bool lock();
  // Takes the mutex when no other thread or process holds it, without waiting.
  bool tryLock();
  // Waits at most `timeout` for other threads and processes to let go.
  bool lockFor(std::chrono::milliseconds timeout);
  // Undoes one lock of the calling thread.
  void unlock();
  bool heldByThisThread() const;

  struct State;

 private:
  bool lockUntil(std::chrono::steady_clock::time_point deadline, bool forever);

  std::shared_ptr<State> state_;
};

// Holds a NamedMutex for a scope; locked() tells whether it was taken.
class NamedMutexLock {
 public:
  explicit NamedMutexLock(NamedMutex& m) : m_(m) { locked_ = m_.lock(); }
  ~NamedMutexLock() {
    if (locked_) m_.unlock();
  }
  NamedMutexLock(const NamedMutexLock&) = delete;
  NamedMutexLock& operator=(const NamedMutexLock&) = delete;
  bool locked() const { return locked_; }

 private:
  NamedMutex& m_;
  bool locked_;
};

}  // namespace platform::shm
