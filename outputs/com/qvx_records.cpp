// Packing and text forms of the automation records (layouts in qvx_records.h).
#include "outputs/com/qvx_records.h"

#include <bit>
#include <cstring>

#include "platform/locale/float_text.h"

namespace qavix {

namespace {
// Writes little-endian values at increasing offsets of a packed record.
template <std::size_t N>
class Packer {
 public:
  explicit Packer(Packed<N>& out) : out_(out) {}
  template <class T>
  Packer& put(T value) {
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

const char* TrueFalse(VariantBool b) { return b ? "True" : "False"; }
}  // namespace

Packed<TSyRec::kPackedSize> Pack(const TSyRec& r) {
  Packed<TSyRec::kPackedSize> out{};
  Packer(out).put(r.SymbID).put(r.UTCDiff).put(r.Compression).put(r.isExport).put(r.isEoP);
  return out;
}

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

Packed<TPriceRec::kPackedSize> Pack(const TPriceRec& r) {
  Packed<TPriceRec::kPackedSize> out{};
  Packer(out).put(r.SymbID).put(r.Price).put(r.Volume).put(r.Timestamp);
  return out;
}

std::string SyRecText(const TSyRec& r, std::string_view tableName) {
  std::string t = "<SY><ID>" + std::to_string(r.SymbID) + "</ID><NAME>";
  t += tableName;
  t += "</NAME><UTC>" + std::to_string(r.UTCDiff) + "</UTC><EXP>" + TrueFalse(r.isExport) +
       "</EXP><COMP>" + std::to_string(r.Compression) + "</COMP><EOP>" + TrueFalse(r.isEoP) +
       "</EOP></SY>";
  return t;
}

std::string RtRecText(const TRtRec& r, const platform::TLocaleSettings& locale) {
  std::string t = "<SI>" + std::to_string(r.SymbID) + ";" + std::to_string(int{r.Mode}) + ";" +
                  std::to_string(r.Compression) + ";" + (r.isComplete ? "1" : "0") + ";" +
                  std::to_string(r.UnixStart) + ";" + std::to_string(r.UnixEnd);
  for (double v : {r.Open, r.High, r.Low, r.Last}) t += ";" + platform::FloatToStr(v, locale);
  t += ";" + std::to_string(r.Volume) + "</SI>";
  return t;
}

std::string PriceRecText(const TPriceRec& r, const platform::TLocaleSettings& locale) {
  return std::to_string(r.SymbID) + ";" + platform::FloatToStr(r.Price, locale) + ";" +
         std::to_string(r.Volume) + ";" + std::to_string(r.Timestamp);
}

}  // namespace qavix
