// Tests of the bar file import and the table export.
#include "quotes/db/import_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/sql/database.h"

#include "quotes/db/quote_database.h"
#include "quotes/records/quote_records.h"
#include "platform/testing/support/temp_dir.h"

using namespace qavix;
using platform::TLocaleSettings;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Imports bars into a real database opened in a temporary folder, reads them back and compares
// them as text; exports are checked by the bytes of the file they leave. GoogleTest builds a new
// fixture for each test, so no table carries over from one to the next. Import and ImportFile
// differ only in where their lines come from: both end in Run, so what one shows about parsing,
// sorting or rollback holds for the other. The tests of locking open a second connection to the
// same folder, because SQLite settles write locks between connections, also within one process.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // The locale decides both how prices are read and how they are stored: the tests write "1,5"
    // with a comma, and "1.5" has to fail.
    db_ = TQuoteDatabase::Open(home_.path().string(), TLocaleSettings::germanLike(), &error);
    ASSERT_TRUE(db_) << error;
  }
  // One text per bar: minute, open, high, low, close, volume. The prices are the stored texts, not
  // numbers, so a price kept as "1,50" instead of "1,5" makes a comparison fail.
  std::vector<std::string> Rows(const std::string& table) {
    std::vector<std::string> rows;
    db_->ForEachBar(table, INT64_MIN, INT64_MAX, [&](const TBarRow& r) {
      rows.push_back(std::to_string(r.Minutes) + " " + r.Open + " " + r.High + " " + r.Low + " " +
                     r.Close + " " + std::to_string(r.Volume));
      // False would end the walk early, as ExportTable does when a write fails.
      return true;
    });
    return rows;
  }
  testing_support::TempDir home_{"import"};
  // Declared after home_, so it is destroyed first and the database closes while its folder object
  // still exists.
  std::unique_ptr<TQuoteDatabase> db_;
};

}  // namespace

TEST_F(ImportTest, FieldCountsFillTheBarAndOddLinesAreSkipped) {
  TImportToDB importer(*db_);
  auto r = importer.Import("DAX", {
                                      "100;1,5",             // one price
                                      "101|1,5|2",           // open, high
                                      "102;1,5;;2;1",        // empty fields drop out
                                      "103;1;2;0,5;1,5",     // four prices
                                      "104;1;2;0,5;1,5;77",  // and a volume
                                      "105;1;2;3;4;5;6;7",   // seven values: skipped
                                      "106",                 // key alone: skipped
                                      "",                    // empty line
                                  });
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Written, 5);
  // The empty line is skipped too, but Run counts only skipped lines that hold more than blanks
  // and tabs, which leaves "105;..." with its eight fields and "106" with one.
  EXPECT_EQ(r.Skipped, 2);
  EXPECT_EQ(Rows("DAX"), (std::vector<std::string>{"100 1,5 1,5 1,5 1,5 0", "101 1,5 2 1,5 1,5 0",
                                                   "102 1,5 2 1 1,5 0", "103 1 2 0,5 1,5 0",
                                                   "104 1 2 0,5 1,5 77"}));
  EXPECT_EQ(db_->TableNames(), (std::vector<std::string>{"DAX"}));
}

TEST_F(ImportTest, ImportingAFileTwiceUpdatesInsteadOfDuplicating) {
  // Run drops the byte order mark of the first line and the '\r' at each line end, so ParseLine
  // sees "100" and "7" as first and last field. The mark needs a literal of its own: a hex escape
  // takes in the hex digits after it, so "\xBF100" would be read as one escape.
  const std::string file = WriteFile(home_ / "import/dax.csv",
                                     "\xEF\xBB\xBF"
                                     "100;1;2;0,5;1,5;7\r\n101;2\r\n");
  TImportToDB importer(*db_);
  std::int64_t reported = 0;
  TImportToDB::Progress progress;
  progress.reading = [&](std::int64_t lines, std::int64_t, std::int64_t) { reported = lines; };
  ASSERT_TRUE(importer.ImportFile(file, "DAX", progress).Ok);
  // Minute 100 had high 2 and volume 7. The new line gives one price, so the upsert sets all four
  // prices to 3 and the volume to 0, while minute 101, absent from this file, keeps its row.
  WriteFile(file, "100;3\n");
  auto r = importer.ImportFile(file, "DAX", progress);
  ASSERT_TRUE(r.Ok) << r.Error;
  // Run reports at multiples of 65536 lines and once more at the end when there were more than
  // 65535; two lines reach neither.
  EXPECT_EQ(reported, 0);  // a short import reports no progress
  EXPECT_EQ(Rows("DAX"), (std::vector<std::string>{"100 3 3 3 3 0", "101 2 2 2 2 0"}));
}

