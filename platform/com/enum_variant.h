// The standard enumerator of collections (the `_NewEnum` member, dispatch id -4): hands out
// copies of variants in order. Next fills up to `count` variants and returns S_FALSE when fewer
// were left; Skip moves on (S_FALSE past the end); Clone starts a new enumerator at the same
// position over the same items.
#pragma once

#include <memory>
#include <vector>

#include "platform/com/variant.h"

namespace platform::com {

struct IEnumVariant : IUnknown {
  static constexpr Guid kIid = guid("{00020404-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  virtual HRESULT Next(std::uint32_t count, Variant* out, std::uint32_t* fetched) = 0;
  virtual HRESULT Skip(std::uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumVariant** out) = 0;
};

// An enumerator over `items` (shared, never changed afterwards).
ComPtr<IEnumVariant> makeVariantEnum(std::vector<Variant> items);

}  // namespace platform::com
