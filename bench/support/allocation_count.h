// Counts every heap allocation of a benchmark program: include it in exactly one source file of
// the program (it replaces the global operator new) and read AllocationCount() around the work.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace bench_support {
inline std::atomic<long long> gAllocations{0};
inline long long AllocationCount() {
  return gAllocations.load(std::memory_order_relaxed);
}
}  // namespace bench_support

// GCC cannot see that new and delete are replaced as a pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  bench_support::gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
