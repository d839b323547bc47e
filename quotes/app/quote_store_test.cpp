// The quote database start-up step and the command-line commands on a fresh Qavix home.
#include "quotes/app/quote_store.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/global.h"
#include "app/ui_services.h"
#include "platform/locale/date_time.h"
#include "platform/testing/support/temp_dir.h"

using namespace qavix;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Runs the commands in-process against a temporary home and compares exit codes, output texts and
// written files; a last test drives the start-up step through a real TGlobal. Run puts --home in
// front of the arguments, clears both streams and passes an environment lookup that finds nothing,
// so settings of the machine have no influence. Googletest builds a new fixture for each test, so
// tables exist only from earlier calls within the same test.
class QuoteCliTest : public ::testing::Test {
 protected:
  // Runs `qavix --home <home> args...`; the exit code, with out_ and err_ holding the texts.
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home_.path().string()});
    out_.str("");
    err_.str("");
    // Guards the tests themselves: each line must be one that IsQuoteCommand accepts. Size 2 is
    // the bare --home with its folder and no command.
    EXPECT_TRUE(IsQuoteCommand(args) || args.size() == 2);
    return RunQuoteCommand(
        args, [](const char*) -> const char* { return nullptr; }, out_, err_);
  }
  testing_support::TempDir home_{"quotecli"};
  std::ostringstream out_, err_;
};

}  // namespace

TEST_F(QuoteCliTest, ImportAndListOnAFreshHome) {
  EXPECT_EQ(Run({"tables"}), 0);
  EXPECT_EQ(out_.str(), "");
  // A full row, a row with a single value, and a line without a minute key, which is skipped
  // rather than failing the import.
  const std::string file = WriteFile(home_ / "in/bars.csv", "100;1;2;0;1;5\n101;2\nnot a bar\n");
  EXPECT_EQ(Run({"import", file, "DAX"}), 0) << err_.str();
  EXPECT_EQ(out_.str(),
            "2 rows imported into DAX, 1 lines skipped (not a minute key and 1 to 5 values)\n");
  EXPECT_EQ(Run({"import", file, "Bund 10Y"}), 0);
  EXPECT_EQ(Run({"tables"}), 0);
  EXPECT_EQ(out_.str(), "Bund 10Y\nDAX\n");
}

TEST_F(QuoteCliTest, ExportOfARangeInBarsOfSeveralMinutes) {
  // 2026-12-14 09:00 local time is minute key 29953980 (20436 days of 1440 minutes, plus 540).
  const std::string file = WriteFile(home_ / "in/bars.csv",
                                     "29953980;1;2;0.5;1.5;10\n"
                                     "29953981;2;3;1;2.5;1\n"
                                     "29953982;2.5;4;2;3;2\n"
                                     "29953985;3;3.5;1.5;2;3\n"
                                     "29953986;2;2;2;2;4\n");
  ASSERT_EQ(Run({"import", file, "DAX"}), 0) << err_.str();
  // 09:01 to 09:06 in five minutes: the bar ending 09:05 holds 09:01 to 09:05, the next 09:06.
  EXPECT_EQ(Run({"export", "DAX", home_ / "five.txt", "--from", "2026-12-14 09:01", "--to",
                 "2026-12-14T09:06", "--minutes", "5"}),
            0)
      << err_.str();
  EXPECT_EQ(out_.str(), "2 rows written to " + (home_ / "five.txt") + "\n");
  // The first bar opens with 2 from 09:01, has high 4, low 1, the close 2 of 09:05 and volume 1 +
  // 2 + 3 = 6. The 09:00 row lies outside the range. The 09:06 row stands alone, yet carries its
  // period's end, 29953990.
  EXPECT_EQ(ReadFile(home_ / "five.txt"), "29953985|2|4|1|2|6\n29953990|2|2|2|2|4\n");
  // A range alone keeps the rows as they are; a day alone is its midnight.
  EXPECT_EQ(Run({"export", "--from", "2026-12-14 09:05", "DAX"}), 0) << err_.str();
  EXPECT_EQ(ReadFile(home_ / "export/DAX.csv"), "29953985|3|3.5|1.5|2|3\n29953986|2|2|2|2|4\n");
  // Midnight is key 29953440, 540 minutes before the first row, so nothing is left to write.
  EXPECT_EQ(Run({"export", "DAX", "--to", "2026-12-14"}), 0);
  EXPECT_EQ(out_.str(), "0 rows written to " + (home_ / "export/DAX.csv") + "\n");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // 2026-02-30 passes the check for days up to 31 and fails only because the encoded date comes
  // back as another day. These are usage errors, found before the database is opened.
  for (const Case& c : std::vector<Case>{
           {{"export", "DAX", "--minutes", "0"}, "--minutes needs a whole number"},
           {{"export", "DAX", "--from", "14.12.2026"}, "--from needs a local time"},
           {{"export", "DAX", "--from", "2026-02-30"}, "--from needs a local time"},
           {{"export", "DAX", "--to"}, "--to needs a value"},
           {{"export", "DAX", "--from", "2026-12-15", "--to", "2026-12-14"}, "--from lies after --to"},
           {{"export", "DAX", "--fast"}, "unknown option --fast"}}) {
    EXPECT_EQ(Run(c.args), 2) << c.error;
    EXPECT_NE(err_.str().find(c.error), std::string::npos) << err_.str();
  }
}

