// Any bytes as the shared login registry and document cache: every entry reads within its
// fields, and appending and removing keep the count within 0..16.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tradecore/receiver/client_list.h"

namespace {
// The region is the input followed by zeros. It is made once and zeroed again after each input
// (a fresh megabyte per input cost more than the code under test).
template <class List>
void Exercise(const std::uint8_t* data, std::size_t size) {
  static std::vector<std::byte> region(List::kRegionSize);
  std::memcpy(region.data(), data, std::min(size, region.size()));
  List list(region.data());
  int n = list.Count();
  if (n < 0 || n > dravel::kMaxClients) __builtin_trap();
  for (int i = 0; i < n; ++i) {
    auto entry = list.Get(i);
    list.Set(i, entry);
  }
  if (n > 0) list.Remove(size % n);
  auto entry = n > 0 ? list.Get(0) : decltype(list.Get(0)){};
  list.Append(entry);
  if (list.Count() < 0 || list.Count() > dravel::kMaxClients) __builtin_trap();
  std::memset(region.data(), 0, region.size());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Exercise<dravel::TLoginList>(data, size);
  if (size > 8) Exercise<dravel::TDocumentList>(data, size);
  return 0;
}
