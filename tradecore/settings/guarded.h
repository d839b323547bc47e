// Property reads and writes of a member behind the object's mutex, as component members do them.
#pragma once

#include <mutex>

#include "platform/com/result.h"

namespace dravel {

template <class T, class U>
platform::com::HRESULT ReadGuarded(std::mutex& mutex, const T& field, U* out) {
  if (!out) return platform::com::E_POINTER;
  std::lock_guard lk(mutex);
  *out = field;
  return platform::com::S_OK;
}

template <class T, class U>
platform::com::HRESULT WriteGuarded(std::mutex& mutex, T& field, U&& value) {
  std::lock_guard lk(mutex);
  field = std::forward<U>(value);
  return platform::com::S_OK;
}

}  // namespace dravel
