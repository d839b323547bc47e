// The Wave59 writer: day files of the history export read back, the day list and the last-time
// rule, start fresh, aliases, and the real-time line.
#include "outputs/w59/w59_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/commons.h"
#include "platform/locale/date_time.h"
#include "platform/loop/epoll_event_loop.h"
#include "quotes/db/quote_database.h"
#include "platform/testing/support/temp_dir.h"

namespace qavix {
namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

// Minimal host for a `TW59Target`: it lends the event loop the target's listener is built on,
// keeps trace lines in memory and discards logged failures.
struct TestHost final : IOutputHost {
  platform::EpollEventLoop loop;
  std::string home;
  TOutputTargets targets;
  std::vector<std::string> traces;
  platform::EventLoop& Loop() override { return loop; }
  TDateTime CorrectedNow() const override { return 0; }
  const std::string& HomeFolder() const override { return home; }
  const TOutputTargets& Targets() const override { return targets; }
  void LogFailure(std::string_view, std::string_view, int, std::string_view) override {}
  bool TraceEnabled() const override { return true; }
  void Trace(std::string_view line) override { traces.emplace_back(line); }
};

// Minute key of a time in December 2026. Stored bars and range ends both come from here, so a bar
// and a limit given the same time get equal keys.
std::int64_t Key(int day, int h, int m) {
  return TCommons::MinuteKey(platform::EncodeDateTime(2026, 12, day, h, m, 0));
}

// Each test gets its own temporary folder, which serves as the Qavix home of the database and also
// contains the Wave59 folder. The table DAX starts empty and no aliases are set, so exports go to
// the folder DAX unless a test changes that.
struct W59Export : ::testing::Test {
  testing_support::TempDir tmp{"w59"};
  platform::TLocaleSettings locale = platform::TLocaleSettings::englishLike();
  std::unique_ptr<TQuoteDatabase> db;
  TW59Paths paths;
  TW59Aliases aliases;

