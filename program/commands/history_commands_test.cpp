// The history commands on a fresh home: range times, exports of a range and of compressed bars,
// the MT4 and Wave59 back-fills, and clear failures for bad command lines.
#include "program/commands/history_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/testing/support/temp_dir.h"
#include "quotes/db/import_export.h"
#include "quotes/db/quote_database.h"

namespace qavix {
namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

// 2026-12-14 00:00 as a minute key: 20,801 days after 1970-01-01 (56 years with 14 leap days,
// then 334 days to 1 December and 13 more), times 1,440.
constexpr std::int64_t kDec14 = 29'953'440;

// Gives each test a new home folder with a table DAX of four bars and a table EMPTY without bars.
// Tests call Run() with the words of a command line, then check the exit code, the two streams and
// the files written. The range times are tested apart from this, as they need no database.
class HistoryCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // DAX: 10:00, 10:01, 10:03 and 10:06 of 14 December 2026.
    std::string error;
    // Closed when SetUp ends, so that each command opens the database by itself.
    auto db = TQuoteDatabase::Open(home_.path().string(), platform::TLocaleSettings::capture(), &error);
    ASSERT_TRUE(db);
    // A row is key, open, high, low, close and volume. The minutes left out, such as 10:02, let
    // the tests tell bars from elapsed minutes.
    const std::string rows = std::to_string(kDec14 + 600) + "|1|2|0|1|5\n" +
                             std::to_string(kDec14 + 601) + "|2|3|1|2|1\n" +
                             std::to_string(kDec14 + 603) + "|4|4|4|4|2\n" +
                             std::to_string(kDec14 + 606) + "|5|6|5|6|3\n";
    TImportToDB importer(*db);
    ASSERT_TRUE(importer.ImportFile(WriteFile(home_ / "dax.csv", rows), "DAX").Ok);
    ASSERT_TRUE(db->CreateSymbolTable("EMPTY"));
  }
  // Puts --home in front, so IsHistoryCommand() also has to step over its value. The streams are
  // emptied first, so they hold the text of the last run only. The environment lookup finds
  // nothing, which keeps the user's own home out of the test.
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home_.path().string()});
    out_.str("");
    err_.str("");
    EXPECT_TRUE(IsHistoryCommand(args));
    return RunHistoryCommand(args, [](const char*) -> const char* { return nullptr; }, out_, err_);
  }
  // Key(601) is 10:01, written "29954041".
  std::string Key(int minuteOfDec14) { return std::to_string(kDec14 + minuteOfDec14); }

  testing_support::TempDir home_{"historycli"};
  std::ostringstream out_, err_;
};

