// Tests of bar compression, bar lines, the history export and the statistics.
#include "quotes/db/compression.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/commons.h"
#include "platform/locale/date_time.h"
#include "quotes/db/quote_database.h"
#include "quotes/db/statistics.h"

using namespace qavix;
using platform::EncodeDateTime;
using platform::TLocaleSettings;

namespace {

class CompressionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    db_ = TQuoteDatabase::OpenFile(":memory:", TLocaleSettings::englishLike(), &error);
    ASSERT_TRUE(db_) << error;
    ASSERT_TRUE(db_->CreateSymbolTable("DAX"));
  }
  void Store(std::int32_t minutes, double open, double high, double low, double close,
             std::int32_t volume) {
    TQuote q;
    q.Minutes = minutes;
    q.Open = open, q.High = high, q.Low = low, q.Close = close;
    q.Volume = volume;
    q.NewBar = true;
    ASSERT_TRUE(db_->StoreBar("DAX", q));
  }
  std::vector<std::string> Export(std::int64_t from, std::int64_t to, int compression) {
    std::vector<std::string> lines;
    EXPECT_TRUE(ExportHistory(*db_, "DAX", from, to, compression,
                              [&](std::string_view l) { lines.emplace_back(l); }));
    return lines;
  }
  // The period start and end fields ("start;end") of each bar line.
  static std::vector<std::string> Periods(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) {
      auto b = l.rfind(';');
      if (b == std::string::npos) {
        out.push_back(l);
        continue;
      }
      auto a = l.rfind(';', b - 1);
      out.push_back(l.substr(a + 1));
    }
    return out;
  }
  // The first row of a query, its fields joined with '|'.
  std::string Query(const std::string& sql) {
    auto stmt = db_->Sql().prepare(sql);
    std::string row;
    if (stmt && stmt->step() == platform::sql::Statement::Step::Row) {
      for (int i = 0; i < stmt->columnCount(); ++i) row += (i ? "|" : "") + stmt->columnText(i);
    }
    return row;
  }
  std::unique_ptr<TQuoteDatabase> db_;
};

}  // namespace

TEST_F(CompressionTest, FiveMinuteBarsHoldTheMinutesAfterThePreviousEndUpToTheirOwn) {
  for (int m = 100; m <= 111; ++m) Store(m, m, m + 0.5, m - 0.5, m + 0.25, 1);
  auto lines = Export(0, 1000, 5);
  // Row 100 ends its own period (96..100); rows 101-105 end at 105, 106-110 at 110, 111 at 115.
  EXPECT_EQ(Periods(lines), (std::vector<std::string>{"START", "95;100", "100;105", "105;110",
                                                      "110;115", "END"}));
  EXPECT_EQ(lines[1].substr(0, lines[1].find(";01/")), "100;100.5;99.5;100.25;1");
  // Rows 101 to 105: open of 101, high of 105, low of 101, close of 105, five volumes.
  EXPECT_EQ(lines[2].substr(0, lines[2].find(";01/")), "101;105.5;100.5;105.25;5");
  EXPECT_EQ(lines[4].substr(0, lines[4].find(";01/")), "111;111.5;110.5;111.25;1");
}

TEST_F(CompressionTest, RowsAfterAGapStartTheirOwnBarAndNoPeriodEndIsSentTwice) {
  // An evening and the next morning: 103 and 104, then nothing until 212.
  Store(103, 10, 11, 9, 10.5, 1);
  Store(104, 10.5, 12, 10, 11, 2);
  Store(212, 20, 21, 19, 20.5, 3);
  Store(213, 20.5, 22, 20, 21, 4);
  Store(215, 21, 23, 18, 22, 5);
  auto lines = Export(0, 1000, 5);
  EXPECT_EQ(Periods(lines),
            (std::vector<std::string>{"START", "100;105", "210;215", "END"}));
  EXPECT_EQ(lines[1].substr(0, lines[1].find(";01/")), "10;12;9;11;3");
  EXPECT_EQ(lines[2].substr(0, lines[2].find(";01/")), "20;23;18;22;12");
}

