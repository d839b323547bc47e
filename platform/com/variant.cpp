// Conversions and the readable form of variants.
#include "platform/com/variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace platform::com {

namespace {
// Reads the value as a double or an int64 (whichever it is); false when it is not numeric.
struct Number {
  // Says which of the two values below counts. An untouched Number is the integer 0, which is why
  // numberOf can return success for an empty variant or an empty string without writing to it.
  bool isInt = true;
  std::int64_t i = 0;
  double d = 0;
};

HRESULT numberOf(const Variant& v, Number* n) {
  switch (v.type()) {
    case VarType::kEmpty:
      return S_OK;
    case VarType::kBool:
      n->i = *v.get<bool>() ? -1 : 0;
      return S_OK;  // automation "true" is -1
    case VarType::kInt16:
      n->i = *v.get<std::int16_t>();
      return S_OK;
    case VarType::kInt32:
      n->i = *v.get<std::int32_t>();
      return S_OK;
    case VarType::kInt64:
      n->i = *v.get<std::int64_t>();
      return S_OK;
    case VarType::kFloat:
      n->isInt = false;
      n->d = *v.get<float>();
      return S_OK;
    case VarType::kDouble:
      n->isInt = false;
      n->d = *v.get<double>();
      return S_OK;
    case VarType::kDate:
      n->isInt = false;
      n->d = v.get<Date>()->days;
      return S_OK;
    // Text is tried as an integer first, so whole numbers keep all 64 bits instead of passing
    // through a double.
    case VarType::kString: {
      const std::string& s = v.get<ComString>()->str();
      if (s.empty()) return S_OK;
      const char* end = s.data() + s.size();
      auto r = std::from_chars(s.data(), end, n->i);
      // The whole text has to be used up: "12" ends here as an integer, while "12.5" stops at the
      // dot and goes on to the floating-point parse below.
      if (r.ec == std::errc() && r.ptr == end) return S_OK;
      // Digits beyond the int64 range, such as "9223372036854775808", are reported as overflow and
      // do not reach the floating-point parse.
      if (r.ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
      n->isInt = false;
      auto rd = std::from_chars(s.data(), end, n->d);
      // from_chars also accepts "inf" and "nan"; the isfinite test turns them into a type
      // mismatch. Leftover characters, as in "12abc", fail too.
      if (rd.ec == std::errc() && rd.ptr == end && std::isfinite(n->d)) return S_OK;
      return DISP_E_TYPEMISMATCH;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Shared by toInt32 and toInt64. *out is written only on success, so a caller's default survives a
// failed conversion.
template <class Int>
HRESULT toInteger(const Variant& v, Int* out) {
  Number n;
  if (HRESULT hr = numberOf(v, &n); failed(hr)) return hr;
  if (!n.isInt) {
    // Rounds half to even, as automation conversions do.
    if (!std::isfinite(n.d)) return DISP_E_OVERFLOW;
    // With the default rounding mode 2.5 becomes 2 and 3.5 becomes 4. The range is tested after
    // rounding, because rounding can push a value over the limit: for int32, 2147483647.5 becomes
    // 2147483648 and is refused.
    double r = std::nearbyint(n.d);
    // The upper limit is written as the negated minimum because the int64 maximum, 2^63 - 1, has
    // no exact double. 2^63 has one, so "not below 2^63" is an exact test where a comparison with
    // the maximum would let 2^63 through to an undefined cast.
    if (r < static_cast<double>(std::numeric_limits<Int>::min()) ||
        r >= -static_cast<double>(std::numeric_limits<Int>::min())) {
      return DISP_E_OVERFLOW;
    }
    *out = static_cast<Int>(r);
    return S_OK;
  }
  if (n.i < std::numeric_limits<Int>::min() || n.i > std::numeric_limits<Int>::max())
    return DISP_E_OVERFLOW;
  *out = static_cast<Int>(n.i);
  return S_OK;
}

// to_chars without a precision yields the fewest digits that read back as the same double. It
// writes no terminating zero, so r.ptr marks the end of the text.
std::string shortest(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}
}  // namespace

// The pointer is borrowed: the array belongs to the shared pointer inside the variant, so it must
// not be used after the last variant sharing it is gone.
const ByteArray* Variant::bytes() const {
  auto* p = std::get_if<std::shared_ptr<const ByteArray>>(&v_);
  return p ? p->get() : nullptr;
}

const VariantArray* Variant::array() const {
  auto* p = std::get_if<std::shared_ptr<const VariantArray>>(&v_);
  return p ? p->get() : nullptr;
}

HRESULT Variant::toBool(bool* out) const {
  // The words have to be tested before numberOf, which would refuse them as non-numeric. Only
  // these four spellings count; "TRUE" is a type mismatch, while "2" goes on below and reads as
  // true.
  if (auto* s = get<ComString>()) {
    if (s->str() == "True" || s->str() == "true") return *out = true, S_OK;
    if (s->str() == "False" || s->str() == "false") return *out = false, S_OK;
  }
  Number n;
  if (HRESULT hr = numberOf(*this, &n); failed(hr)) return hr;
  *out = n.isInt ? n.i != 0 : n.d != 0;
  return S_OK;
}

HRESULT Variant::toInt32(std::int32_t* out) const {
  return toInteger(*this, out);
}
HRESULT Variant::toInt64(std::int64_t* out) const {
  return toInteger(*this, out);
}

// Integers beyond 2^53 may lose their lowest digits here, as a double cannot hold all of them.
HRESULT Variant::toDouble(double* out) const {
  Number n;
  if (HRESULT hr = numberOf(*this, &n); failed(hr)) return hr;
  *out = n.isInt ? static_cast<double>(n.i) : n.d;
  return S_OK;
}

HRESULT Variant::toString(ComString* out) const {
  switch (type()) {
    case VarType::kEmpty:
      *out = ComString("");
      return S_OK;
    case VarType::kString:
      *out = *get<ComString>();
      return S_OK;
    case VarType::kBool:
      *out = ComString(*get<bool>() ? "True" : "False");
      return S_OK;
    case VarType::kFloat:
      *out = ComString(shortest(*get<float>()));
      return S_OK;
    case VarType::kDouble:
      *out = ComString(shortest(*get<double>()));
      return S_OK;
    case VarType::kDate:
      *out = ComString(shortest(get<Date>()->days));
      return S_OK;
    case VarType::kInt16:
    case VarType::kInt32:
    case VarType::kInt64: {
      std::int64_t i = 0;
      // The result needs no check: all three types fit in an int64, so this cannot fail.
      toInt64(&i);
      *out = ComString(std::to_string(i));
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

std::string Variant::describe() const {
  switch (type()) {
    case VarType::kEmpty:
      return "empty";
    case VarType::kBool:
      return *get<bool>() ? "true" : "false";
    case VarType::kString: {
      const ComString& s = *get<ComString>();
      return s.isNull() ? "null" : "\"" + s.str() + "\"";
    }
    case VarType::kDate:
      return "date " + shortest(get<Date>()->days);
    case VarType::kObject:
      return *get<ComPtr<IUnknown>>() ? "object" : "null object";
    case VarType::kBytes: {
      std::string s = "bytes[" + std::to_string(bytes()->size()) + "]";
      static const char hex[] = "0123456789abcdef";
      // At most 64 bytes are dumped, but the number in brackets is the full size. The bytes 0x0a
      // and 0xff give "bytes[2] 0a ff".
      for (std::size_t i = 0; i < bytes()->size() && i < 64; ++i) {
        s += ' ';
        s += hex[(*bytes())[i] >> 4];
        s += hex[(*bytes())[i] & 15];
      }
      return s;
    }
    case VarType::kArray: {
      std::string s = "(";
      for (std::size_t i = 0; i < array()->size(); ++i)
        s += (i ? ", " : "") + (*array())[i].describe();
      return s + ")";
    }
    // The integer and floating-point types arrive here. toString succeeds for each of them, so its
    // result is not looked at.
    default: {
      ComString s;
      toString(&s);
      return s.str();
    }
  }
}

bool operator==(const Variant& a, const Variant& b) {
  // Values of different types are unequal even when the numbers agree: an int16 1 differs from an
  // int32 1.
  if (a.type() != b.type()) return false;
  // Byte arrays and variant arrays sit behind shared pointers, whose own comparison would test
  // addresses. Comparing the contents makes two separately built arrays equal.
  if (a.type() == VarType::kBytes) return *a.bytes() == *b.bytes();
  if (a.type() == VarType::kArray) return *a.array() == *b.array();
  return a.v_ == b.v_;
}

}  // namespace platform::com
