// Any bytes as a zipped server reply: the reader returns the member or a reason, never more than
// its size limit, and never reads outside the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/zip/zip_member.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view archive(reinterpret_cast<const char*>(data), size);
  auto member = platform::zip::ReadZipMember(archive, "abs.xx", 1 << 20);
  if (member.ok == !member.error.empty()) __builtin_trap();
  if (member.data.size() > (1u << 20)) __builtin_trap();
  return 0;
}