TEST_F(CompressionTest, ABarOpensWithItsFirstOpenThatIsNotZeroAndClosesWithItsLastRow) {
  Store(101, 0, 3, 1, 2, 1);   // no open yet: the next row's open is the bar's
  Store(102, 7, 8, 0.5, 6, 1);
  Store(103, 9, 9.5, 2, 5, 1);
  ASSERT_TRUE(db_->Sql().exec("INSERT INTO DAX VALUES (104, '4', '4', '4', '1,50', 1)"));
  Store(106, 0, 1, 1, 1, 1);  // a bar that never gets an open
  auto lines = Export(0, 1000, 5);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].substr(0, lines[1].find(";01/")), "7;9.5;0.5;1.5;4");
  EXPECT_EQ(lines[2].substr(0, lines[2].find(";01/")), "0;1;1;1;1");
}

TEST_F(CompressionTest, CompressionOneSendsEveryRowOnce) {
  Store(200, 1, 2, 0.5, 1.5, 3);
  Store(201, 1.5, 2.5, 1, 2, 4);
  Store(203, 2, 3, 1.5, 2.5, 5);
  auto lines = Export(200, 203, 1);
  EXPECT_EQ(Periods(lines),
            (std::vector<std::string>{"START", "200;200", "201;201", "203;203", "END"}));
  EXPECT_EQ(lines[2], "1.5;2.5;1;2;4;01/01/1970 03:21:00;201;201");
  // An empty range sends nothing at all, not even START; an unknown table fails.
  EXPECT_TRUE(Export(300, 400, 1).empty());
  EXPECT_FALSE(ExportHistory(*db_, "NOPE", 0, 1, 1, [](std::string_view) {}));
}

TEST_F(CompressionTest, CompressionOneWritesEveryKeyAlsoAcrossCarries) {
  const int keys[] = {8, 9, 10, 11, 99, 100, 1999, 2000, 2001, 2003};
  std::vector<std::string> expected = {"START"};
  for (int k : keys) {
    Store(k, 1, 1, 1, 1, 1);
    expected.push_back(std::to_string(k) + ";" + std::to_string(k));
  }
  expected.push_back("END");
  EXPECT_EQ(Periods(Export(0, 5000, 1)), expected);
}

TEST_F(CompressionTest, CompressionOneCopiesGeneralFormatTextsAndRewritesTheOthers) {
  // Texts another program stored: other separator, superfluous zeros, a letter, a tiny price.
  ASSERT_TRUE(db_->Sql().exec(
      "INSERT INTO DAX VALUES (201, '1,50', '1.2500', 'abc', '2.75', 4),"
      " (202, '-0.5', '0.00001', ' 3', '1e2', 7)"));
  auto lines = Export(201, 202, 1);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "1.5;1.25;0;2.75;4;01/01/1970 03:21:00;201;201");
  EXPECT_EQ(lines[2], "-0.5;0.00001;3;0;7;01/01/1970 03:22:00;202;202");
}

TEST_F(CompressionTest, CompressedBarsWriteTheirPricesInTheGeneralFormatWhateverWasStored) {
  // Texts another program stored: other separator, superfluous zeros, a letter, 16 and 18 bytes.
  ASSERT_TRUE(db_->Sql().exec(
      "INSERT INTO DAX VALUES (101, '1,50', '2.5', '1', '2', 1), (102, '9', '2.50', '0.5', 'abc', 2),"
      " (104, '7', '2.25', '0.50', '1.2500', 3),"
      " (106, '0', '1.23456789012345', '-0.5', '123456789.1234567', 1),"
      " (107, '3', '1.2345678901234567', '-0.50', '-2', 1)"));
  auto lines = Export(0, 1000, 5);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "1.5;2.5;0.5;1.25;6;01/01/1970 01:45:00;100;105");
  // The high of 107 rounds to 15 significant digits; the open is the first that is not zero.
  EXPECT_EQ(lines[2], "3;1.23456789012346;-0.5;-2;2;01/01/1970 01:50:00;105;110");
}