TEST_F(QuoteCliTest, ALongImportReportsItsProgressOnStandardError) {
  std::string content;
  // More than 65536 rows, so that a report comes during the reading as well as at its end. err_ is
  // not std::cerr, so progress takes the form of whole lines.
  for (int i = 0; i < 70000; ++i) content += std::to_string(1000 + i) + "|1.5\n";
  const std::string file = WriteFile(home_ / "long.csv", content);
  EXPECT_EQ(Run({"import", file, "LONG"}), 0);
  EXPECT_EQ(out_.str(), "70000 rows imported into LONG\n");
  EXPECT_NE(err_.str().find("qavix: 65536 lines read ("), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("qavix: 70000 lines read (100 %)"), std::string::npos) << err_.str();
}

TEST_F(QuoteCliTest, BadFilesTablesAndCommandLinesFailWithAClearText) {
  // The first line is valid, so the failure on the second also shows that no earlier row is kept.
  // A bad price after a good key fails the import, unlike a line that is no bar.
  const std::string bad = WriteFile(home_ / "bad.csv", "100;1\n101;1;x\n");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"import", bad, "DAX"},
       1,
       "qavix: import of " + bad +
           " into DAX failed: line 2: the high price \"x\" is not a number "
           "with the decimal separator '.'; the table is unchanged\n"},
      {{"import", home_ / "none.csv", "DAX"}, 1, "cannot be read"},
      {{"import", bad, "CommonTable"}, 1, "reserved for the system"},
      {{"import", bad}, 2, "wrong number of operands for import"},
      {{"tables", "x"}, 2, "wrong number of operands for tables"},
      {{"--home"}, 2, "--home needs a folder"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // Run would supply a folder in front, so the lone --home goes to RunQuoteCommand directly.
    if (args[0] == "--home") {
      out_.str("");
      err_.str("");
      EXPECT_EQ(RunQuoteCommand(
                    args, [](const char*) -> const char* { return nullptr; }, out_, err_),
                c.code);
    } else {
      EXPECT_EQ(Run(args), c.code) << args[0];
    }
    EXPECT_NE(err_.str().find(c.err), std::string::npos) << err_.str();
  }
  EXPECT_EQ(Run({"tables"}), 0);
  EXPECT_EQ(out_.str(), "");  // the failed imports left nothing behind
}

TEST(QuoteStore, TheStartUpOpensTheDatabaseAndKeepsTheTableNamesInStep) {
  testing_support::TempDir home("quotestore");
  THeadlessUiServices ui;
  TStartupOptions o;
  o.home = home.path().string();
  o.locale = platform::TLocaleSettings::germanLike();
  o.ui = &ui;
  o.localNow = [] { return platform::EncodeDateTime(2026, 12, 14, 9, 0, 0); };
  TGlobal global(std::move(o));
  // Has to come before Start, which runs the registered step.
  TQuoteStore* store = InstallQuoteStore(global);
  TStartupReport report;
  global.Start(report);
  ASSERT_TRUE(store->db) << report.Text();
  EXPECT_NE(report.Text().find("db.db59 open, 0 symbol tables"), std::string::npos);
  // Created after the start-up, so the name can reach the application only through the listener.
  ASSERT_TRUE(store->db->CreateSymbolTable("DAX"));
  EXPECT_EQ(global.Application().tableNames, (std::vector<std::string>{"DAX"}));
  std::vector<std::string> rows;
  // Queries through TCommons to show that it was given the same connection.
  EXPECT_TRUE(global.Commons().PerformQuery("SELECT name FROM sqlite_master WHERE name = ?",
                                            {platform::sql::Value{std::string("DAX")}}, 1, rows));
  EXPECT_EQ(rows, (std::vector<std::string>{"DAX"}));
}
