// Encoding and bounds-checked decoding of call values (layout in wire.h).
#include "platform/com/wire.h"

#include <bit>
#include <cstring>

namespace platform::com::wire {

namespace {
// The outermost value is depth 0, so a number inside eight arrays still passes and one inside nine
// is refused. Writer and Reader share the limit, which also bounds their recursion.
constexpr int kMaxDepth = 8;

// Copies the bit pattern; a plain cast would convert the value, turning 1.5f into 1 instead of
// 0x3FC00000.
template <class T, class U>
T bitsTo(U u) {
  static_assert(sizeof(T) == sizeof(U));
  T t;
  std::memcpy(&t, &u, sizeof t);
  return t;
}
}  // namespace

void Writer::str(std::string_view s) {
  u32(static_cast<std::uint32_t>(s.size()));
  out_.append(s);
}

void Writer::guid(const Guid& g) {
  u32(g.data1);
  u16(g.data2);
  u16(g.data3);
  for (auto b : g.data4) u8(b);
}

namespace {
// `x` in its `Bytes` lowest bytes, least significant first, at head[n].
template <std::size_t Bytes>
void put(char* head, std::size_t& n, std::uint64_t x) {
  // Copying the first bytes of x yields its lowest ones only on a little-endian machine; the other
  // branch extracts them by shifting. Either way put<4> of 0x01020304 stores 04 03 02 01. The
  // caller must leave room in head: the largest use here is a tag plus eight bytes.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(head + n, &x, Bytes);
  } else {
    for (std::size_t i = 0; i < Bytes; ++i) head[n + i] = static_cast<char>((x >> (8 * i)) & 0xff);
  }
  n += Bytes;
}
}  // namespace

// A failure inside an array leaves its tag, count and earlier elements in the output, so after a
// failed result the buffer does not hold a complete value.
HRESULT Writer::variant(const Variant& v, int depth) {
  if (depth > kMaxDepth) return DISP_E_TYPEMISMATCH;
  if (v.type() == VarType::kObject) return DISP_E_TYPEMISMATCH;
  // The tag and the fixed-size part are put together first and appended in one go, then the
  // bytes of a text: arguments are encoded per event.
  char head[16];
  std::size_t n = 0;
  std::string_view text;
  put<1>(head, n, static_cast<std::uint8_t>(v.type()));
  switch (v.type()) {
    case VarType::kEmpty:
      break;
    case VarType::kBool:
      put<1>(head, n, *v.get<bool>() ? 1 : 0);
      break;
    case VarType::kInt16:
      put<2>(head, n, static_cast<std::uint16_t>(*v.get<std::int16_t>()));
      break;
    case VarType::kInt32:
      put<4>(head, n, static_cast<std::uint32_t>(*v.get<std::int32_t>()));
      break;
    case VarType::kInt64:
      put<8>(head, n, static_cast<std::uint64_t>(*v.get<std::int64_t>()));
      break;
    case VarType::kFloat:
      put<4>(head, n, bitsTo<std::uint32_t>(*v.get<float>()));
      break;
    case VarType::kDouble:
      put<8>(head, n, bitsTo<std::uint64_t>(*v.get<double>()));
      break;
    case VarType::kDate:
      put<8>(head, n, bitsTo<std::uint64_t>(v.get<Date>()->days));
      break;
    case VarType::kString: {
      const ComString& s = *v.get<ComString>();
      text = s.str();
      put<1>(head, n, s.isNull() ? 1 : 0);
      put<4>(head, n, static_cast<std::uint32_t>(text.size()));
      break;
    }
    case VarType::kBytes: {
      const ByteArray& b = *v.bytes();
      text = std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
      put<4>(head, n, static_cast<std::uint32_t>(text.size()));
      break;
    }
    case VarType::kArray: {
      put<4>(head, n, static_cast<std::uint32_t>(v.array()->size()));
      // The array header must go out before the recursive calls append their elements. An array of
      // true and false becomes 0B, 02 00 00 00, 01 01, 01 00. The case returns directly, as
      // falling through would append head a second time.
      out_.append(head, n);
      for (const auto& item : *v.array()) {
        if (HRESULT hr = variant(item, depth + 1); failed(hr)) return hr;
      }
      return S_OK;
    }
    case VarType::kObject:
      break;
  }
  out_.append(head, n);
  out_.append(text);
  return S_OK;
}

