// Packing and text forms of the automation records (layouts in qvx_records.h).
#include "outputs/com/qvx_records.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <iterator>
#include <string_view>
#include <type_traits>

#include "platform/locale/float_text.h"

namespace qavix {

namespace {
// On a little-endian machine integers and doubles are stored as they are in memory.
template <class T>
constexpr bool kPlainCopy = std::endian::native == std::endian::little &&
                            (std::is_integral_v<T> || std::is_same_v<T, double>);

// Writes little-endian values at increasing offsets of a packed record.
template <std::size_t N>
class Packer {
 public:
  explicit Packer(Packed<N>& out) : out_(out) {}
  template <class T>
  Packer& put(T value) {
    if constexpr (kPlainCopy<T>) {
      std::memcpy(out_.data() + pos_, &value, sizeof(T));
      pos_ += sizeof(T);
      return *this;
    }
    std::uint64_t bits = 0;
    if constexpr (std::is_floating_point_v<T>) {
      bits = std::bit_cast<std::uint64_t>(static_cast<double>(value));
    } else {
      bits = static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
    }
    for (std::size_t i = 0; i < sizeof(T); ++i) out_[pos_++] = static_cast<std::uint8_t>(bits >> (8 * i));
    return *this;
  }

 private:
  Packed<N>& out_;
  std::size_t pos_ = 0;
};

// Reads little-endian values at increasing offsets of packed bytes.
class Unpacker {
 public:
  explicit Unpacker(const std::uint8_t* data) : data_(data) {}
  template <class T>
  Unpacker& get(T& value) {
    if constexpr (kPlainCopy<T>) {
      std::memcpy(&value, data_ + pos_, sizeof(T));
      pos_ += sizeof(T);
      return *this;
    }
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) bits |= std::uint64_t{data_[pos_++]} << (8 * i);
    if constexpr (std::is_floating_point_v<T>) {
      value = std::bit_cast<double>(bits);
    } else {
      value = static_cast<T>(static_cast<std::make_unsigned_t<T>>(bits));
    }
    return *this;
  }

 private:
  const std::uint8_t* data_;
  std::size_t pos_ = 0;
};

// Tests for nonzero, so a 1 reads as True just like -1.
const char* TrueFalse(VariantBool b) { return b ? "True" : "False"; }
}  // namespace

// The order of the calls is the layout; the widths 4 + 4 + 4 + 2 + 2 fill the 16 bytes.
Packed<TSyRec::kPackedSize> Pack(const TSyRec& r) {
  Packed<TSyRec::kPackedSize> out{};
  Packer(out).put(r.SymbID).put(r.UTCDiff).put(r.Compression).put(r.isExport).put(r.isEoP);
  return out;
}

// Goes field by field because the struct in memory may have padding, for example after the
// one-byte Mode, which the 63 packed bytes do not have.
Packed<TRtRec::kPackedSize> Pack(const TRtRec& r) {
  Packed<TRtRec::kPackedSize> out{};
  Packer(out)
      .put(r.SymbID).put(r.Mode).put(r.Compression).put(r.isComplete).put(r.UnixStart)
      .put(r.UnixEnd).put(r.Open).put(r.High).put(r.Low).put(r.Last).put(r.Volume);
  return out;
}

Packed<THiRec::kPackedSize> Pack(const THiRec& r) {
  Packed<THiRec::kPackedSize> out{};
  Packer(out)
      .put(r.SymbID).put(r.UnixStart).put(r.UnixEnd).put(r.Open).put(r.High).put(r.Low)
      .put(r.Last).put(r.Volume);
  return out;
}

// Serves ask and bid alike. The bytes do not tell the side; only the event's DISPID does.
Packed<TPriceRec::kPackedSize> Pack(const TPriceRec& r) {
  Packed<TPriceRec::kPackedSize> out{};
  Packer(out).put(r.SymbID).put(r.Price).put(r.Volume).put(r.Timestamp);
  return out;
}

// The size is compared before any byte is read, and on a mismatch *r keeps its old values. The get
// order must mirror the put order of the matching Pack, here and in the overloads below.
bool Unpack(const std::uint8_t* data, std::size_t size, TSyRec* r) {
  if (size != TSyRec::kPackedSize) return false;
  Unpacker(data).get(r->SymbID).get(r->UTCDiff).get(r->Compression).get(r->isExport).get(r->isEoP);
  return true;
}

bool Unpack(const std::uint8_t* data, std::size_t size, TRtRec* r) {
  if (size != TRtRec::kPackedSize) return false;
  Unpacker(data)
      .get(r->SymbID).get(r->Mode).get(r->Compression).get(r->isComplete).get(r->UnixStart)
      .get(r->UnixEnd).get(r->Open).get(r->High).get(r->Low).get(r->Last).get(r->Volume);
  return true;
}

bool Unpack(const std::uint8_t* data, std::size_t size, THiRec* r) {
  if (size != THiRec::kPackedSize) return false;
  Unpacker(data)
      .get(r->SymbID).get(r->UnixStart).get(r->UnixEnd).get(r->Open).get(r->High).get(r->Low)
      .get(r->Last).get(r->Volume);
  return true;
}

bool Unpack(const std::uint8_t* data, std::size_t size, TPriceRec* r) {
  if (size != TPriceRec::kPackedSize) return false;
  Unpacker(data).get(r->SymbID).get(r->Price).get(r->Volume).get(r->Timestamp);
  return true;
}

