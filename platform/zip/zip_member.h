// Reads one member of a ZIP archive held in memory (as a server reply arrives), without touching
// the disk. The member's CRC is checked, and a member that unpacks to more than `maxSize` bytes is
// refused rather than filling memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::zip {

struct ZipMember {
  bool ok = false;
  std::string data;   // the unpacked member when ok
  std::string error;  // why not, when !ok
};

ZipMember ReadZipMember(std::string_view archive, const std::string& name,
                        std::size_t maxSize = std::size_t{64} << 20);

}  // namespace platform::zip
