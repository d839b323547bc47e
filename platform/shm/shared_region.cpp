// Mapping a named shared object as a read-write region.
#include "platform/shm/shared_region.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>

namespace platform::shm {

// Opens the named object first and maps it second, closing the object again if the mapping fails,
// so data_ is set only while object_ is open.
bool SharedRegion::open(const std::string& name, std::size_t size, std::string* error) {
  close();
  if (size == 0) {
    *error = "shared memory \"" + name + "\" needs a size";
    return false;
  }
  if (!object_.open(name, "", size, error)) return false;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, object_.fd(), 0);
  if (p == MAP_FAILED) {
    *error = "cannot map shared memory " + object_.path() + ": " + std::strerror(errno);
    object_.close();
    return false;
  }
  data_ = static_cast<std::byte*>(p);
  size_ = size;
  return true;
}

void SharedRegion::close() {
  // Needs the mapped length, so size_ is cleared only afterwards.
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
  object_.close();
}

}  // namespace platform::shm
