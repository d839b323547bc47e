// The variant enumerator (see enum_variant.h).
#include "platform/com/enum_variant.h"

#include <algorithm>

namespace platform::com {
namespace {

// Walks a shared, constant list of variants with a cursor of its own. Clones share the list and
// copy only the cursor, so moving one leaves the others where they are. The cursor never passes
// the list's end, which keeps the subtraction in Skip from wrapping below zero.
class VariantEnum final : public Object<IEnumVariant> {
 public:
  VariantEnum(std::shared_ptr<const std::vector<Variant>> items, std::size_t pos)
      : items_(std::move(items)), pos_(pos) {}

  HRESULT Next(std::uint32_t count, Variant* out, std::uint32_t* fetched) override {
    if (!out && count) return E_POINTER;
    std::uint32_t n = 0;
    for (; n < count && pos_ < items_->size(); ++n) out[n] = (*items_)[pos_++];
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(std::uint32_t count) override {
    // With 2 items left, Skip(5) moves 2 and returns S_FALSE, while Skip(2) returns S_OK.
    std::size_t left = items_->size() - pos_;
    pos_ += std::min<std::size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumVariant** out) override {
    if (!out) return E_POINTER;
    *out = make<VariantEnum>(items_, pos_).detach();
    return S_OK;
  }

 private:
  std::shared_ptr<const std::vector<Variant>> items_;
  std::size_t pos_;
};

}  // namespace

ComPtr<IEnumVariant> makeVariantEnum(std::vector<Variant> items) {
  return make<VariantEnum>(std::make_shared<const std::vector<Variant>>(std::move(items)), 0);
}

}  // namespace platform::com