// A lone date at the end of a range gains 23 * 60 + 59 = 1439 minutes, while a given time ignores
// endOfDay. "2026-12-14 9:30" fails by its length of 15, and "14.12.2026" has the right length but
// no dashes in their places.
TEST(RangeTime, DatesAndTimesBecomeLocalMinuteKeys) {
  struct Case {
    const char* text;
    bool endOfDay;
    std::optional<std::int64_t> key;
  } cases[] = {
      {"2026-12-14", false, kDec14},
      {"2026-12-14", true, kDec14 + 1439},
      {"2026-12-14 09:30", false, kDec14 + 570},
      {"2026-12-14T09:30", true, kDec14 + 570},
      {"1970-01-01", false, 0},
      {"2024-02-29", false, 19'782 * 1440},  // 54 years with 13 leap days, then 59 days
      {"2026-02-29", false, std::nullopt},
      {"2026-13-01", false, std::nullopt},
      {"2026-12-14 24:00", false, std::nullopt},
      {"2026-12-14 9:30", false, std::nullopt},
      {"14.12.2026", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseRangeTime(c.text, c.endOfDay), c.key) << c.text;
}

TEST_F(HistoryCommandTest, ExportWritesTheWholeTableARangeOrBarsOfTheCompression) {
  ASSERT_EQ(Run({"export", "DAX"}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "4 rows written to " + (home_ / "export/DAX.csv") + "\n");
  EXPECT_EQ(ReadFile(home_ / "export/DAX.csv"),
            Key(600) + "|1|2|0|1|5\n" + Key(601) + "|2|3|1|2|1\n" + Key(603) + "|4|4|4|4|2\n" +
                Key(606) + "|5|6|5|6|3\n");

  // Both ends belong to the range: the bars at 10:01 and 10:03 are written.
  ASSERT_EQ(Run({"export", "DAX", home_ / "range.csv", "--from", "2026-12-14 10:01", "--to",
                 "2026-12-14 10:03"}),
            0)
      << err_.str();
  EXPECT_EQ(ReadFile(home_ / "range.csv"), Key(601) + "|2|3|1|2|1\n" + Key(603) + "|4|4|4|4|2\n");

  // Bars of 5 minutes, each labelled with its period end: 10:00 alone, (10:00, 10:05] holds 10:01
  // and 10:03 (open 2, high 4, low 1, close 4, volume 3), (10:05, 10:10] holds 10:06.
  ASSERT_EQ(Run({"export", "DAX", home_ / "five.csv", "--compression=5"}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "3 bars of 5 minutes written to " + (home_ / "five.csv") + "\n");
  EXPECT_EQ(ReadFile(home_ / "five.csv"),
            Key(600) + "|1|2|0|1|5\n" + Key(605) + "|2|4|1|4|3\n" + Key(610) + "|5|6|5|6|3\n");
  // Starting at 10:01 drops the 10:00 bar, and the lone end date reaches 23:59, so 10:06 is still
  // in. The compression is given here as a separate word, above with '='.
  ASSERT_EQ(Run({"export", "DAX", home_ / "day.csv", "--from", "2026-12-14 10:01", "--to",
                 "2026-12-14", "--compression", "5"}),
            0);
  EXPECT_EQ(ReadFile(home_ / "day.csv"), Key(605) + "|2|4|1|4|3\n" + Key(610) + "|5|6|5|6|3\n");

  // The end is 23:59 of the day before the first bar: no rows, yet exit code 0 and an empty file.
  ASSERT_EQ(Run({"export", "DAX", home_ / "none.csv", "--to", "2026-12-13"}), 0);
  EXPECT_EQ(out_.str(), "0 rows written to " + (home_ / "none.csv") + "\n");
  EXPECT_EQ(ReadFile(home_ / "none.csv"), "");
}

TEST_F(HistoryCommandTest, MT4AndWave59BackFillsWriteTheirFilesAndSaySo) {
  // No folder given and none saved by the MT4 screen.
  EXPECT_EQ(Run({"mt4", "DAX"}), 1);
  EXPECT_NE(err_.str().find("no MT4 history folder"), std::string::npos) << err_.str();
  // A folder that does not exist yet is created; a bar of 5 minutes takes one record (44 bytes)
  // after the header (148 bytes).
  ASSERT_EQ(Run({"mt4", "DAX", "--compression", "5", "--folder", home_ / "mt4/history"}), 0)
      << err_.str();
  EXPECT_EQ(out_.str(), "3 bars of DAX (5 minutes) written to the MT4 history folder " +
                            (home_ / "mt4/history") + "\n");
  // Three bars make 148 + 132 = 280 bytes. The 5 in the file name is the bar length.
  EXPECT_EQ(ReadFile(home_ / "mt4/history/DAX5.hst").size(), 148u + 3 * 44);
  // The folder the MT4 screen saved, and a range.
  WriteFile(home_ / "init/global.ini", "[FrmClient_MT4]\nHSTPATH=" + (home_ / "saved") + "\n");
  // Without --to the range runs to the last bar, so 10:03 and 10:06 are written: 148 + 88 = 236
  // bytes.
  ASSERT_EQ(Run({"mt4", "DAX", "--from", "2026-12-14 10:03", "--fresh"}), 0) << err_.str();
  EXPECT_EQ(ReadFile(home_ / "saved/DAX1.hst").size(), 148u + 2 * 44);

  // The Wave59 folder is found through this variable, so pointing it into the temporary home keeps
  // the day files there.
  const std::string programFiles = home_ / "pf";
  ::setenv("ProgramFiles", programFiles.c_str(), 1);
  std::filesystem::create_directories(programFiles + "/Wave59 RT/data/IB");
  ASSERT_EQ(Run({"w59", "DAX", "--compression", "5"}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "3 bars of DAX appended to the Wave59 day files of DAX in " +
                            programFiles + "/Wave59 RT/data/IB/\n");
  ::unsetenv("ProgramFiles");
}

// Code 2 marks a faulty command line, code 1 a command that was understood but failed on its table
// or export. The expected text is searched for within the output, because the usage lines may
// follow it.
TEST_F(HistoryCommandTest, BadCommandLinesAndTablesFailWithAClearText) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"export"}, 2, "wrong number of operands for export"},
      {{"mt4", "DAX", "x"}, 2, "wrong number of operands for mt4"},
      {{"export", "DAX", "--folder", "x"}, 2, "unknown option --folder for export"},
      {{"w59", "DAX", "--fresh=1"}, 2, "--fresh takes no value"},
      {{"export", "DAX", "--compression"}, 2, "--compression needs a value"},
      {{"export", "DAX", "--compression", "0"}, 2, "a bar length of 1 to 1440 minutes, not \"0\""},
      {{"export", "DAX", "--from", "14.12.2026"}, 2, "--from \"14.12.2026\" is not a time"},
      {{"export", "DAX", "--from", "2026-12-15", "--to", "2026-12-14"}, 2, "--from is after --to"},
      {{"export", "NONE"}, 1, "there is no symbol table \"NONE\""},
      {{"export", "a/../../x"}, 1, "there is no symbol table"},
      {{"mt4", "EMPTY", "--folder", "/tmp"}, 1, "the table \"EMPTY\" holds no bars"},
      {{"orv", "DAX", "--library", "/nowhere/libhalvex.so"}, 1, "bridge export of DAX failed"},
  };
  // The reversed range is a close case: 15 December begins at minute 1440 counted from the 14th,
  // and the end is 23:59 of the 14th, minute 1439, so the start is one minute too late.
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), c.code) << c.args[0] << " " << err_.str();
    EXPECT_NE(err_.str().find(c.err), std::string::npos) << err_.str();
  }
  EXPECT_FALSE(IsHistoryCommand({"tables"}));
  EXPECT_FALSE(IsHistoryCommand({"--home", "export"}));  // "export" is the home here
}

}  // namespace
}  // namespace qavix
