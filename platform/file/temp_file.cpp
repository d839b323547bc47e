// Exclusive temporary files renamed into place (see temp_file.h).
#include "platform/file/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace platform {

namespace {
// Builds a file under a random name beside its target and gives it the target's name only once its
// content is on disk. CreateBeside opens the file, Write appends to it, and Commit or
// CommitUnlessExists ends it through Finish, after which the object can no longer be written to.
// An fd_ of -1 and an empty path_ mean that nothing is left to close or to remove; Discard relies
// on this from the destructor and from failed commits.
bool Fail(std::string* error, const std::string& what, int code) {
  if (error) *error = what + ": " + std::strerror(code);
  return false;
}
}  // namespace

mode_t ProcessUmask() {
  std::ifstream status("/proc/self/status");
  // The value is octal text after the six characters of "Umask:". Without such a line the common
  // 022 is assumed.
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

std::optional<TempFile> TempFile::CreateBeside(const std::string& target, mode_t mode,
                                               std::string_view suffix, std::string* error) {
  std::string path = target;
  path.append(".").append(suffix).append(".XXXXXX");
  // mkostemp opens with O_CREAT | O_EXCL: a name that exists, a link included, is never opened.
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) {
    Fail(error, "cannot create a temporary file beside " + target, errno);
    return std::nullopt;
  }
  // mkostemp creates the file with mode 0600, and fchmod, unlike open, ignores the umask.
  if (::fchmod(fd, mode) != 0) {
    // Saved first, because close and unlink may change errno.
    const int code = errno;
    ::close(fd);
    ::unlink(path.c_str());
    Fail(error, "cannot set the mode of " + path, code);
    return std::nullopt;
  }
  return TempFile(target, std::move(path), fd);
}

bool CreatePrivateFolder(const std::string& folder, std::string* error) {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
  // A trailing slash leaves an empty last part: "a/b/" must first become "a/b" before its parent
  // "a" is taken.
  const auto parent = (path.has_filename() ? path : path.parent_path()).parent_path();
  // A failure here is not reported by itself; the mkdir below then fails and gives the reason.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
    if (std::filesystem::is_directory(folder, ec)) return true;
    return Fail(error, "cannot create the folder " + folder, ENOTDIR);
  }
  return Fail(error, "cannot create the folder " + folder, errno);
}

TempFile::TempFile(TempFile&& other) noexcept
    : target_(std::move(other.target_)), path_(std::move(other.path_)), fd_(other.fd_) {
  other.fd_ = -1;
  // A moved-from string may still hold text, and the source's destructor would then unlink the
  // file now owned here.
  other.path_.clear();
}

TempFile::~TempFile() { Discard(); }

void TempFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

bool TempFile::Write(std::string_view data, std::string* error) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    // A signal arrived before anything was written, so the same data is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(error, "cannot write " + path_, n < 0 ? errno : ENOSPC);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool TempFile::Commit(std::string* error) { return Finish(true, error); }

bool TempFile::CommitUnlessExists(std::string* error) { return Finish(false, error); }

bool TempFile::Finish(bool replace, std::string* error) {
  int code = 0;
  std::string step;
  // Synced before the rename, so that the target's name does not come to stand for data not yet on
  // disk.
  if (::fsync(fd_) != 0) code = errno, step = "cannot write " + path_;
  if (::close(fd_) != 0 && code == 0) code = errno, step = "cannot write " + path_;
  fd_ = -1;
  if (code == 0 && replace && ::rename(path_.c_str(), target_.c_str()) != 0)
    code = errno, step = "cannot replace " + target_;
  // link never replaces an existing name, so the check and the creation are one step; EEXIST means
  // that another process was first.
  if (code == 0 && !replace && ::link(path_.c_str(), target_.c_str()) != 0 && errno != EEXIST)
    code = errno, step = "cannot create " + target_;
  // After a link the file has two names, and removing the temporary one leaves the target in
  // place.
  if (code != 0 || !replace) Discard();
  if (code != 0) return Fail(error, step, code);
  // The name is gone after the rename, so the destructor must not unlink it.
  path_.clear();
  return true;
}

}  // namespace platform
