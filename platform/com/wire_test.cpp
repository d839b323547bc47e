// The variant decoder under hostile input: memory stays in proportion to the bytes received.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/com/variant.h"
#include "platform/com/wire.h"

namespace {
std::atomic<std::size_t> gAllocated{0};
}  // namespace

// Counts every allocation of this test program, so a test can see what a call allocated.
void* operator new(std::size_t n) {
  gAllocated += n;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace platform::com {

TEST(WireHostile, NestedArrayCountsAreCheckedAgainstTheBytesReallyThere) {
  // Eight levels of arrays, each announcing as many elements as bytes follow it, then filler:
  // each count alone fits the rest of the input, all of them together cannot.
  constexpr std::size_t kSize = 1 << 20;
  constexpr int kLevels = 8;
  std::string frame;
  for (int level = 0; level < kLevels; ++level) {
    frame.push_back(static_cast<char>(VarType::kArray));
    const std::uint32_t rest = static_cast<std::uint32_t>(kSize - (level + 1) * 5);
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((rest >> (8 * i)) & 0xFF));
  }
  frame.resize(kSize, static_cast<char>(VarType::kEmpty));
  const std::size_t before = gAllocated;
  wire::Reader reader(frame);
  Variant v;
  EXPECT_FALSE(reader.variant(&v));
  const std::size_t allocated = gAllocated - before;
  // One level's worth of elements at most; announcing alone allocated one per level before.
  EXPECT_LE(allocated, 2 * kSize * sizeof(Variant)) << allocated;
}

}  // namespace platform::com