  void SetUp() override {
    std::string error;
    db = TQuoteDatabase::Open(tmp.path().string(), locale, &error);
    ASSERT_TRUE(db) << error;
    ASSERT_TRUE(db->CreateSymbolTable("DAX"));
    paths = TW59Paths::For(tmp.path().string());
    // `For` takes the Wave59 folder from the settings or the environment, so it is replaced here
    // to keep the exports inside the temporary folder. Both paths must end with a slash because
    // names are appended to them directly.
    paths.wave59Folder = tmp / "Wave59 RT/";
    paths.dataFolder = paths.wave59Folder + "data/IB/";
    std::filesystem::create_directories(paths.dataFolder);
  }
  // Stores one finished bar in DAX. A failed ASSERT here leaves only this helper, not the calling
  // test.
  void Bar(int day, int h, int m, double o, double hi, double lo, double c, int v) {
    TQuote q;
    q.Minutes = static_cast<std::int32_t>(Key(day, h, m));
    q.Open = o, q.High = hi, q.Low = lo, q.Close = c, q.Volume = v;
    q.NewBar = true;
    ASSERT_TRUE(db->StoreBar("DAX", q));
  }
  // The request is filled by position, so this list must follow the field order of
  // `TW59ExportRequest`; swapped range ends would still compile.
  TW59ExportResult Export(std::int64_t from, std::int64_t to, bool fresh = false) {
    return ExportToW59(*db, paths, aliases, {"DAX", from, to, 1, fresh});
  }
  std::string File(const std::string& name) { return ReadFile(paths.dataFolder + "DAX/" + name); }
};

TEST(W59Paths, TheChosenFolderComesBeforeProgramFiles) {
  testing_support::TempDir home{"w59paths"};
  ::setenv("ProgramFiles", "/opt/pf", 1);
  EXPECT_EQ(TW59Paths::For(home.path().string()).wave59Folder, "/opt/pf/Wave59 RT/");
  testing_support::WriteFile(home / "init/global.ini", "[FrmClient_W59]\nW59PATH=/data/w59\n");
  const TW59Paths chosen = TW59Paths::For(home.path().string());
  EXPECT_EQ(chosen.wave59Folder, "/data/w59/");
  EXPECT_EQ(chosen.dataFolder, "/data/w59/data/IB/");
  // A W59PATH of 0 counts as no choice, so the folder falls back to the one under $ProgramFiles.
  testing_support::WriteFile(home / "init/global.ini", "[FrmClient_W59]\nW59PATH=0\n");
  EXPECT_EQ(TW59Paths::For(home.path().string()).wave59Folder, "/opt/pf/Wave59 RT/");
  ::unsetenv("ProgramFiles");
}

TEST(W59Times, HourAndMinuteWithoutLeadingZeros) {
  struct Case {
    int h, m, expected;
  };
  // The value is hour * 100 + minute: 9:05 gives 905, 0:05 gives 5 and midnight gives 0. Within a
  // day a later time is therefore a larger number.
  for (const Case c : {Case{9, 5, 905}, Case{0, 5, 5}, Case{13, 30, 1330}, Case{0, 0, 0}, Case{23, 59, 2359}}) {
    EXPECT_EQ(W59Time(platform::EncodeDateTime(2026, 12, 1, c.h, c.m, 0)), c.expected);
  }
  // Unlike the time, the day keeps its leading zeros, so 3 February gives 0203 after the year.
  EXPECT_EQ(W59Day(platform::EncodeDateTime(2026, 2, 3, 4, 5, 0)), "20260203");
}

TEST_F(W59Export, BarsGoToTheFilesOfTheirDay) {
  Bar(1, 9, 5, 1.1, 1.3, 1.0, 1.2, 50);
  // A bar ending at midnight belongs to the day that begins then: it is written as time 0 in the
  // file of 2 December, not at the end of 1 December.
  Bar(2, 0, 0, 2.1, 2.3, 2.0, 2.2, 60);
  // This bar lies exactly on the end of the range and must still be exported.
  Bar(3, 0, 0, 3.5, 3.5, 3.5, 3.5, 7);
  // 1 to 3 December, 00:00 to 00:00: three days in the list.
  TW59ExportResult r = Export(Key(1, 0, 0), Key(3, 0, 0));
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(File("20261201.txt"), "905 1.1\r\n905 1.3\r\n905 1\r\n905 1.2\r\n");
  EXPECT_EQ(File("20261201v.txt"), "905 50\r\n");
  EXPECT_EQ(File("20261202.txt"), "0 2.1\r\n0 2.3\r\n0 2\r\n0 2.2\r\n");
  EXPECT_EQ(File("20261202v.txt"), "0 60\r\n");
  // The last row is written once.
  EXPECT_EQ(File("20261203.txt"), "0 3.5\r\n0 3.5\r\n0 3.5\r\n0 3.5\r\n");
  EXPECT_EQ(File("20261203v.txt"), "0 7\r\n");
  EXPECT_EQ(r.bars, 3);

  // The same export again adds nothing: no bar is later than its day's last line.
  r = Export(Key(1, 0, 0), Key(3, 0, 0));
  EXPECT_EQ(r.bars, 0);
  EXPECT_EQ(File("20261201v.txt"), "905 50\r\n");
}

TEST_F(W59Export, BarsOfDaysOutsideTheListAndBarsNotAfterTheLastLineAreDropped) {
  Bar(1, 9, 5, 1, 1, 1, 1, 1);
  Bar(1, 9, 6, 2, 2, 2, 2, 2);
  Bar(4, 7, 0, 3, 3, 3, 3, 3);
  WriteFile(paths.dataFolder + "DAX/20261201.txt", "904 0.5\r\n905 0.5");  // no line break at the end
  TW59ExportResult r = Export(Key(1, 9, 0), Key(3, 8, 0));
  EXPECT_EQ(r.error, "");
  // The existing last line has no line break, so one is added before 906 is appended; otherwise
  // the new text would run on from "905 0.5".
  EXPECT_EQ(File("20261201.txt"), "904 0.5\r\n905 0.5\r\n906 2\r\n906 2\r\n906 2\r\n906 2\r\n");
  // There was no volume file beforehand, yet 905 is missing here too: the last time in the price
  // file decides for both files.
  EXPECT_EQ(File("20261201v.txt"), "906 2\r\n");
  EXPECT_FALSE(std::filesystem::exists(paths.dataFolder + "DAX/20261204.txt"));
  EXPECT_EQ(r.bars, 1);
  EXPECT_EQ(r.dropped, 1);  // 09:05 (not after 905); 4 December lies beyond the range
}

TEST_F(W59Export, EveryCalendarDayOfTheRangeIsInTheList) {
  // 1 December 12:00 to 3 December 11:00 is 47 hours, yet three calendar days.
  Bar(1, 12, 0, 1, 1, 1, 1, 1);
  Bar(2, 12, 0, 2, 2, 2, 2, 2);
  Bar(3, 10, 30, 3, 3, 3, 3, 3);
  // Counting whole 24-hour steps would give 47 / 24 = 1, plus the first day makes two, and the bar
  // of 3 December would be lost. The days must come from the calendar dates.
  TW59ExportResult r = Export(Key(1, 12, 0), Key(3, 11, 0));
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.bars, 3);
  EXPECT_EQ(r.dropped, 0);
  EXPECT_EQ(File("20261203.txt"), "1030 3\r\n1030 3\r\n1030 3\r\n1030 3\r\n");
  EXPECT_EQ(File("20261203v.txt"), "1030 3\r\n");
  // Start fresh sets aside the files of the last day too.
  r = Export(Key(1, 12, 0), Key(3, 11, 0), true);
  // All three bars are written again because, with the old files set aside, no last line is left
  // to hold them back.
  EXPECT_EQ(r.bars, 3);
  EXPECT_EQ(File("20261203.txt.deleted"), File("20261203.txt"));
}

