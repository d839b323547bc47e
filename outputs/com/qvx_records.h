// The records that the automation server's events carry, their packed wire bytes and their text
// forms.
//
// Packed layout (no alignment, integers little-endian, doubles IEEE 754 little-endian, booleans
// as 16-bit values -1 true / 0 false):
//   TSyRec  16 bytes: SymbID i32 @0, UTCDiff i32 @4, Compression i32 @8, isExport i16 @12,
//                     isEoP i16 @14
//   TRtRec  63 bytes: SymbID i32 @0, Mode i8 @4, Compression i32 @5, isComplete i16 @9,
//                     UnixStart i64 @11, UnixEnd i64 @19, Open @27, High @35, Low @43, Last @51
//                     (doubles), Volume i32 @59
//   THiRec  56 bytes: SymbID i32 @0, UnixStart i64 @4, UnixEnd i64 @12, Open @20, High @28,
//                     Low @36, Last @44 (doubles), Volume i32 @52
//   TAskRec 24 bytes: SymbID i32 @0, AskPrice double @4, AskVolume i32 @12, AskTimestamp i64 @16
//   TBidRec 24 bytes: the same with the bid
// Texts (numbers: integers plain, prices in the locale's general float form):
//   symbol properties  <SY><ID>id</ID><NAME>name</NAME><UTC>u</UTC><EXP>True|False</EXP>
//                      <COMP>c</COMP><EOP>True|False</EOP></SY>     (one line)
//   real-time bar      <SI>id;mode;compression;1|0;start;end;open;high;low;last;volume</SI>
//   ask, bid           id;price;volume;timestamp
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/locale/append_text.h"
#include "platform/locale/locale_settings.h"

namespace qavix {

using VariantBool = std::int16_t;
inline constexpr VariantBool kVariantTrue = -1;
inline constexpr VariantBool kVariantFalse = 0;
inline VariantBool ToVariantBool(bool b) { return b ? kVariantTrue : kVariantFalse; }

struct TSyRec {
  static constexpr std::size_t kPackedSize = 16;
  std::int32_t SymbID = 0;
  std::int32_t UTCDiff = 0;
  std::int32_t Compression = 0;
  VariantBool isExport = kVariantFalse;
  VariantBool isEoP = kVariantFalse;
};

struct TRtRec {
  static constexpr std::size_t kPackedSize = 63;
  std::int32_t SymbID = 0;
  std::int8_t Mode = 0;
  std::int32_t Compression = 0;
  VariantBool isComplete = kVariantFalse;
  std::int64_t UnixStart = 0;
  std::int64_t UnixEnd = 0;
  double Open = 0, High = 0, Low = 0, Last = 0;
  std::int32_t Volume = 0;
};

struct THiRec {
  static constexpr std::size_t kPackedSize = 56;
  std::int32_t SymbID = 0;
  std::int64_t UnixStart = 0;
  std::int64_t UnixEnd = 0;
  double Open = 0, High = 0, Low = 0, Last = 0;
  std::int32_t Volume = 0;
};

// TAskRec and TBidRec share one layout.
struct TPriceRec {
  static constexpr std::size_t kPackedSize = 24;
  std::int32_t SymbID = 0;
  double Price = 0;
  std::int32_t Volume = 0;
  std::int64_t Timestamp = 0;
};
using TAskRec = TPriceRec;
using TBidRec = TPriceRec;

template <std::size_t N>
using Packed = std::array<std::uint8_t, N>;

Packed<TSyRec::kPackedSize> Pack(const TSyRec& r);
Packed<TRtRec::kPackedSize> Pack(const TRtRec& r);
Packed<THiRec::kPackedSize> Pack(const THiRec& r);
Packed<TPriceRec::kPackedSize> Pack(const TPriceRec& r);

// The records back from their packed bytes; false when the size is not the record's.
bool Unpack(const std::uint8_t* data, std::size_t size, TSyRec* r);
bool Unpack(const std::uint8_t* data, std::size_t size, TRtRec* r);
bool Unpack(const std::uint8_t* data, std::size_t size, THiRec* r);
bool Unpack(const std::uint8_t* data, std::size_t size, TPriceRec* r);

// The name of an event of IQVXComEvents by DISPID ("" for an unknown one), and the fields of the
// record that a record event carries, as "Name=value" pairs ("" when the bytes do not fit).
std::string_view QVXEventName(int dispId);
std::string DescribeQVXRecord(int dispId, const std::uint8_t* data, std::size_t size);

std::string SyRecText(const TSyRec& r, std::string_view tableName);
// The prices in the texts come from `floats` when given (a broadcast that writes them per tick).
std::string RtRecText(const TRtRec& r, const platform::TLocaleSettings& locale,
                      platform::FloatTexts* floats = nullptr);
std::string PriceRecText(const TPriceRec& r, const platform::TLocaleSettings& locale,
                         platform::FloatTexts* floats = nullptr);

}  // namespace qavix
