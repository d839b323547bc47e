// The open/close protocol of named shared objects (see shared_object.h).
#include "platform/shm/shared_object.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ipc/run_dir.h"

namespace platform::shm {

namespace {
constexpr off_t kGuardByte = 0;
constexpr off_t kUsersByte = 1;

std::string systemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}
}  // namespace

bool isValidName(const std::string& name) {
  return ipc::isValidEndpointName(name);
}

bool lockByte(int fd, off_t byte, short type, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool SharedObject::open(const std::string& name, const char* suffix, std::size_t size,
                        std::string* error) {
  close();
  if (!isValidName(name)) {
    *error = "invalid shared memory name \"" + name + "\"";
    return false;
  }
  // Any user may create any name in the system's shared memory, so another one can take ours in
  // advance. Ours then lives as a file in the private run folder, which nobody else can enter;
  // once such a file exists every process of ours uses it, so they all meet in one place.
  const std::string shmName = "/qavix-" + std::to_string(::geteuid()) + "-" + name + suffix;
  std::string folderError;
  const std::string folder = ipc::runDirectory(&folderError);
  const std::string fileName = folder.empty() ? std::string() : folder + "/shm-" + name + suffix;
  struct stat st {};
  inFolder_ = !fileName.empty() && ::lstat(fileName.c_str(), &st) == 0;
  for (;;) {
    path_ = inFolder_ ? fileName : shmName;
    int fd = inFolder_ ? ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)
                       : ::shm_open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      *error = systemError("cannot open shared memory " + path_);
      return false;
    }
    if (::fstat(fd, &st) != 0) {
      *error = systemError("cannot read the owner of shared memory " + path_);
      ::close(fd);
      return false;
    }
    if (st.st_uid != ::geteuid() && !inFolder_) {
      ::close(fd);
      if (fileName.empty()) {
        *error = "shared memory " + path_ + " was created by another user (uid " +
                 std::to_string(st.st_uid) + ") and the run folder is not usable: " + folderError;
        return false;
      }
      inFolder_ = true;  // taken by another user: ours goes to the run folder
      continue;
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
      *error = "shared memory " + path_ + " belongs to another user or is open to others";
      ::close(fd);
      return false;
    }
    if (!lockByte(fd, kGuardByte, F_WRLCK, true)) {
      *error = systemError("cannot lock shared memory " + path_);
      ::close(fd);
      return false;
    }
    // The last user may have removed the name between our open and our guard: start over.
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    bool first = lockByte(fd, kUsersByte, F_WRLCK, false);
    bool ok = true;
    if (first) {
      // Nobody uses it: whatever is there was left by users that have gone. Zero-fill it.
      ok = ::ftruncate(fd, 0) == 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
      if (!ok) *error = systemError("cannot size shared memory " + path_);
    } else if (static_cast<std::size_t>(st.st_size) < size) {
      *error = "shared memory " + path_ + " is in use with a smaller size";
      ok = false;
    }
    // Converts the write lock of a first user; no conflict is possible under the guard.
    ok = ok && lockByte(fd, kUsersByte, F_RDLCK, false);
    lockByte(fd, kGuardByte, F_UNLCK, false);
    if (!ok) {
      ::close(fd);
      return false;
    }
    fd_ = fd;
    createdNew_ = first;
    return true;
  }
}

void SharedObject::close() {
  if (fd_ < 0) return;
  lockByte(fd_, kGuardByte, F_WRLCK, true);
  lockByte(fd_, kUsersByte, F_UNLCK, false);
  if (lockByte(fd_, kUsersByte, F_WRLCK, false))
    inFolder_ ? ::unlink(path_.c_str()) : ::shm_unlink(path_.c_str());
  ::close(fd_);  // releases every lock of this open
  fd_ = -1;
  createdNew_ = false;
}

}  // namespace platform::shm