TEST_F(W59Export, StartFreshSetsTheDayFilesAsideUnderAFreeName) {
  Bar(1, 9, 5, 1, 1, 1, 1, 1);
  ASSERT_EQ(Export(Key(1, 0, 0), Key(1, 23, 0)).bars, 1);
  // The first fresh export renames the files to .deleted; the next finds that name taken and uses
  // .deleted.2, so the earlier copy survives. Without the fresh flag each repeat would append 0
  // bars.
  ASSERT_EQ(Export(Key(1, 0, 0), Key(1, 23, 0), true).bars, 1);  // written anew
  ASSERT_EQ(Export(Key(1, 0, 0), Key(1, 23, 0), true).bars, 1);
  EXPECT_EQ(File("20261201.txt"), "905 1\r\n905 1\r\n905 1\r\n905 1\r\n");
  EXPECT_EQ(File("20261201.txt.deleted"), File("20261201.txt"));
  EXPECT_EQ(File("20261201.txt.deleted.2"), File("20261201.txt"));
  EXPECT_EQ(File("20261201v.txt.deleted.2"), "905 1\r\n");
}

TEST_F(W59Export, DatesAreCheckedAndAMissingParentFolderEndsTheExport) {
  Bar(1, 9, 5, 1, 1, 1, 1, 1);
  EXPECT_EQ(Export(-1, Key(1, 23, 0)).errorNumber, 103);
  // Both ends fall on the same day, so the order is checked by minute and not just by date.
  EXPECT_EQ(Export(Key(1, 23, 0), Key(1, 0, 0)).errorNumber, 104);
  // The folders below the chosen Wave59 folder are made as needed; the Wave59 folder itself
  // is never made.
  std::filesystem::remove_all(tmp / "Wave59 RT/data");
  TW59ExportResult made = Export(Key(1, 0, 0), Key(1, 23, 0));
  EXPECT_EQ(made.error, "");
  EXPECT_EQ(made.bars, 1);
  EXPECT_EQ(File("20261201.txt"), "905 1\r\n905 1\r\n905 1\r\n905 1\r\n");
  paths.wave59Folder = tmp / "missing/";
  paths.dataFolder = paths.wave59Folder + "data/IB/";
  TW59ExportResult r = Export(Key(1, 0, 0), Key(1, 23, 0));
  EXPECT_NE(r.error.find("the Wave59 folder " + (tmp / "missing/") + " does not exist"),
            std::string::npos)
      << r.error;
  EXPECT_FALSE(std::filesystem::exists(tmp / "missing"));
}

