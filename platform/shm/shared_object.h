// A named POSIX shared-memory object of the current user, with the open/close protocol that makes
// a region whose last user has gone (also by a crash) count as new, and removes the name when the
// last user closes it. The object is "/qavix-<uid>-<name><suffix>" with mode 0600.
//
// Byte-range locks on the object (open-file-description locks, released by the kernel when a
// process dies) carry the protocol:
//   byte 0  guard: held briefly while a user opens or closes the object
//   byte 1  users: every open holds a read lock; a write lock means "nobody else uses it"
//   byte 2  free for the user of the object (NamedMutex locks it)
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace platform::shm {

// True when `name` may name a region or mutex: 1 to 64 letters, digits, '.', '-', '_', '{', '}'.
bool isValidName(const std::string& name);

class SharedObject {
 public:
  static constexpr off_t kUserByte = 2;

  SharedObject() = default;
  ~SharedObject() { close(); }
  SharedObject(const SharedObject&) = delete;
  SharedObject& operator=(const SharedObject&) = delete;

  // Opens or creates the object with at least `size` bytes. When no other user holds it the
  // object is (re)made zero-filled with `size` bytes and createdNew() is true. A name that another
  // user created in advance is not used: the object is then the file "shm-<name><suffix>" of the
  // private run folder (as it is for every later open while that file exists). Fails when the
  // object is open to others or is smaller than `size` while in use.
  bool open(const std::string& name, const char* suffix, std::size_t size, std::string* error);
  void close();

  int fd() const { return fd_; }
  bool createdNew() const { return createdNew_; }
  // The shm_open name, "/qavix-...", or the path of the file in the run folder.
  const std::string& path() const { return path_; }
  bool inRunFolder() const { return inFolder_; }

 private:
  int fd_ = -1;
  bool createdNew_ = false;
  bool inFolder_ = false;
  std::string path_;
};

// Locks one byte of `fd` with an open-file-description lock: F_RDLCK, F_WRLCK or F_UNLCK.
// `wait` blocks until granted; otherwise returns false at once when another holder conflicts.
bool lockByte(int fd, off_t byte, short type, bool wait);

}  // namespace platform::shm
