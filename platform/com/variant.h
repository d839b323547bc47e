// The small variant that carries arguments and results of dispatch calls and events: empty,
// bool, 16/32/64-bit integers, float, double, date (days since 1899-12-30, time of day as the
// fraction), nullable string, object, byte array, and an array of variants.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/com/com_string.h"
#include "platform/com/unknown.h"

namespace platform::com {

struct Date {
  double days = 0;  // days since 1899-12-30 00:00, local time
  friend bool operator==(const Date&, const Date&) = default;
};

class Variant;
using ByteArray = std::vector<std::uint8_t>;
using VariantArray = std::vector<Variant>;

enum class VarType : std::uint8_t {
  kEmpty = 0,
  kBool = 1,
  kInt16 = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat = 5,
  kDouble = 6,
  kDate = 7,
  kString = 8,
  kObject = 9,
  kBytes = 10,
  kArray = 11,
};

class Variant {
 public:
  Variant() = default;
  Variant(bool v) : v_(v) {}
  Variant(std::int16_t v) : v_(v) {}
  Variant(std::int32_t v) : v_(v) {}
  Variant(std::int64_t v) : v_(v) {}
  Variant(float v) : v_(v) {}
  Variant(double v) : v_(v) {}
  Variant(Date v) : v_(v) {}
  Variant(ComString v) : v_(std::move(v)) {}
  Variant(const char* v) : v_(ComString(v)) {}
  Variant(std::string v) : v_(ComString(std::move(v))) {}
  Variant(ComPtr<IUnknown> v) : v_(std::move(v)) {}
  Variant(ByteArray v) : v_(std::make_shared<const ByteArray>(std::move(v))) {}
  Variant(VariantArray v) : v_(std::make_shared<const VariantArray>(std::move(v))) {}

  VarType type() const { return static_cast<VarType>(v_.index()); }
  bool isEmpty() const { return type() == VarType::kEmpty; }

  // Exact access: nullptr when the variant holds another type.
  template <class T>
  const T* get() const {
    return std::get_if<T>(&v_);
  }
  const ByteArray* bytes() const;
  const VariantArray* array() const;

  // Conversions that callers of dispatch members use to read arguments. They accept every
  // numeric type (and bool) whose value fits, and strings that hold a number in C form
  // ("12", "-1.5"); anything else fails with DISP_E_TYPEMISMATCH, a value out of range with
  // DISP_E_OVERFLOW. A null or empty variant reads as 0 / false / "".
  HRESULT toBool(bool* out) const;
  HRESULT toInt32(std::int32_t* out) const;
  HRESULT toInt64(std::int64_t* out) const;
  HRESULT toDouble(double* out) const;
  // Text form: numbers in their shortest round-trip form, booleans "True"/"False".
  HRESULT toString(ComString* out) const;
  // The object as interface I (QueryInterface); E_NOINTERFACE / DISP_E_TYPEMISMATCH otherwise.
  template <class I>
  HRESULT toObject(ComPtr<I>* out) const {
    const auto* obj = get<ComPtr<IUnknown>>();
    if (!obj || !*obj) return DISP_E_TYPEMISMATCH;
    HRESULT hr;
    *out = obj->template query<I>(&hr);
    return hr;
  }

  // Readable form for tools and traces: 12, 1.5, "text", null, true, bytes[3], object, (a, b).
  std::string describe() const;

  friend bool operator==(const Variant& a, const Variant& b);

 private:
  std::variant<std::monostate, bool, std::int16_t, std::int32_t, std::int64_t, float, double, Date,
               ComString, ComPtr<IUnknown>, std::shared_ptr<const ByteArray>,
               std::shared_ptr<const VariantArray>>
      v_;
};

}  // namespace platform::com