TEST_F(ImportTest, LinesInAnyOrderStoreTheLastBarOfEachMinuteInTheGeneralFormat) {
  // More lines than are gathered for sorting, the minutes falling, every tenth minute once more
  // at the end; prices with fixed decimals are stored as the general format writes them.
  constexpr int kMinutes = 70000;
  std::vector<std::string> lines, expected;
  for (int i = 0; i < kMinutes; ++i) {
    // Line i holds minute 69999 - i with volume i, so minute k ends up with volume 69999 - k. The
    // second line already breaks the key order, so the writer gathers 65536 rows (minutes 69999 to
    // 4464) before its first sorted write.
    lines.push_back(std::to_string(kMinutes - 1 - i) + ";1,2500;2,000;0,5;-0,50;" +
                    std::to_string(i));
  }
  // The repeats of minutes up to 4460 share the second batch with their first versions, where the
  // line number breaks the tie; later ones update rows the first batch has stored. Low and close
  // take the open, so "3,10|0,000" gives 3,1 0 3,1 3,1.
  for (int k = 0; k < kMinutes; k += 10) lines.push_back(std::to_string(k) + "|3,10|0,000");
  for (int k = 0; k < kMinutes; ++k) {
    expected.push_back(std::to_string(k) + (k % 10 == 0 ? " 3,1 0 3,1 3,1 0"
                                                        : " 1,25 2 0,5 -0,5 " +
                                                              std::to_string(kMinutes - 1 - k)));
  }
  auto r = TImportToDB(*db_).Import("DAX", lines);
  ASSERT_TRUE(r.Ok) << r.Error;
  // Written counts the bars taken, not the distinct minutes: 77000 here, for 70000 rows in the
  // table.
  EXPECT_EQ(r.Written, kMinutes + kMinutes / 10);
  EXPECT_EQ(Rows("DAX"), expected);
  // Written in key order, the table's pages are as full as those of a file in key order.
  auto pages = [&](const char* table) {
    // SQLite's dbstat table has one row per page, so the count is the number of pages the table
    // takes.
    auto st = db_->Sql().prepare("SELECT count(*) FROM dbstat WHERE name = ?1");
    return st && st->bind(1, std::string(table)) && st->step() == platform::sql::Statement::Step::Row
               ? st->columnInt(0)
               : -1;
  };
  // Walking backwards past the 7000 repeats turns the falling minutes into rising ones, 0 to
  // 69999, which the writer stores in groups of 64 without sorting.
  std::vector<std::string> ordered(lines.rbegin() + kMinutes / 10, lines.rend());
  ASSERT_TRUE(TImportToDB(*db_).Import("ORDERED", ordered).Ok);
  EXPECT_LE(pages("DAX"), pages("ORDERED") * 11 / 10);
}

TEST_F(ImportTest, ANameThatDiffersOnlyInLetterCaseGivesAClearError) {
  TImportToDB importer(*db_);
  ASSERT_TRUE(importer.Import("DAX", {"100;1,5"}).Ok);
  // SQLite compares table names without regard to letter case, so these names cannot stand beside
  // "DAX". The text looked for is the database's own reason, which Run appends to its message.
  for (const char* name : {"dax", "Dax"}) {
    auto r = importer.Import(name, {"101;2"});
    EXPECT_FALSE(r.Ok) << name;
    EXPECT_NE(r.Error.find("\"DAX\" exists; table names that differ only in letter case"),
              std::string::npos)
        << r.Error;
  }
  EXPECT_EQ(db_->TableNames(), (std::vector<std::string>{"DAX"}));
  EXPECT_EQ(Rows("DAX"), (std::vector<std::string>{"100 1,5 1,5 1,5 1,5 0"}));
}