bool Reader::le(std::uint64_t* v, int bytes) {
  // The argument's value is irrelevant; its type selects how many bytes the member fixed() reads.
  // The result is zero-extended, and *v stays unchanged on failure.
  auto read = [&](auto word) {
    if (!fixed(&word)) return false;
    *v = word;
    return true;
  };
  switch (bytes) {
    case 1:
      return read(std::uint8_t{});
    case 2:
      return read(std::uint16_t{});
    case 4:
      return read(std::uint32_t{});
    case 8:
      return read(std::uint64_t{});
    default:
      return ok_ = false;
  }
}

bool Reader::str(std::string* s) {
  std::string_view view;
  if (!str(&view)) return false;
  s->assign(view);
  return true;
}

bool Reader::str(std::string_view* s) {
  std::uint32_t n;
  if (!u32(&n)) return false;
  // Comparing with the bytes left, rather than adding n to pos_, cannot overflow, because pos_
  // never passes the end.
  if (data_.size() - pos_ < n) return ok_ = false;
  *s = data_.substr(pos_, n);
  pos_ += n;
  return true;
}

bool Reader::guid(Guid* g) {
  if (!u32(&g->data1) || !u16(&g->data2) || !u16(&g->data3)) return false;
  for (auto& b : g->data4) {
    if (!u8(&b)) return false;
  }
  return true;
}

bool Reader::variant(Variant* v, int depth) {
  std::uint8_t tag;
  // Too deep a nesting also clears ok_, so the enclosing arrays fail as well.
  if (depth > kMaxDepth || !u8(&tag)) return ok_ = false;
  // Assigns *v only once all the bytes were read; make turns the raw bits into the typed value,
  // such as 0xFFFF into -1 for a 16-bit integer.
  auto fixed = [&](int bytes, auto make) {
    std::uint64_t n = 0;
    if (!le(&n, bytes)) return false;
    *v = make(n);
    return true;
  };
  switch (static_cast<VarType>(tag)) {
    case VarType::kEmpty:
      *v = Variant();
      return true;
    case VarType::kBool: {
      std::uint8_t b;
      if (!u8(&b) || b > 1) return ok_ = false;
      *v = Variant(b == 1);
      return true;
    }
    case VarType::kInt16:
      return fixed(2, [](std::uint64_t x) { return Variant(static_cast<std::int16_t>(x)); });
    case VarType::kInt32:
      return fixed(4, [](std::uint64_t x) { return Variant(static_cast<std::int32_t>(x)); });
    case VarType::kInt64:
      return fixed(8, [](std::uint64_t x) { return Variant(static_cast<std::int64_t>(x)); });
    case VarType::kFloat:
      return fixed(
          4, [](std::uint64_t x) { return Variant(bitsTo<float>(static_cast<std::uint32_t>(x))); });
    case VarType::kDouble:
      return fixed(8, [](std::uint64_t x) { return Variant(bitsTo<double>(x)); });
    case VarType::kDate:
      return fixed(8, [](std::uint64_t x) { return Variant(Date{bitsTo<double>(x)}); });
    case VarType::kString: {
      std::uint8_t null;
      std::string_view s;
      if (!u8(&null) || null > 1 || !str(&s)) return ok_ = false;
      // A null string must have length 0, so null and empty remain distinct and null has one
      // encoding.
      if (null && !s.empty()) return ok_ = false;
      *v = null ? Variant(ComString()) : Variant(ComString(s));
      return true;
    }
    case VarType::kBytes: {
      std::string_view s;
      if (!str(&s)) return false;
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
      *v = Variant(ByteArray(bytes, bytes + s.size()));
      return true;
    }
    case VarType::kArray: {
      std::uint32_t count;
      if (!u32(&count)) return false;
      // Every element takes at least one byte, and so does every element of the enclosing arrays
      // still to come: a count beyond what the rest of the input can hold is malformed, so nested
      // arrays never allocate more elements than there are bytes.
      const std::size_t rest = data_.size() - pos_;
      // The first test keeps the subtraction from wrapping. With 5 bytes left and 2 outer elements
      // still to come, a count of 3 passes and 4 fails.
      if (promised_ > rest || count > rest - promised_) return ok_ = false;
      promised_ += count;
      VariantArray items(count);
      for (auto& item : items) {
        // Drops the element before reading it, since its own tag is about to be consumed.
        // Otherwise an array holding just one empty array would be refused: no bytes remain after
        // the inner count, yet one would still be promised.
        --promised_;
        if (!variant(&item, depth + 1)) return false;
      }
      *v = Variant(std::move(items));
      return true;
    }
    default:
      // Unknown tags end here, and so does the object tag, which Writer refuses to encode.
      return ok_ = false;
  }
}

}  // namespace platform::com::wire
