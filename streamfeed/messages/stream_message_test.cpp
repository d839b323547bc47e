// Tests of message classification and of the body parsers' acceptance and rejection.
#include "streamfeed/messages/stream_message.h"

#include <gtest/gtest.h>

#include "streamfeed/messages/wire_text_test_util.h"

namespace pavondo {
namespace {

using pavondo::testing::Wire;
using K = MessageKind;

const DateTime kNow = MakeDateTime(2026, 12, 14, 10, 20, 30);

K Parse(std::string_view text) {
  StreamRecord r;
  std::string scratch;
  const std::string m = Wire(text);
  return ParseMessage(m, kNow, r, scratch);
}

TEST(ParseMessage, ClassifiesEveryKind) {
  struct Case {
    const char* text;
    K kind;
  } cases[] = {
      {"^#20070309143005$", K::Timestamp},
      {"^2ESH7,0|4A009816,00A1$", K::ElementUpdate},
      {"^2ESH7,1|4A00,-,-,-,9816,-,-,-,-,-,-,-,-,-,-,A1$", K::Refresh},
      {"^2ESH7,2|4A00,-,-,-,9816,-,-,-,-,-,-,-,-,-,-,A1$", K::Refresh},
      {"^2ESH7,3|4A00,-,-,-,9816,-,-,-,-,-,-,-,-,-,-,A1$", K::Refresh},
      {"^2ESH7,4|4A00,-,-,-,9816,-,-,-,-,-,-,-,-,-,-,A1$", K::Refresh},
      {"^2ESH7,6|4A00,-,-,-,9816,-,-,-,-,-,-,-,-,-,-,A1$", K::Refresh},
      {"^2ESH7,5|4A00,-,-,-,9816,-,-,-,-,-,-,-,-,-,-,A1$", K::Other},
      {"^2ESH7,7|4A009816,5,A1$", K::Trade},
      {"^2ESH7,8|4A009816,5,9817,6,A1$", K::BidAsk},
      {"^2ESH7,A|4A009816,5,9817,6,9816,1,300,A1$", K::TradeBidAsk},
      {"^3ESH7,B|4A11,9816K10,9817J5,A1$", K::BookUpdate},
      {"^3ESH7,C|4A11,9816K10,9817J5,A1$", K::Other},
      {"^9ESH7,7|4A009816,5,A1$", K::Other},
      {"%BESH7;1,1,9820,1,9810,2,4", K::BookSnapshot},
      {"%RMSFT,2950,Microsoft,2900,3000,2890,2940,9,35,2949,100,2951,200,0,5000,4000,0,A",
       K::QuoteSnapshot},
      {"%C@ESH7;3,9,2007,4;25,9816,2,7,2,9800,5,9816,7", K::VolumeTable},
      {R"(%<BOOK symbol="ES" askcount="0"/>)", K::BookXml},
      {R"(%<QUOTE symbol="ES"/>)", K::QuoteXml},
      {R"(%<CV symbol="ES" count="1" data="9816:5"/>)", K::VolumeTableXml},
      {"%<X/>", K::Other},
      {"%Z", K::Other},
      {"%", K::Other},
      {"^$", K::Other},               // SOH and ETX alone: no header to read
      {"^2ES$", K::Other},            // header ends before the subrecord
      {"^2ABCDEFGHI,7|4A009816,5,A1$", K::Other},  // symbol without its comma in 8 characters
      {"hello", K::None},
      {"", K::None},
      {"^2ESH7,7|4A009816,5,A1", K::None},  // no ETX
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.text), c.kind) << c.text;
    if (c.kind != K::None) EXPECT_EQ(ClassifyMessage(Wire(c.text)), c.kind) << c.text;
  }
}