TEST_F(W59Export, AliasesNameTheFolderAndMayNotLeaveTheDataFolder) {
  const std::string file = tmp / "init/w59.ali";
  std::filesystem::create_directories(tmp.path() / "init");
  std::string error;
  for (const char* bad : {"..", "a/b", "x\\y", "."}) {
    EXPECT_FALSE(aliases.Save(file, {{"DAX", bad}}, &error)) << bad;
  }
  // The refused rows left no file behind, so the check comes before any writing.
  EXPECT_FALSE(std::filesystem::exists(file));
  // "=" has one character and "A=" has two, so both rows are skipped for their length rather than
  // refused for their empty symbol.
  ASSERT_TRUE(aliases.Save(file, {{"", ""}, {"A", ""}, {"dax", "GER30"}, {"ES", "ES"}}, &error)) << error;
  EXPECT_EQ(ReadFile(file), "dax=GER30\r\nES=ES\r\n");  // the empty row and "A=" are dropped
  TW59Aliases loaded;
  loaded.Load(file);
  EXPECT_EQ(loaded.SymbolOf("DAX"), "GER30");  // names compared without regard to case
  EXPECT_EQ(loaded.SymbolOf("GOLD"), "GOLD");
  Bar(1, 9, 5, 1, 1, 1, 1, 1);
  aliases = loaded;
  ASSERT_EQ(Export(Key(1, 0, 0), Key(1, 23, 0)).bars, 1);
  // Read by its full path, since `File` looks only in the DAX folder.
  EXPECT_EQ(ReadFile(paths.dataFolder + "GER30/20261201v.txt"), "905 1\r\n");
}

TEST(W59RealTime, TheLineCarriesTheAliasTheChosenSeparatorAndTheLastVolume) {
  TestHost host;
  platform::TLocaleSettings locale = platform::TLocaleSettings::englishLike();
  TW59Target target(host, locale);
  testing_support::TempDir tmp("w59rt");
  WriteFile(tmp / "w59.ali", "DAX=GER30\r\n");
  target.Aliases().Load(tmp / "w59.ali");
  // The last volume is read through the bar's `Source` pointer, so this quote must stay alive as
  // long as the bar is used.
  TQuote source;
  source.LastVolume = 7;
  TCompressedQuote bar;
  bar.Symbol = "DAX";
  bar.Close = 1.2345;
  bar.LastTick = platform::EncodeDateTime(2026, 12, 13, 13, 5, 7);
  bar.Source = &source;
  // The comma is the target's default and does not come from the English-like locale. The time
  // 13:05:07 becomes 1305, without its seconds.
  EXPECT_EQ(target.RealTimeLine(bar), "GER30:pv:20261213:1305:1,2345|7!");
  target.SetDecimalSeparator('.');
  // EURUSD has no alias, so the table name itself is used as the symbol.
  bar.Symbol = "EURUSD";
  EXPECT_EQ(target.RealTimeLine(bar), "EURUSD:pv:20261213:1305:1.2345|7!");
}

}  // namespace
}  // namespace qavix
