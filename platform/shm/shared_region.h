// A named shared-memory region of the current user, mapped read-write into this process. A new
// region, and one whose last user has gone (also by a crash), is zero-filled; a region in use by
// other processes is mapped as found, so what they wrote survives. The name is removed when the
// last user closes it.
//
//   SharedRegion r;
//   if (!r.open("FB283FD4-2ABA-4930-8224-F29E6B4A8ABE", 10472, &error)) ...
//   std::byte* p = r.data();
#pragma once

#include <cstddef>
#include <string>

#include "platform/shm/shared_object.h"

namespace platform::shm {

class SharedRegion {
 public:
  SharedRegion() = default;
  ~SharedRegion() { close(); }
  SharedRegion(const SharedRegion&) = delete;
  SharedRegion& operator=(const SharedRegion&) = delete;

  bool open(const std::string& name, std::size_t size, std::string* error);
  void close();

  bool isOpen() const { return data_ != nullptr; }
  std::byte* data() const { return data_; }
  std::size_t size() const { return size_; }
  // True when this open found no other user and zero-filled the region.
  bool createdNew() const { return object_.createdNew(); }

 private:
  SharedObject object_;
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform::shm
