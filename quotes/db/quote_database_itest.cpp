// Integration tests of db.db59 with the sqlite3 shell: the shell reads what Qavix wrote, and a
// process killed while storing bars leaves a file that passes the integrity check.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "quotes/db/import_export.h"
#include "quotes/db/quote_database.h"
#include "quotes/records/quote_records.h"
#include "platform/testing/support/temp_dir.h"

using namespace qavix;
using platform::TLocaleSettings;

namespace {

// Runs the sqlite3 shell on the file with one command; its standard output.
std::string Shell(const std::string& file, const std::string& sql) {
  const std::string cmd = "sqlite3 -batch '" + file + "' \"" + sql + "\" 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

TQuote Bar(std::int32_t minutes, double price) {
  TQuote q;
  q.Minutes = minutes;
  q.Open = q.High = q.Low = q.Close = price;
  q.Volume = 1;
  q.NewBar = true;
  return q;
}

// Runs `work` in a child process, which writes a byte to the descriptor it is given once it may
// be killed, and kills it then. False when the child ended before that.
bool KillWhenReady(const std::function<void(int ready)>& work) {
  int ready[2];
  if (pipe(ready) != 0) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(ready[0]);
    work(ready[1]);
    _exit(3);
  }
  close(ready[1]);
  char c = 0;
  const bool wasReady = read(ready[0], &c, 1) == 1;
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  return wasReady && WIFSIGNALED(status);
}

}  // namespace

TEST(QuoteDbShell, TheShellReadsTheSchemaTheRowsAndTheUniqueKey) {
  testing_support::TempDir home("dbshell");
  const std::string file = home / "db.db59";
  {
    std::string error;
    auto db = TQuoteDatabase::Open(home.path().string(), TLocaleSettings::germanLike(), &error);
    ASSERT_TRUE(db) << error;
    ASSERT_TRUE(db->CreateSymbolTable("DAX"));
    ASSERT_TRUE(db->StoreBar("DAX", Bar(100, 1.25)));
    ASSERT_TRUE(db->StoreBar("DAX", Bar(101, 2.5)));
  }
  EXPECT_EQ(
      Shell(file, "SELECT name, type, pk FROM pragma_table_info('DAX') ORDER BY cid;"),
      "Minutes|INTEGER|1\nOpen|TEXT(16)|0\nHigh|TEXT(16)|0\nLow|TEXT(16)|0\nClose|TEXT(16)|0\n"
      "Volumen|INTEGER|0\n");
  EXPECT_EQ(Shell(file, "SELECT * FROM DAX ORDER BY Minutes;"),
            "100|1,25|1,25|1,25|1,25|1\n101|2,5|2,5|2,5|2,5|1\n");
  // The minute is the table's key: a second row with it is refused.
  EXPECT_NE(Shell(file, "INSERT INTO DAX VALUES (100, '1', '1', '1', '1', 1);").find("UNIQUE"),
            std::string::npos);
  EXPECT_EQ(Shell(file, "SELECT COUNT(*) FROM DAX;"), "2\n");
  EXPECT_EQ(Shell(file,
                  "SELECT name FROM sqlite_master WHERE type = 'index' AND "
                  "tbl_name = 'CommonTable' AND sql LIKE '%UNIQUE%';"),
            "CommonTable_idxKey\n");
  EXPECT_EQ(Shell(file, "PRAGMA integrity_check;"), "ok\n");
}

TEST(QuoteDbShell, AProcessKilledWhileStoringBarsLeavesASoundFile) {
  testing_support::TempDir home("dbkill");
  const std::string file = home / "db.db59";
  ASSERT_TRUE(KillWhenReady([&](int ready) {
    std::string error;
    auto db = TQuoteDatabase::Open(home.path().string(), TLocaleSettings::englishLike(), &error);
    if (!db || !db->CreateSymbolTable("DAX")) _exit(2);
    for (std::int32_t m = 1;; ++m) {
      if (!db->StoreBar("DAX", Bar(m, m * 0.5))) _exit(3);
      TQuote again = Bar(m, m * 0.25);
      again.NewBar = false;
      if (!db->StoreBar("DAX", again)) _exit(4);
      if (m == 500) (void)!write(ready, "r", 1);  // enough bars: the parent may kill now
    }
  })) << "the child stopped before storing 500 bars";

  EXPECT_EQ(Shell(file, "PRAGMA integrity_check;"), "ok\n");
  std::string error;
  auto db = TQuoteDatabase::Open(home.path().string(), TLocaleSettings::englishLike(), &error);
  ASSERT_TRUE(db) << error;
  EXPECT_GE(db->CountBars("DAX", 0, INT64_MAX), 500);
  EXPECT_TRUE(db->Repair().Ok);
}

TEST(QuoteDbShell, AProcessKilledWhileImportingLeavesTheTableAsItWas) {
  testing_support::TempDir home("importkill");
  const std::string file = home / "db.db59";
  {
    std::string error;
    auto db = TQuoteDatabase::Open(home.path().string(), TLocaleSettings::englishLike(), &error);
    ASSERT_TRUE(db) << error;
    ASSERT_TRUE(TImportToDB(*db).Import("DAX", {"100;1"}).Ok);
  }
  ASSERT_TRUE(KillWhenReady([&](int ready) {
    std::string error;
    auto db = TQuoteDatabase::Open(home.path().string(), TLocaleSettings::englishLike(), &error);
    if (!db) _exit(2);
    std::vector<std::string> lines;  // falling minutes: rows are gathered, sorted and written
    for (int m = 300000; m > 0; --m) lines.push_back(std::to_string(m) + ";1.5;2;1;1.25;7");
    TImportToDB::Progress progress;
    progress.reading = [&](std::int64_t, std::int64_t, std::int64_t) {
      // Tens of thousands of rows are written by now: the parent kills while this waits.
      (void)!write(ready, "r", 1);
      for (;;) pause();
    };
    TImportToDB(*db).Import("DAX", lines, progress);
  })) << "the child ended before its import was under way";

  EXPECT_EQ(Shell(file, "PRAGMA integrity_check;"), "ok\n");
  EXPECT_EQ(Shell(file, "SELECT * FROM DAX;"), "100|1|1|1|1|0\n");
}
