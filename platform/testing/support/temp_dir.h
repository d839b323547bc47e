// A fresh temporary folder per test, removed afterwards, plus small file helpers for tests.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

class TempDir {
 public:
  // /tmp/qavix_<tag>_<pid>_<test name>, emptied if it exists.
  explicit TempDir(const std::string& tag);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path` (binary), creating parent folders; returns the path.
std::string WriteFile(const std::string& path, const std::string& content);
// The bytes of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace testing_support