// A '"' in the date format never reaches a line, whatever the compression.
TEST(HistoryExport, LeavesQuotesOfTheDateFormatOut) {
  auto quoted = TLocaleSettings::englishLike();
  quoted.shortDateFormat = "dd'\"'mm";
  std::string error;
  auto db = TQuoteDatabase::OpenFile(":memory:", quoted, &error);
  ASSERT_TRUE(db) << error;
  ASSERT_TRUE(db->CreateSymbolTable("DAX"));
  ASSERT_TRUE(db->Sql().exec("INSERT INTO DAX VALUES (201, '1.5', '2.5', '1', '2', 4),"
                             " (202, '2', '3', '1.50', '2.5', 1)"));
  for (const auto& [compression, expected] :
       std::vector<std::pair<int, std::vector<std::string>>>{
           {1,
            {"START", "1.5;2.5;1;2;4;0101 03:21:00;201;201", "2;3;1.5;2.5;1;0101 03:22:00;202;202",
             "END"}},
           {5, {"START", "1.5;3;1;2.5;5;0101 03:25:00;200;205", "END"}}}) {
    std::vector<std::string> lines;
    EXPECT_TRUE(ExportHistory(*db, "DAX", 0, 1000, compression,
                              [&](std::string_view l) { lines.emplace_back(l); }));
    EXPECT_EQ(lines, expected) << compression;
  }
}

TEST(BarLine, FollowsTheTemplateAndAppendsThePeriod) {
  auto locale = TLocaleSettings::germanLike();
  locale.decimalSeparator = '.';
  TCompressedQuote c;
  c.Symbol = "DAX X";
  c.Open = 1.2345, c.High = 1.2350, c.Low = 1.2340, c.Close = 1.2348;
  c.Volume = 120;
  c.PeriodEnd =
      static_cast<std::int32_t>(TCommons::MinuteKey(EncodeDateTime(2026, 12, 13, 13, 5, 0)));
  c.PeriodStart = c.PeriodEnd - 5;
  EXPECT_EQ(c.PeriodEnd, 29952785);
  EXPECT_EQ(ExportQuoteLine(c, "OHLCVZ", locale),
            "1.2345;1.235;1.234;1.2348;120;13.12.2026 13:05:00;29952780;29952785");
  EXPECT_EQ(ExportQuoteLine(c, "NDTU", locale),
            "DAX X;13.12.2026;13:05:00;1797167100;29952780;29952785");
}

// The export writes its bar lines the short way; they must be the template's "OHLCVZ" lines,
// byte for byte, also for prices far from the usual (tiny, huge, NaN, infinite) and a date format
// with a quoted part.
TEST(BarLine, TheExportsShortWayWritesTheTemplatesLine) {
  auto quoted = TLocaleSettings::germanLike();
  quoted.shortDateFormat = "dd'\"'mm";  // a '"' in the date, which the line leaves out
  const TLocaleSettings locales[] = {TLocaleSettings::germanLike(), TLocaleSettings::englishLike(),
                                     quoted};
  const double prices[] = {1.2345, -0.5, 0, 1e-7, 123456789012345.0, 1e20, 0.1 + 0.2,
                           std::nan(""), INFINITY, -INFINITY, 9999999.0, -999999.0};
  for (const auto& locale : locales) {
    TBarLineFormatter formatter(locale);
    TCompressedQuote c;
    for (int i = 0; i < 12; ++i) {
      c.Open = prices[i], c.High = prices[(i + 3) % 12];
      c.Low = prices[(i + 5) % 12], c.Close = prices[(i + 7) % 12];
      c.Volume = i * 1000 - 3;
      c.PeriodEnd = 29952785 + i * 700, c.PeriodStart = c.PeriodEnd - 5 + (i == 4 ? 5 : 0);
      EXPECT_EQ(formatter.FormatBar(c), ExportQuoteLine(c, "OHLCVZ", locale)) << i;
    }
  }
}

