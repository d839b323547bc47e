// The packed records byte by byte at their offsets, and their texts in both locale forms.
#include <gtest/gtest.h>

#include "outputs/com/qvx_records.h"

namespace qavix {
namespace {

// Checks the wire bytes and the text forms of the records against literal expected values. Hex
// prints a slice of packed bytes, two digits each with the high half first, so a failure shows the
// bytes in the order they are sent. The first test feeds it the results of Pack; the others
// compare whole texts, first without and then with one FloatTexts object kept between calls.
template <std::size_t N>
std::string Hex(const Packed<N>& p, std::size_t from, std::size_t count) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = from; i < from + count; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

TEST(QVXRecords, PackedLayoutsPutEveryFieldAtItsOffset) {
  // The eight different bytes of UnixStart make a swapped or shifted byte visible, and the -1 in
  // Mode must fill one byte only.
  TRtRec rt{2, -1, 5, kVariantTrue, 0x0102030405060708, 1797256800, 1.5, -2.0, 0.25, 100, 0x11223344};
  auto p = Pack(rt);
  ASSERT_EQ(p.size(), 63u);
  // The slices below join without a gap, 4+1+4+2+8+8+4*8+4 = 63, so they cover the whole record.
  struct Field {
    std::size_t at, size;
    const char* hex;
  };
  // 1797256800 = 0x6B1FF660; 1.5 = 0x3FF8000000000000; -2 = 0xC000000000000000;
  // 0.25 = 0x3FD0000000000000; 100 = 0x4059000000000000.
  for (const Field& f : std::initializer_list<Field>{{0, 4, "02000000"},
                                                     {4, 1, "ff"},
                                                     {5, 4, "05000000"},
                                                     {9, 2, "ffff"},
                                                     {11, 8, "0807060504030201"},
                                                     {19, 8, "60f61f6b00000000"},
                                                     {27, 8, "000000000000f83f"},
                                                     {35, 8, "00000000000000c0"},
                                                     {43, 8, "000000000000d03f"},
                                                     {51, 8, "0000000000005940"},
                                                     {59, 4, "44332211"}})
    EXPECT_EQ(Hex(p, f.at, f.size), f.hex) << "offset " << f.at;

  // -3 is fffffffd, stored lowest byte first as fdffffff.
  auto sy = Pack(TSyRec{7, -3, 15, kVariantTrue, kVariantFalse});
  EXPECT_EQ(Hex(sy, 0, 16), "07000000fdffffff0f000000ffff0000");

  auto hi = Pack(THiRec{1, 60, 360, 1.5, 1.5, 1.5, 1.5, 9});
  ASSERT_EQ(hi.size(), 56u);
  // 360 is 0x168, so UnixEnd begins with the bytes 68 01.
  EXPECT_EQ(Hex(hi, 0, 20), "01000000" "3c00000000000000" "6801000000000000");
  EXPECT_EQ(Hex(hi, 44, 12), "000000000000f83f" "09000000");

  // The price must follow the four-byte id at offset 4, with no padding up to an eight-byte
  // boundary.
  auto ask = Pack(TAskRec{3, 1.5, 10, -1});
  EXPECT_EQ(Hex(ask, 0, 24), "03000000" "000000000000f83f" "0a000000" "ffffffffffffffff");
}

TEST(QVXRecords, TextsUseTheLocaleDecimalSeparator) {
  const auto en = platform::TLocaleSettings::englishLike();
  const auto de = platform::TLocaleSettings::germanLike();
  TRtRec rt{0, 0, 5, kVariantFalse, 1797256800, 1797256830, 1.5, 2, 1.25, 1.75, 12};
  EXPECT_EQ(RtRecText(rt, en), "<SI>0;0;5;0;1797256800;1797256830;1.5;2;1.25;1.75;12</SI>");
  // True is stored as -1 but has to appear as 1 in the text.
  rt.isComplete = kVariantTrue;
  rt.Mode = 1;
  EXPECT_EQ(RtRecText(rt, de), "<SI>0;1;5;1;1797256800;1797256830;1,5;2;1,25;1,75;12</SI>");
  EXPECT_EQ(SyRecText(TSyRec{2, -1, 5, kVariantTrue, kVariantFalse}, "EURUSD"),
            "<SY><ID>2</ID><NAME>EURUSD</NAME><UTC>-1</UTC><EXP>True</EXP><COMP>5</COMP>"
            "<EOP>False</EOP></SY>");
  EXPECT_EQ(PriceRecText(TBidRec{1, 0.5, 3, 1797256800}, de), "1;0,5;3;1797256800");
}

// The broadcasts keep their price texts between ticks; the texts stay those of each tick's values.
TEST(QVXRecords, TextsWithKeptPricesAreTheSame) {
  const auto en = platform::TLocaleSettings::englishLike();
  const auto de = platform::TLocaleSettings::germanLike();
  platform::FloatTexts floats;
  TRtRec rt{0, 0, 1, kVariantFalse, 1797256800, 1797256830, 1.5, 2, 1.25, 1.75, 12};
  EXPECT_EQ(RtRecText(rt, en, &floats),
            "<SI>0;0;1;0;1797256800;1797256830;1.5;2;1.25;1.75;12</SI>");
  EXPECT_EQ(PriceRecText(TAskRec{0, 1.75, 3, 1797256830}, en, &floats), "0;1.75;3;1797256830");
  // High goes from 2 to 2.25 and Last from 1.75 to 2.25; the earlier texts must not reappear in
  // either place.
  rt.Last = rt.High = 2.25;
  EXPECT_EQ(RtRecText(rt, en, &floats),
            "<SI>0;0;1;0;1797256800;1797256830;1.5;2.25;1.25;2.25;12</SI>");
  // The same values in the other locale: a price kept as 1.5 must now come out as 1,5.
  EXPECT_EQ(RtRecText(rt, de, &floats),
            "<SI>0;0;1;0;1797256800;1797256830;1,5;2,25;1,25;2,25;12</SI>");
  EXPECT_EQ(PriceRecText(TBidRec{0, 1.75, 4, 1797256831}, de, &floats), "0;1,75;4;1797256831");
}

}  // namespace
}  // namespace qavix
