// A scratch folder for fuzz targets whose code under test takes a path. It lies in memory
// (/dev/shm) where there is one, so that the writes and syncs of every input cost no disk; one per
// process (fork mode runs several), emptied when made and removed when the process ends.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz_support {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& tag) {
    std::error_code ec;
    const std::filesystem::path memory = "/dev/shm";
    const auto base = std::filesystem::is_directory(memory, ec)
                          ? memory
                          : std::filesystem::temp_directory_path();
    path_ = base / ("qavix_" + tag + "_fuzz_" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_, ec);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace fuzz_support