TEST(RealTimeCompression, AlignsToNowAndStartsTheNextPeriodFromTheSourceClose) {
  TQuote q;
  q.Minutes = 1003;
  q.Close = 10;
  q.LastVolume = 2;
  TCompressedQuote c;
  c.Compression = 5;
  const TDateTime now = TCommons::DateTimeFromMinuteKey(1003) + 20.0 / 86400;
  Init(c, &q, now);  // compression was set before: the first update merges at once
  EXPECT_EQ(c.PeriodStart, 1000);
  EXPECT_EQ(c.PeriodEnd, 1005);
  EXPECT_EQ(c.Open, 10);
  EXPECT_EQ(c.Volume, 2);
  q.Close = 12;
  Update(c, now);
  EXPECT_EQ(c.High, 12);
  EXPECT_EQ(c.Volume, 4);
  // Minute 1005 still ends at 1005; minute 1007 (after a minute without ticks) starts the next
  // period with its own close, whatever minute was merged before.
  q.Minutes = 1005;
  q.Close = 9;
  Update(c, now);
  EXPECT_EQ(c.PeriodEnd, 1005);
  EXPECT_EQ(c.Low, 9);
  q.Minutes = 1007;
  q.Close = 11;
  Update(c, now);
  EXPECT_TRUE(c.NewPeriod);
  EXPECT_EQ(c.PeriodStart, 1005);
  EXPECT_EQ(c.PeriodEnd, 1010);
  EXPECT_EQ(c.Open, 11);
  EXPECT_EQ(c.Low, 11);
  EXPECT_EQ(c.Volume, 2);
}

TEST(RealTimeCompression, PeriodEndOfRoundsUpToTheCompression) {
  struct Case {
    std::int64_t minute;
    std::int32_t compression, end;
  } cases[] = {{100, 5, 100}, {101, 5, 105}, {105, 5, 105}, {106, 5, 110},
               {59, 60, 60},  {61, 60, 120}, {1, 1, 1},     {-3, 5, 0}};
  for (const auto& k : cases)
    EXPECT_EQ(PeriodEndOf(k.minute, k.compression), k.end) << k.minute << "/" << k.compression;
}

TEST(RealTimeCompression, VolumeSumsStopAtTheLimitsOf32Bits) {
  struct Case {
    bool history;
    std::int32_t volume;  // of every merged bar or tick
    std::int32_t expected;
  };
  for (const Case& k : {Case{false, 2000000000, INT32_MAX}, Case{true, 2000000000, INT32_MAX},
                        Case{true, -2000000000, INT32_MIN}, Case{false, 1000, 3000}}) {
    TQuote q;
    q.Minutes = 1003;
    q.Open = q.High = q.Low = q.Close = 10;
    q.Volume = q.LastVolume = k.volume;
    TCompressedQuote c;
    c.Compression = 5;
    c.HistoryMode = k.history;
    const TDateTime now = TCommons::DateTimeFromMinuteKey(1003) + 20.0 / 86400;
    Init(c, &q, now);
    Update(c, now);
    Update(c, now);
    EXPECT_EQ(c.Volume, k.expected) << k.history << " " << k.volume;
  }
}

// Dates of the statistics are Unix seconds in full, also after 2038-01-19 (2^31 seconds).
TEST_F(CompressionTest, StatisticsDatesAfter2038KeepTheirSecondsAndThe52WeekLimit) {
  // 2040-01-02 00:00 is 25,568 days after 1970-01-01 (70 years, 17 leap days, one day).
  const TDateTime day = EncodeDateTime(2040, 1, 2, 0, 0, 0);
  auto stats = LoadStatistics(*db_, "DAX", day);
  TQuote bar;
  bar.Minutes = static_cast<std::int32_t>(TCommons::MinuteKey(day));
  bar.High = 110, bar.Low = 90;
  bar.NewBar = true;
  EXPECT_TRUE(StoreBarWithStatistics(*db_, "DAX", bar, stats));
  EXPECT_EQ(Query("SELECT YearlyHighDate, YearlyLowDate, W52HighDate, W52LowDate FROM CommonTable"),
            "2209075200|2209075200|2209075200|2209075200");
  // Five months later the 52-week values still hold; fourteen months later they are too old.
  EXPECT_EQ(LoadStatistics(*db_, "DAX", EncodeDateTime(2040, 6, 1, 0, 0, 0)).High52Weeks.Price, 110);
  const auto later = LoadStatistics(*db_, "DAX", EncodeDateTime(2041, 3, 1, 0, 0, 0));
  EXPECT_EQ(later.High52Weeks.Price, 0);
  EXPECT_EQ(later.Low52Weeks.Price, TQuoteStatistics::kInitialLow);
}

