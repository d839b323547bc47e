// Interlocked 32-bit counts on mapped memory shared between processes: the value at `at` must be
// 4-byte aligned (lock-free atomics work across processes on the same mapping).
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>

namespace platform::shm {

inline std::atomic_ref<std::int32_t> interlockedRef(void* at) {
  assert(reinterpret_cast<std::uintptr_t>(at) % alignof(std::int32_t) == 0);
  static_assert(std::atomic_ref<std::int32_t>::is_always_lock_free);
  return std::atomic_ref<std::int32_t>(*static_cast<std::int32_t*>(at));
}

// Adds `delta` and returns the new value.
inline std::int32_t interlockedAdd(void* at, std::int32_t delta) {
  std::int32_t old = interlockedRef(at).fetch_add(delta);  // wraps like the atomic itself
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(old) + static_cast<std::uint32_t>(delta));
}
inline std::int32_t interlockedIncrement(void* at) {
  return interlockedAdd(at, 1);
}
inline std::int32_t interlockedDecrement(void* at) {
  return interlockedAdd(at, -1);
}
inline std::int32_t interlockedLoad(void* at) {
  return interlockedRef(at).load();
}
inline void interlockedStore(void* at, std::int32_t value) {
  interlockedRef(at).store(value);
}

}  // namespace platform::shm