TEST_F(ImportTest, AFailedImportRollsBackAndNamesTheLine) {
  TImportToDB importer(*db_);
  ASSERT_TRUE(importer.Import("DAX", {"100;1"}).Ok);
  // Several cases begin with a valid bar for minute 100, which is in the table already, so a
  // missing rollback would show as a changed price and not only as an extra row.
  struct Case {
    std::vector<std::string> lines;
    int number;
    std::string error;
  } cases[] = {
      {{"100;9", "101;2", "102;1.5"},
       2,
       "line 3: the open price \"1.5\" is not a number with the decimal separator ','"},
      {{"100;9", "x1;2"}, 2, "line 2: the minute key \"x1\" is not a whole number of 32 bits"},
      {{"100;9;9;9;9;1,5"}, 2, "line 1: the volume \"1,5\" is not a whole number of 32 bits"},
      {{"99999999999;1"},
       2,
       "line 1: the minute key \"99999999999\" is not a whole number of 32 bits"},
      {{"only text"}, 2, "no line holds a minute key followed by one to five values"},
      {{"100;1", "101;1000000000001"},
       2,
       "line 2: the open price \"1000000000001\" is not a finite number of at most 1E12"},
      {{"100;1;2;-1000000000000,5"},
       2,
       "line 1: the low price \"-1000000000000,5\" is not a finite number of at most 1E12"},
      {{"100;1", "101;" + std::string(5000, '1')}, 2, "line 2: longer than 4096 characters"},
      {{}, 1, "there is nothing to import"},
      {[] {  // rows already written in earlier groups go as well
         std::vector<std::string> lines;
         for (int k = 200; k < 400; ++k) lines.push_back(std::to_string(k) + ";2");
         lines.push_back("400;x");
         return lines;
       }(),
       2, "line 201: the open price \"x\" is not a number with the decimal separator ','"},
  };
  for (const auto& c : cases) {
    auto r = importer.Import("DAX", c.lines);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.ErrorNumber, c.number);
    EXPECT_EQ(r.Error, c.error);
    EXPECT_EQ(Rows("DAX"), (std::vector<std::string>{"100 1 1 1 1 0"}));
  }
  // A table the failed import created is gone again.
  EXPECT_FALSE(importer.Import("NEW", {"100;1", "101;x"}).Ok);
  // Run creates the table inside its transaction, so the rollback removes it, and then refreshes
  // the table list of db_. The two checks ask db_ and the SQL layer beneath it.
  EXPECT_FALSE(db_->IsTable("NEW"));
  EXPECT_FALSE(db_->Sql().tableExists("NEW"));
  // A missing file and a reserved table are refused.
  EXPECT_EQ(importer.ImportFile(home_ / "none.csv", "DAX").ErrorNumber, 1);
  EXPECT_EQ(importer.Import("CommonTable", {"100;1"}).ErrorNumber, 3);
}