TEST_F(CompressionTest, StatisticsInsertOnceThenUpdateAndReloadTheYearlyAnd52WeekValues) {
  const TDateTime now = EncodeDateTime(2026, 6, 1, 12, 0, 0);
  auto stats = LoadStatistics(*db_, "DAX", now);
  EXPECT_EQ(stats.ActYear, 2026);
  EXPECT_EQ(stats.YearLow.Price, 1000000.0);
  TQuote bar;
  bar.Minutes = static_cast<std::int32_t>(TCommons::MinuteKey(now));
  bar.High = 110, bar.Low = 90;
  bar.NewBar = true;
  EXPECT_TRUE(StoreBarWithStatistics(*db_, "DAX", bar, stats));
  EXPECT_EQ(
      Query("SELECT Symbol, ActYear, YearlyHigh, YearlyLow, W52High, W52Low FROM CommonTable"),
      "DAX|2026|110|90|110|90");

  // A low equal to the stored one changes nothing; a NaN low replaces it.
  bar.High = 100;
  bar.Low = 90;
  EXPECT_FALSE(UpdateStatistics(*db_, stats, bar));
  bar.Low = std::nan("");
  EXPECT_TRUE(UpdateStatistics(*db_, stats, bar));
  EXPECT_TRUE(std::isnan(stats.YearLow.Price));
  bar.Low = 80;
  bar.High = 120;
  EXPECT_TRUE(UpdateStatistics(*db_, stats, bar));
  EXPECT_EQ(Query("SELECT COUNT(*), MAX(YearlyHigh), MAX(W52Low) FROM CommonTable"), "1|120|80");

  // A restart later in the same year continues the year's values.
  auto restarted = LoadStatistics(*db_, "DAX", EncodeDateTime(2026, 9, 1, 0, 0, 0));
  EXPECT_EQ(restarted.YearHigh.Price, 120);
  EXPECT_EQ(restarted.YearLow.Price, 80);
  bar.High = 115, bar.Low = 85;  // within the year's range: nothing to save
  EXPECT_FALSE(UpdateStatistics(*db_, restarted, bar));

  // Next year the yearly values start afresh; the 52-week values still hold.
  auto next = LoadStatistics(*db_, "DAX", EncodeDateTime(2027, 3, 1, 0, 0, 0));
  EXPECT_EQ(next.YearHigh.Price, 0);
  EXPECT_EQ(next.YearLow.Price, 1000000.0);
  EXPECT_EQ(next.High52Weeks.Price, 120);
  EXPECT_EQ(next.Low52Weeks.Price, 80);
  // A program running over New Year: the first bar of 2027 starts the year's values with its own.
  TQuote january;
  january.Minutes = static_cast<std::int32_t>(TCommons::MinuteKey(EncodeDateTime(2027, 1, 4, 9, 0, 0)));
  january.High = 101, january.Low = 99;
  EXPECT_TRUE(UpdateStatistics(*db_, restarted, january));
  EXPECT_EQ(Query("SELECT ActYear, YearlyHigh, YearlyLow, W52High, W52Low FROM CommonTable"),
            "2027|101|99|120|80");
  auto in2027 = LoadStatistics(*db_, "DAX", EncodeDateTime(2027, 3, 1, 0, 0, 0));
  EXPECT_EQ(in2027.YearHigh.Price, 101);
  EXPECT_EQ(in2027.YearLow.Price, 99);
  // Two years on, none of them are found.
  auto later = LoadStatistics(*db_, "DAX", EncodeDateTime(2028, 9, 1, 0, 0, 0));
  EXPECT_EQ(later.YearHigh.Price, 0);
  EXPECT_EQ(later.High52Weeks.Price, 0);
}
