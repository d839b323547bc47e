// A temporary file beside its target, created exclusively (a name nobody else holds, never through
// a symbolic link that someone planted there) and renamed over the target only when complete.
// An uncommitted temporary file is removed when the object goes away.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The process's umask, read without changing it (umask(2) would race with threads creating files).
mode_t ProcessUmask();
// Creates `folder` with mode 0700 (its missing parents with the usual mode); an existing folder is
// left as it is. False with *error when it cannot be made.
bool CreatePrivateFolder(const std::string& folder, std::string* error);

class TempFile {
 public:
  // Creates "<target>.<suffix>.XXXXXX" in the target's folder with `mode` (umask not applied).
  // nullopt with *error when it cannot be created.
  static std::optional<TempFile> CreateBeside(const std::string& target, mode_t mode,
                                              std::string_view suffix, std::string* error);
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Writes all of `data`; false (and the reason in *error) on a short write.
  bool Write(std::string_view data, std::string* error);
  // Flushes to disk, closes and renames over the target; false (and the real cause in *error)
  // when any step fails, and then the temporary file is gone and the target untouched.
  bool Commit(std::string* error);
  // The same, but a target that exists (made meanwhile by another process) is kept and counts as
  // success; the temporary file is then simply removed.
  bool CommitUnlessExists(std::string* error);

 private:
  TempFile(std::string target, std::string path, int fd)
      : target_(std::move(target)), path_(std::move(path)), fd_(fd) {}
  void Discard();
  bool Finish(bool replace, std::string* error);

  std::string target_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace platform
