// MappedWindow: a few pages of a file mapped for writing, so that rewriting a record in place
// costs a memory copy instead of a system call.
//
// A file mapped this way can be cut short by another program; touching a mapped page past the new
// end would then kill the process (SIGBUS). A process-wide SIGBUS handler, installed with the first
// window, replaces such a page by anonymous memory and marks the window broken: the write is
// lost, Write() says so, and the caller writes through the file again. Faults outside the windows
// go on to the handler that was there before.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class MappedWindow {
 public:
  static constexpr int kMaxWindows = 1024;  // open at once in the process

  MappedWindow() = default;
  ~MappedWindow() { Unmap(); }
  MappedWindow(MappedWindow&& other) noexcept;
  MappedWindow& operator=(MappedWindow&& other) noexcept;
  MappedWindow(const MappedWindow&) = delete;
  MappedWindow& operator=(const MappedWindow&) = delete;

  // Maps the pages of `fd` that hold [offset, offset + size), which must lie inside the file.
  // False (nothing mapped) when the file cannot be mapped or every window is in use.
  bool Map(int fd, std::uint64_t offset, std::size_t size);
  void Unmap();
  bool Mapped() const { return base_ != nullptr; }
  // True when [offset, offset + size) lies in the window.
  bool Holds(std::uint64_t offset, std::size_t size) const {
    return base_ && offset >= first_ && offset + size <= first_ + length_;
  }
  // Copies into the file at `offset` (inside the window). False when the file was cut short
  // meanwhile: the bytes did not reach it and the window is unmapped.
  bool Write(std::uint64_t offset, const void* data, std::size_t size);

 private:
  char* base_ = nullptr;
  std::uint64_t first_ = 0;  // file offset of base_
  std::size_t length_ = 0;
  int slot_ = -1;
};

}  // namespace platform