TEST(ParseMessage, RejectsMalformedBodies) {
  const std::string deep = "%<QUOTE symbol=\"ES\">" + [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "<SESSION>";
    return s;
  }();
  const char* cases[] = {
      "^#2007030914300$",           // one digit short
      "^#20071309143005$",          // month 13
      "^#18991231143005$",          // before 1900
      "^#20070309246005$",          // hour 24
      "^#2007030914300X$",
      "^2ESH7,7|4AX09816,5,A1$",    // delay not two digits
      "^2ESH7,7|4A0$",              // too short for a delay and the trailer
      "^2ESH7,7|4A00A1$",           // no price
      "^2ESH7,7|4A009816,A1$",      // no size
      "^2ESH7,7|4A004294967296,5,A1$",  // price beyond 32 bits
      "^2,7|4A009816,5,A1$",        // empty symbol
      "^2ESH7,0|4A009816,A1$",      // element update without element and modifier
      "^2ESH7,1|4A00-,-,A1$",       // refresh without its comma
      "^2ESH7,1|4A00,-,-,-,9816,-,-,A1$",  // refresh with 7 of 14 fields
      "^3ESH7,B|4A21,9816K10,9817J5,A1$",  // three entries announced, two sent
      "^3ESH7,B|4A11,9816K10,9817U5,A1$",  // level letter beyond T
      "^3ESH7,B|4A11,9816K10,9817j5,A1$",  // lower-case level letter
      "^3ESH7,B|4AB1,9816K10,A1$",  // count letter other than A
      "%BESH7;11,0,4",              // eleven ask levels
      "%BESH7;1,0,9820,1,",         // no unit code
      "%BESH7;1,0,9820,1,;",        // unit code not alphanumeric
      "%BABCDEFGHI;0,0,4",          // symbol of nine characters
      "%B;0,0,4",
      "%RMSFT,2950,Microsoft Corporation,2900,3000,2890,2940,9,35,2949,100,2951,200,0,5000,4000,0,A",
      "%RMSFT,2950,Microsoft,2900,3000,2890,2940,256,35,2949,100,2951,200,0,5000,4000,0,A",
      "%RMSFT,2950,Microsoft,2900,3000,2890,2940,9,35,2949,100,2951,200,0,5000,4000,0,",
      "%C@ESH7;13,9,2007,4;25,9816,2,7,0,",   // month 13
      "%C@ESH7;3,9,1899,4;25,9816,2,7,0,",    // year before 1900
      "%C@ESH7;3,9,2007,4;25,9816,2,7,2,9800,5",  // two pairs announced, one sent
      "%C@ESH7;3,9,2007,4,25,9816,2,7,0,",    // ";" missing after the unit code
      "%C@ESH7;3,9,2007,4;65536,9816,2,7,0,",  // tick increment beyond 16 bits
      R"(%<QUOTE symbol="ES"><SESSION id="combined"/>)",   // element left open
      R"(%<QUOTE symbol="ABCDEFGHIJKLMNOPQ"/>)",           // symbol of 17 characters
      R"(%<QUOTE symbol=""/>)",
      R"(%<QUOTE symbol="ES" bid="12x"/>)",
      R"(%<QUOTE symbol="ES" bid="-12"/>)",
      R"(%<QUOTE symbol="ES" bidsize="4294967296"/>)",
      R"(%<QUOTE symbol="ES"><SESSION id="combined" timestamp="2007030914300"/></QUOTE>)",
      R"(%<BOOK symbol="ES" askcount="x"/>)",
      R"(%<QUOTE symbol="ES"/>)" "<",
      R"(%<CV symbol="ES" count="0"/>)",
      R"(%<CV symbol="ES" count="1000" data="9816:5"/>)",
      R"(%<CV symbol="ES" count="2" data="9816:5"/>)",
      R"(%<CV symbol="ES" count="1" data="9816:5,9817:1"/>)",
      R"(%<CV symbol="ES" count="1" data="9816-5"/>)",
      R"(%<BOOK symbol="ES"/>)" "junk<",
      R"(%<CV symbol="ES" count="1" data="9816:5"/>)" "<X>",
  };
  for (const char* text : cases) EXPECT_EQ(Parse(text), K::None) << text;
  EXPECT_EQ(Parse(deep), K::None) << "XML nested without end";
}

TEST(ParseMessage, ReadsNumbersAndFieldsOfEachBody) {
  StreamRecord r;
  std::string scratch;
  std::string m = Wire("^2SIH7,A|2X17+12345,-6,12346,7,12340,8,99999,B3$");
  ASSERT_EQ(ParseMessage(m, kNow, r, scratch), K::TradeBidAsk);
  EXPECT_EQ(r.symbol, "SIH7");
  EXPECT_EQ(r.unitCode, '9') << "silver futures come in tenths whatever the code sent";
  EXPECT_EQ(r.exchange, 'X');
  EXPECT_EQ(r.delay, 17);
  EXPECT_EQ(r.bid, 1234.5f);
  EXPECT_EQ(r.bidSize, 6u) << "a sign is skipped; the magnitude stays";
  EXPECT_EQ(r.ask, 1234.6f);
  EXPECT_EQ(r.last, 1234.0f);
  EXPECT_EQ(r.volume, 99999u);
  EXPECT_EQ(r.day, 'B');
  EXPECT_EQ(r.session, '3');

  m = Wire("^2ESH7,1|4A00,9800,-5,-,9816,-,-,-,-,-,-,0,1,2,3,A1$");
  ASSERT_EQ(ParseMessage(m, kNow, r, scratch), K::Refresh);
  EXPECT_TRUE(r.refresh[StreamRecord::kOpen].present);
  EXPECT_EQ(r.refresh[StreamRecord::kOpen].price, 98.0f);
  EXPECT_TRUE(r.refresh[StreamRecord::kHigh].present);
  EXPECT_EQ(r.refresh[StreamRecord::kHigh].raw, 5u);
  EXPECT_FALSE(r.refresh[StreamRecord::kLow].present);
  EXPECT_TRUE(r.refresh[StreamRecord::kSettlement].present);
  EXPECT_EQ(r.refresh[StreamRecord::kVolume].raw, 3u);

  m = Wire("%RMSFT,2950,Microsoft,2900,3000,2890,2940,24,60,2949,100,2951,200,0,5000,4000,7,A");
  ASSERT_EQ(ParseMessage(m, kNow, r, scratch), K::QuoteSnapshot);
  EXPECT_EQ(r.timestamp, (DateTime{30, 0, 0, 14, 11, 126, kNow.dayOfWeek, kNow.dayOfYear, 0}))
      << "hour 24 and minute 60 become 0; today's date and the current second";
  EXPECT_EQ(r.previousOpenInterest, 7u);
}

}  // namespace
}  // namespace pavondo
