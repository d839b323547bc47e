// Small helpers of the trading API's dispatch members: setting a result, and an object result.
#pragma once

#include "platform/com/dispatch.h"

namespace kestrix {

inline platform::com::HRESULT Answer(platform::com::Variant* result, platform::com::Variant value) {
  if (result) *result = std::move(value);
  return platform::com::S_OK;
}

// The object as a result; empty (nothing) for a null one.
inline platform::com::Variant ObjectResult(const platform::com::ComPtr<platform::com::IDispatch>& item) {
  using platform::com::ComPtr;
  using platform::com::IUnknown;
  return item ? platform::com::Variant(ComPtr<IUnknown>(static_cast<IUnknown*>(item.get()))) : platform::com::Variant();
}

}  // namespace kestrix
