// Reading the library's candle history for back-filling: separators, order, refusals.
#include "adapters/kestrix/candle_history.h"

#include <gtest/gtest.h>

#include "platform/locale/date_time.h"
#include "quotes/records/quote_records.h"

namespace qavix::kx {
namespace {

// The arguments run open, low, high, close, as the library writes its attributes, and not in the
// order of TCandleRow, where High comes before Low.
std::string Candle(const char* start, const char* o, const char* l, const char* h, const char* c,
                   const char* vol = "3") {
  return std::string(" <Candle starttime=\"") + start + "\" endtime=\"x\" open=\"" + o + "\" min=\"" + l +
         "\" max=\"" + h + "\" last=\"" + c + "\" vol=\"" + vol + "\"/>\r\n";
}
std::string Text(const std::string& candles) {
  return "<Candles instrument=\"0\" interval=\"1\">\r\n" + candles + "</Candles>";
}

// The text gives 10:07, 10:05 and 10:07 again. Sorting puts 10:05 first, and the second 10:07
// candle overwrites the first, so two rows remain. The 10:05 candle uses commas and the first
// 10:07 candle starts its prices with the separator.
TEST(CandleHistory, CandlesAreReadSortedAndOneAMinute) {
  const std::int64_t m0 = MinuteKeyOf(platform::EncodeDateTime(2026, 12, 14, 10, 5, 0));
  std::vector<TCandleRow> rows;
  std::string error;
  ASSERT_TRUE(ParseCandleHistory(Text(Candle("2026-12-14 10:07:00.0", ".9123", ".912", ".913", ".9125") +
                                      Candle("2026-12-14 10:05:00.0", "1,5", "1,4", "1,6", "1,45") +
                                      Candle("2026-12-14 10:07:00.0", "2", "1", "3", "2.5", "9")),
                                 &rows, &error))
      << error;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Minutes, m0);
  EXPECT_EQ(rows[0].Open, 1.5);
  EXPECT_EQ(rows[0].Low, 1.4);
  EXPECT_EQ(rows[0].Close, 1.45);
  EXPECT_EQ(rows[1].Minutes, m0 + 2);
  EXPECT_EQ(rows[1].Close, 2.5);  // the later candle of 10:07 stays
  EXPECT_EQ(rows[1].Volume, 9);
  // rows still holds the two candles from above, so this also shows that a parse empties the
  // vector first. A Candles element without children is a success.
  EXPECT_TRUE(ParseCandleHistory(Text(""), &rows, &error));
  EXPECT_TRUE(rows.empty());
}

TEST(CandleHistory, TextsThatAreRefused) {
  struct Case {
    std::string text, error;
  };
  // The cases leave the parser at different points: an error root, broken XML, a foreign root,
  // then single candles with a low of 2 above a high of 1.5, an empty close, a day February does
  // not have, a "nan" that from_chars itself would accept, and a negative volume.
  const Case cases[] = {
      {"<error code=\"16\" message=\"Invalid history depth\" />", "Invalid history depth"},
      {"<Candles", "the history is not XML"},
      {"<TicksList />", "no candles: TicksList"},
      {Text(Candle("2026-12-14 10:05:00.0", "1", "2", "1.5", "1")), "a candle of the history does not read"},  // low above high
      {Text(Candle("2026-12-14 10:05:00.0", "1", "1", "1", "")), "a candle of the history does not read"},
      {Text(Candle("2026-02-30 10:05:00.0", "1", "1", "1", "1")), "a candle of the history does not read"},
      {Text(Candle("2026-12-14 10:05:00.0", "nan", "1", "1", "1")), "a candle of the history does not read"},
      {Text(Candle("2026-12-14 10:05:00.0", "1", "1", "1", "1", "-1")), "a candle of the history does not read"},
  };
  for (const Case& c : cases) {
    std::vector<TCandleRow> rows;
    std::string error;
    EXPECT_FALSE(ParseCandleHistory(c.text, &rows, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    // A refused text leaves no rows behind, so a caller cannot store half a history.
    EXPECT_TRUE(rows.empty());
  }
}

}  // namespace
}  // namespace qavix::kx