TEST_F(ImportTest, AnImportWaitsForAnotherWriterAndSaysSo) {
  ASSERT_TRUE(TImportToDB(*db_).Import("DAX", {"100;1"}).Ok);
  // Another writer (another import, the running program) holds the write lock.
  std::string error;
  auto holder = platform::sql::Database::open(home_ / "db.db59",
                                              platform::sql::Database::Mode::ReadWrite, &error);
  ASSERT_TRUE(holder) << error;
  // IMMEDIATE takes the write lock at once, without anything being written.
  ASSERT_TRUE(holder->exec("BEGIN IMMEDIATE"));
  // Bounded: with no time to wait, the import fails and names the cause.
  auto r = TImportToDB(*db_, 0).Import("DAX", {"101;2"});
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Error, "the database stayed busy with another writer for 0 s");
  // With time, it waits, reports the waiting, and goes on once the other writer is done.
  std::mutex mutex;
  std::condition_variable changed;
  bool waiting = false;
  TImportToDB::Progress progress;
  // Runs on the importing thread, hence the mutex around the flag. The first call comes after one
  // failed try of 250 ms.
  progress.waiting = [&](double) {
    std::lock_guard lock(mutex);
    waiting = true;
    changed.notify_all();
  };
  TImportResult second;
  // The limit of 60 s lies above the 30 s the test waits below, so the import does not give up
  // first. `second` is read only after join().
  std::thread importer([&] { second = TImportToDB(*db_, 60000).Import("DAX", {"102;3"}, progress); });
  {
    // The block releases the mutex before join(): the callback may run again and needs it, and
    // holding it here could leave both threads waiting for each other.
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return waiting; }));
  }
  ASSERT_TRUE(holder->exec("COMMIT"));
  importer.join();
  EXPECT_TRUE(second.Ok) << second.Error;
  EXPECT_EQ(Rows("DAX"), (std::vector<std::string>{"100 1 1 1 1 0", "102 3 3 3 3 0"}));
}

TEST_F(ImportTest, TwoImportsIntoOneHomeBothSucceed) {
  std::string error;
  // A second database object gives the other thread its own connection. Whichever import gets the
  // lock first, the other waits in Run, up to the default of 120 s.
  auto other = TQuoteDatabase::Open(home_.path().string(), TLocaleSettings::germanLike(), &error);
  ASSERT_TRUE(other) << error;
  std::vector<std::string> a, b;
  for (int i = 0; i < 20000; ++i) {
    a.push_back(std::to_string(i) + ";1");
    b.push_back(std::to_string(i) + ";2");
  }
  TImportResult ra, rb;
  std::thread first([&] { ra = TImportToDB(*db_).Import("A", a); });
  std::thread second([&] { rb = TImportToDB(*other).Import("B", b); });
  first.join();
  second.join();
  EXPECT_TRUE(ra.Ok) << ra.Error;
  EXPECT_TRUE(rb.Ok) << rb.Error;
  // B was created through the other object, so db_ has to read its table list again.
  db_->RefreshTables();
  EXPECT_EQ(db_->CountBars("A", INT64_MIN, INT64_MAX), 20000);
  EXPECT_EQ(db_->CountBars("B", INT64_MIN, INT64_MAX), 20000);
}

TEST_F(ImportTest, ExportWritesTheTableIntoTheExportFolderAndImportsBackUnchanged) {
  TImportToDB importer(*db_);
  ASSERT_TRUE(importer.Import("DAX", {"100;1,25;2;0,5;1,5;7", "101;2"}).Ok);
  const std::string folder = home_ / "export";
  std::string error;
  auto path = ExportFilePath(folder, "DAX", &error);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, folder + "/DAX.csv");
  // A link planted where the temporary file used to go never leads the export elsewhere.
  const std::string victim = WriteFile(home_ / "victim", "precious");
  std::filesystem::create_directories(folder);
  // ExportTable asks for a temporary file with "part" in its name; writing through this link would
  // overwrite the victim.
  std::filesystem::create_symlink(victim, *path + ".part");
  auto r = ExportTable(*db_, "DAX", *path);
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_EQ(r.Rows, 2);
  EXPECT_EQ(ReadFile(*path), "100|1,25|2|0,5|1,5|7\n101|2|2|2|2|0\n");
  // Emptied first, so that the two rows counted afterwards can only come from the exported file.
  ASSERT_TRUE(db_->EmptyTableIfExists("DAX"));
  ASSERT_TRUE(importer.ImportFile(*path, "DAX").Ok);
  EXPECT_EQ(Rows("DAX").size(), 2u);

  // The first three hold a '/' and the last is empty, so the early checks refuse them before any
  // path is compared.
  for (const char* bad : {"../x", "a/b", "/etc/passwd", ""}) {
    EXPECT_FALSE(ExportFilePath(folder, bad, &error)) << bad;
  }
  EXPECT_TRUE(ExportFilePath(folder, "..", &error));  // "...csv" stays in the folder
  EXPECT_FALSE(ExportTable(*db_, "CommonTable", folder + "/c.csv").Ok);
  // ExportTable ignores a failure to create the parent folder; it shows when the temporary file
  // cannot be created there.
  EXPECT_FALSE(ExportTable(*db_, "DAX", "/proc/no/such.csv").Ok);  // cannot be written
}

