// Binary form of the values that out-of-process calls carry inside IPC frames. All integers
// little-endian; a string is u32 length + UTF-8 bytes; a GUID is data1 u32, data2 u16, data3
// u16, data4 8 bytes. A variant is a u8 type tag (VarType) followed by:
//   empty: nothing; bool: u8 (0/1); int16/32/64: 2/4/8 bytes; float: 4 bytes IEEE; double and
//   date: 8 bytes IEEE; string: u8 null flag (1 = null) + string; bytes: u32 length + bytes;
//   array: u32 count + that many variants (nested at most 8 deep).
// Objects do not cross processes: encoding one fails with DISP_E_TYPEMISMATCH.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "platform/com/variant.h"

namespace platform::com::wire {

class Writer {
 public:
  Writer() = default;
  // Writes into `buffer` from its start, keeping its capacity: a caller that encodes often hands
  // the same buffer back (release()) so that encoding does not allocate.
  explicit Writer(std::string buffer) : out_(std::move(buffer)) { out_.clear(); }
  void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u16(std::uint16_t v) { le(v, 2); }
  void u32(std::uint32_t v) { le(v, 4); }
  void u64(std::uint64_t v) { le(v, 8); }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  // Three in one append, as an event starts (cookie, id, argument count).
  void u32x3(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    const std::uint32_t words[3] = {a, b, c};
    char bytes[12];
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(bytes, words, sizeof bytes);
    } else {
      for (int i = 0; i < 12; ++i) bytes[i] = static_cast<char>((words[i / 4] >> (8 * (i % 4))) & 0xff);
    }
    out_.append(bytes, sizeof bytes);
  }
  void str(std::string_view s);
  void guid(const Guid& g);
  HRESULT variant(const Variant& v, int depth = 0);
  std::string& data() { return out_; }
  std::string release() { return std::move(out_); }

 private:
  void le(std::uint64_t v, int bytes) {
    char b[8];
    for (int i = 0; i < bytes; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    out_.append(b, static_cast<std::size_t>(bytes));
  }
  std::string out_;
};

// Reads with bounds checks; after the first failure every read fails and ok() is false.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  // Inline: every value of every call and event starts with them.
  bool u8(std::uint8_t* v) { return fixed(v); }
  bool u16(std::uint16_t* v) { return fixed(v); }
  bool u32(std::uint32_t* v) { return fixed(v); }
  bool u64(std::uint64_t* v) { return fixed(v); }
  bool i32(std::int32_t* v) {
    std::uint32_t r;
    if (!fixed(&r)) return false;
    *v = static_cast<std::int32_t>(r);
    return true;
  }
  bool str(std::string* s);
  bool str(std::string_view* s);  // a view of the input's bytes
  bool guid(Guid* g);
  bool variant(Variant* v, int depth = 0);
  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && pos_ == data_.size(); }

 private:
  template <class T>
  bool fixed(T* v) {
    if (!ok_ || data_.size() - pos_ < sizeof(T)) return ok_ = false;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(v, data_.data() + pos_, sizeof(T));
    } else {
      T r = 0;
      for (std::size_t i = 0; i < sizeof(T); ++i)
        r |= static_cast<T>(static_cast<T>(static_cast<unsigned char>(data_[pos_ + i])) << (8 * i));
      *v = r;
    }
    pos_ += sizeof(T);
    return true;
  }
  bool le(std::uint64_t* v, int bytes);
  std::string_view data_;
  std::size_t pos_ = 0;
  std::size_t promised_ = 0;  // array elements announced but not read yet, one byte each at least
  bool ok_ = true;
};

}  // namespace platform::com::wire