// The DISPID is the index into the table, and the empty entry at 0 makes the names start at 1. A
// name inserted in the middle would renumber all that follow.
std::string_view QVXEventName(int dispId) {
  static constexpr std::string_view kNames[] = {
      "",           "OnSymbID",         "OnSymbProperties", "OnUTCDiff",
      "OnRTChange", "OnHistStart",      "OnHistQuote",      "OnHistEnd",
      "OnError",    "OnRTChangeAsStr",  "OnHistQuoteAsStr", "OnConnect",
      "OnDisconnect", "OnSymbPropertiesAsStr", "OnAskChange", "OnAskChangeAsStr",
      "OnBidChange", "OnBidChangeAsStr"};
  return dispId > 0 && dispId < static_cast<int>(std::size(kNames)) ? kNames[dispId] : "";
}

// The DISPID picks the record type and the bytes must then have exactly that type's size. The
// numbers tested here have to agree with the positions in kNames.
std::string DescribeQVXRecord(int dispId, const std::uint8_t* data, std::size_t size) {
  // A fixed locale keeps the decimal point in this text independent of the user's settings.
  const auto en = platform::TLocaleSettings::englishLike();
  auto f = [&en](double v) { return platform::FloatToStr(v, en); };
  auto n = [](auto v) { return std::to_string(v); };
  // The DISPID is tested first, so Unpack runs only for the matching event. Booleans are printed
  // as their raw numbers, so true shows as -1.
  if (TSyRec r; dispId == 2 && Unpack(data, size, &r)) {
    return "SymbID=" + n(r.SymbID) + " UTCDiff=" + n(r.UTCDiff) + " Compression=" +
           n(r.Compression) + " isExport=" + n(r.isExport) + " isEoP=" + n(r.isEoP);
  }
  if (TRtRec r; dispId == 4 && Unpack(data, size, &r)) {
    return "SymbID=" + n(r.SymbID) + " Mode=" + n(int{r.Mode}) + " Compression=" +
           n(r.Compression) + " isComplete=" + n(r.isComplete) + " UnixStart=" + n(r.UnixStart) +
           " UnixEnd=" + n(r.UnixEnd) + " Open=" + f(r.Open) + " High=" + f(r.High) +
           " Low=" + f(r.Low) + " Last=" + f(r.Last) + " Volume=" + n(r.Volume);
  }
  if (THiRec r; dispId == 6 && Unpack(data, size, &r)) {
    return "SymbID=" + n(r.SymbID) + " UnixStart=" + n(r.UnixStart) + " UnixEnd=" +
           n(r.UnixEnd) + " Open=" + f(r.Open) + " High=" + f(r.High) + " Low=" + f(r.Low) +
           " Last=" + f(r.Last) + " Volume=" + n(r.Volume);
  }
  if (TPriceRec r; (dispId == 14 || dispId == 16) && Unpack(data, size, &r)) {
    const std::string side = dispId == 14 ? "Ask" : "Bid";
    return "SymbID=" + n(r.SymbID) + " " + side + "Price=" + f(r.Price) + " " + side +
           "Volume=" + n(r.Volume) + " " + side + "Timestamp=" + n(r.Timestamp);
  }
  // Reached for an event without a record branch as well as for a wrong size; the caller cannot
  // tell the two apart.
  return {};
}

std::string SyRecText(const TSyRec& r, std::string_view tableName) {
  std::string t = "<SY><ID>" + std::to_string(r.SymbID) + "</ID><NAME>";
  t += tableName;
  t += "</NAME><UTC>" + std::to_string(r.UTCDiff) + "</UTC><EXP>" + TrueFalse(r.isExport) +
       "</EXP><COMP>" + std::to_string(r.Compression) + "</COMP><EOP>" + TrueFalse(r.isEoP) +
       "</EOP></SY>";
  return t;
}

namespace {
// The integers and separators between two prices, put together on the stack and appended at once
// (each append of a string is a call; the texts go to every client on every tick).
class TFields {
 public:
  template <class T>
  TFields& Int(T v) {
    pos_ = std::to_chars(pos_, buf_ + sizeof buf_, v).ptr;  // at most 20 digits and a sign
    return *this;
  }
  TFields& Put(std::string_view s) {
    std::memcpy(pos_, s.data(), s.size());  // short constants
    pos_ += s.size();
    return *this;
  }
  void AppendTo(std::string& out) {
    out.append(buf_, static_cast<std::size_t>(pos_ - buf_));
    pos_ = buf_;
  }

 private:
  char buf_[96];
  char* pos_ = buf_;
};

void AppendPrice(double v, const platform::TLocaleSettings& locale, platform::FloatTexts* floats,
                 std::string& t) {
  if (floats)
    floats->Append(v, locale, t);
  else
    platform::AppendFloat(v, locale, t);
}
}  // namespace

std::string RtRecText(const TRtRec& r, const platform::TLocaleSettings& locale,
                      platform::FloatTexts* floats) {
  std::string t;
  t.reserve(128);
  TFields f;
  f.Put("<SI>").Int(r.SymbID).Put(";").Int(int{r.Mode}).Put(";").Int(r.Compression);
  f.Put(r.isComplete ? ";1;" : ";0;").Int(r.UnixStart).Put(";").Int(r.UnixEnd).AppendTo(t);
  for (double v : {r.Open, r.High, r.Low, r.Last}) {
    t += ';';
    AppendPrice(v, locale, floats, t);
  }
  f.Put(";").Int(r.Volume).Put("</SI>").AppendTo(t);
  return t;
}

std::string PriceRecText(const TPriceRec& r, const platform::TLocaleSettings& locale,
                         platform::FloatTexts* floats) {
  std::string t;
  t.reserve(64);
  TFields f;
  f.Int(r.SymbID).Put(";").AppendTo(t);
  AppendPrice(r.Price, locale, floats, t);
  f.Put(";").Int(r.Volume).Put(";").Int(r.Timestamp).AppendTo(t);
  return t;
}

}  // namespace qavix
