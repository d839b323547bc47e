// Tests of the MT4 history export: bars from db.db59 into the history file, continuation after
// the last written bar, start fresh, the checks of the dates and the folder, and bar lines.
#include "app/commons.h"
#include "outputs/mt4/mt4_export.h"

#include <gtest/gtest.h>

#include <cstring>

#include "quotes/db/quote_database.h"
#include "platform/testing/support/temp_dir.h"

namespace qavix {
namespace {

// Runs ExportToMT4 against a real quote database in a temporary folder and judges it by the size
// and bytes of the resulting .hst file. The fixture stores one flat bar a minute from 09:00 on,
// whose price tells its row: row i costs 1 + i/100. Request() then asks for five-minute bars over
// a range far wider than the rows. Tests export again with the same writer and, between runs, add
// rows or change the request to see where the export resumes. ReadBarLine is tested apart, on
// literal lines.
struct ExportFixture : ::testing::Test {
  testing_support::TempDir dir{"mt4export"};
  platform::TLocaleSettings locale = platform::TLocaleSettings::germanLike();
  std::unique_ptr<TQuoteDatabase> db;
  TMT4HistoryWriter writer;
  const std::int64_t k0 = TCommons::MinuteKey(platform::EncodeDateTime(2026, 12, 14, 9, 0, 0));
  void SetUp() override {
    std::string error;
    db = TQuoteDatabase::Open(dir.path().string(), locale, &error);
    ASSERT_TRUE(db) << error;
    db->CreateSymbolTable("EURUSD");
    db->RefreshTables();
    AddRows(0, 12);
    // Made up front because is_empty() throws on a folder that does not exist, and the refusal
    // test ends with that check.
    std::filesystem::create_directories(dir.path() / "hst");
  }
  void AddRows(int from, int to) {
    for (int i = from; i < to; ++i) {
      TQuote q;
      q.Minutes = static_cast<std::int32_t>(k0 + i);
      // Distinct prices show which rows went into a bar: open 1.06 with close 1.10 can only be
      // rows 6 to 10.
      q.Open = q.High = q.Low = q.Close = 1.0 + i / 100.0;
      q.Volume = 10;
      q.NewBar = true;
      ASSERT_TRUE(db->StoreBar("EURUSD", q));
    }
  }
  TMT4ExportRequest Request() {
    TMT4ExportRequest r;
    r.symbol = "EURUSD";
    r.fromKey = k0;
    r.toKey = k0 + 1000;
    r.barLength = 5;
    r.historyFolder = dir / "hst";
    return r;
  }
  // Needs a file that holds at least the header, as the unsigned subtraction would wrap below 148
  // bytes. 324 bytes give (324 - 148) / 44 = 4.
  std::size_t Records() {
    return (testing_support::ReadFile(dir / "hst/EURUSD5.hst").size() - 148) / 44;
  }
};

TEST_F(ExportFixture, ExportsCompressedBarsAndContinuesWithTheLastPeriod) {
  std::vector<bool> lamp;
  auto result = ExportToMT4(*db, writer, Request(), [&](bool on) { lamp.push_back(on); });
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(lamp, (std::vector<bool>{true, false}));
  EXPECT_EQ(result.bars, 4);  // periods ending 09:00 (row 0), 09:05, 09:10 and 09:15 (row 11)
  EXPECT_EQ(Records(), 4u);
  // Row 11 is the last one stored, yet the record bears the end of its period, minute 15, and not
  // the minute of the row.
  const std::int32_t lastEnd = static_cast<std::int32_t>((k0 + 15) * 60);
  EXPECT_EQ(writer.LastBarTime(dir / "hst", "EURUSD", 5), lastEnd);

  auto again = ExportToMT4(*db, writer, Request());  // the last period is written again
  // The last bar covers minutes 11 to 15, so the export resumes at 15 - 5 + 1 = 11.
  EXPECT_EQ(again.fromKey, k0 + 11);
  EXPECT_EQ(again.bars, 1);
  EXPECT_EQ(Records(), 4u);
  // Rows 12 to 15 stay absent, so the 09:15 bar is rewritten from row 11 alone and two new bars
  // follow it: 4 + 2 = 6 records.
  AddRows(16, 26);
  auto more = ExportToMT4(*db, writer, Request());
  ASSERT_TRUE(more.ok()) << more.error;
  EXPECT_EQ(more.bars, 3);  // 09:15 again, 09:20 (rows 16-20), 09:25 (rows 21-25)
  EXPECT_EQ(Records(), 6u);

  auto fresh = Request();
  fresh.startFresh = true;
  auto redone = ExportToMT4(*db, writer, fresh);
  ASSERT_TRUE(redone.ok());
  EXPECT_EQ(Records(), 6u);  // periods ending 09:00 ... 09:25; the old file is gone
}

TEST_F(ExportFixture, ContinuingAfterAnIncompleteLastBarLosesNoMinute) {
  auto first = Request();
  first.toKey = k0 + 8;  // the bar ending 09:10 holds only rows 6 to 8
  ASSERT_TRUE(ExportToMT4(*db, writer, first).ok());
  EXPECT_EQ(Records(), 3u);
  auto rest = ExportToMT4(*db, writer, Request());
  ASSERT_TRUE(rest.ok()) << rest.error;
  // The unfinished bar ends at minute 10, so the start goes back to 10 - 5 + 1 = 6 and not on to
  // minute 9, which would lose rows 6 to 8.
  EXPECT_EQ(rest.fromKey, k0 + 6);
  EXPECT_EQ(Records(), 4u);
  // The bar ending 09:10, whole: rows 6 to 10, five volumes of 10, open 1.06, close 1.10.
  const std::string h = testing_support::ReadFile(dir / "hst/EURUSD5.hst");
  auto dbl = [&](std::size_t at) {
    double v;
    std::memcpy(&v, h.data() + at, 8);
    return v;
  };
  // The third record: 148 + 88 = 236. Within it open lies at 4, close at 28 and volume at 36.
  const std::size_t rec = 148 + 2 * 44;
  EXPECT_DOUBLE_EQ(dbl(rec + 4), 1.06);
  EXPECT_DOUBLE_EQ(dbl(rec + 28), 1.10);
  EXPECT_EQ(dbl(rec + 36), 50.0);
}

TEST_F(ExportFixture, ChecksDatesFolderAndBarLength) {
  struct Case {
    std::int64_t from, to;
    std::string folder;
    int length;
    int errorNumber;
  };
  const std::string f = dir / "hst";
  // A bar length of 0 has no number of its own: errorNumber stays 0 and ok() is false through the
  // error text alone.
  for (const Case& c : {Case{-1, k0, f, 5, 102}, Case{k0, 0, f, 5, 102}, Case{k0, k0, f, 5, 103},
                        Case{k0 + 5, k0, f, 5, 103}, Case{k0, k0 + 9, "", 5, 101},
                        Case{k0, k0 + 9, f, 0, 0}}) {
    auto r = Request();
    r.fromKey = c.from, r.toKey = c.to, r.historyFolder = c.folder, r.barLength = c.length;
    auto result = ExportToMT4(*db, writer, r);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.errorNumber, c.errorNumber);
  }
  // A refused request leaves no file behind, not even one with a bare header.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "hst"));
}

TEST(ReadBarLine, ReadsTheEightFieldsOrRefuses) {
  const auto locale = platform::TLocaleSettings::germanLike();
  TCompressedQuote bar;
  // German settings read the comma as the decimal sign, and the blank before the last key is
  // accepted.
  ASSERT_TRUE(ReadBarLine("1,2345;1,235;1,234;1,2348;120;13.12.2026 13:05:00;29952780; 29952785",
                          locale, bar));
  EXPECT_EQ(bar.Open, 1.2345);
  EXPECT_EQ(bar.Low, 1.234);
  EXPECT_EQ(bar.Volume, 120);
  EXPECT_EQ(bar.PeriodStart, 29952780);
  EXPECT_EQ(bar.PeriodEnd, 29952785);
  EXPECT_EQ(TCommons::UnixSeconds(bar.LastTick), 29952785LL * 60);
  // One fault each: too few fields, a volume that is no number, a date that is no date, and a
  // ninth field.
  for (const char* bad : {"1;2;3", "1;2;3;4;x;13.12.2026 13:05:00;1;2",
                          "1;2;3;4;5;yesterday;1;2", "1;2;3;4;5;13.12.2026 13:05:00;1;2;9"})
    EXPECT_FALSE(ReadBarLine(bad, locale, bar)) << bad;
}

}  // namespace
}  // namespace qavix