TEST_F(ImportTest, TheDatabaseFilesAreNeitherImportedNorReplacedByAnExport) {
  ASSERT_TRUE(TImportToDB(*db_).Import("DAX", {"100;1"}).Ok);
  const std::string db = home_ / "db.db59";
  const auto size = std::filesystem::file_size(db);
  std::filesystem::create_symlink(db, home_ / "link.csv");  // the same file under another name
  // SQLite keeps the -wal and -shm files beside a database in write-ahead mode while it is open,
  // and the -wal file can hold committed rows the main file lacks.
  for (const std::string& file : {db, db + "-wal", db + "-shm", home_ / "link.csv"}) {
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    const auto imported = TImportToDB(*db_).ImportFile(file, "DAX");
    EXPECT_FALSE(imported.Ok) << file;
    EXPECT_NE(imported.Error.find("is the quote database itself"), std::string::npos) << imported.Error;
    const auto exported = ExportTable(*db_, "DAX", file);
    EXPECT_FALSE(exported.Ok) << file;
    EXPECT_NE(exported.Error.find("is the quote database itself"), std::string::npos) << exported.Error;
  }
  EXPECT_EQ(std::filesystem::file_size(db), size);
  EXPECT_EQ(Rows("DAX"), (std::vector<std::string>{"100 1 1 1 1 0"}));
}

TEST_F(ImportTest, ExportFollowsALinkAndNeverReplacesADeviceOrFolder) {
  TImportToDB importer(*db_);
  ASSERT_TRUE(importer.Import("DAX", {"100;1,25;2;0,5;1,5;7"}).Ok);
  // A link to a file: the file gets the rows, the link stays a link.
  const std::string real = WriteFile(home_ / "real.txt", "old");
  std::filesystem::create_symlink(real, home_ / "link.txt");
  auto r = ExportTable(*db_, "DAX", home_ / "link.txt");
  ASSERT_TRUE(r.Ok) << r.Error;
  // ExportTable resolves the link before it picks the place of the temporary file; a rename onto
  // the link's own path would put a plain file where the link was.
  EXPECT_TRUE(std::filesystem::is_symlink(home_ / "link.txt"));
  EXPECT_EQ(ReadFile(real), "100|1,25|2|0,5|1,5|7\n");
  // A pipe, a link to it and a folder are refused and left as they are (a test never risks a
  // real device such as /dev/null).
  ASSERT_EQ(::mkfifo((home_ / "pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink(home_ / "pipe", home_ / "pipelink");
  std::filesystem::create_directories(home_ / "folder");
  // The type is checked with a status call that follows links, so "pipelink" counts as a pipe, and
  // nothing is opened, which on a pipe without a reader could block.
  for (const std::string& bad : {home_ / "pipe", home_ / "pipelink", home_ / "folder"}) {
    r = ExportTable(*db_, "DAX", bad);
    EXPECT_FALSE(r.Ok) << bad;
    EXPECT_NE(r.Error.find("is not a regular file"), std::string::npos) << r.Error;
  }
  // is_symlink looks at the link itself, while is_fifo and is_directory follow links.
  EXPECT_TRUE(std::filesystem::is_symlink(home_ / "pipelink"));
  EXPECT_TRUE(std::filesystem::is_fifo(home_ / "pipe"));
  EXPECT_TRUE(std::filesystem::is_directory(home_ / "folder"));
}
