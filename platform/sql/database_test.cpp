// Tests of the SQLite wrapper on real database files in a temporary folder.
#include "platform/sql/database.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/testing/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace platform::sql;

namespace {
// Every test gets a fixture of its own and with it a fresh folder. Within one test each openDb()
// call opens the same file, so a test can close the database and look at it again.
class SqlTest : public ::testing::Test {
 protected:
  std::unique_ptr<Database> openDb(Database::Mode mode = Database::Mode::ReadWriteCreate) {
    std::string error;
    auto db = Database::open((dir_ / "db.db59").string(), mode, &error);
    // ASSERT_TRUE does not compile in a function that returns a value, so a failed open is only
    // recorded here and the caller gets nullptr.
    EXPECT_TRUE(db) << error;
    return db;
  }
  testing_support::TempDir tmp_{"sql"};
  // A reference into tmp_, so it must stay declared after it: members are initialised in the order
  // of their declaration.
  const fs::path& dir_ = tmp_.path();
};
}  // namespace

TEST(QuoteIdentifier, DoublesEmbeddedQuotes) {
  EXPECT_EQ(QuoteIdentifier("DAX"), "\"DAX\"");
  EXPECT_EQ(QuoteIdentifier("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(QuoteIdentifier(""), "\"\"");
}

TEST_F(SqlTest, CreatesAFileInWalModeAndRoundTripsBoundValues) {
  auto db = openDb();
  ASSERT_TRUE(db);
  auto mode = db->prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode && mode->step() == Statement::Step::Row);
  EXPECT_EQ(mode->columnText(0), "wal");

  // A table name that would break unquoted SQL stays one identifier.
  const std::string table = QuoteIdentifier("EUR/USD \"x\"; DROP TABLE t");
  ASSERT_TRUE(
      db->exec("CREATE TABLE " + table + " (k INTEGER PRIMARY KEY, d REAL, s TEXT, b BLOB)"));
  // One value for each kind of column. The blob has a zero byte in the middle of its range of
  // values and the text an apostrophe; bound values need no escaping.
  ASSERT_TRUE(db->run(
      "INSERT INTO " + table + " VALUES (?, ?, ?, ?)",
      {Value{std::int64_t{7}}, Value{1.25}, Value{std::string("it's")}, Value{Blob{0, 1, 255}}}));
  EXPECT_EQ(db->changes(), 1);
  // Only k is given, so d, s and b are NULL in row 8, which the NULL checks below read.
  ASSERT_TRUE(db->run("INSERT INTO " + table + " (k) VALUES (?1)", {Value{std::int64_t{8}}}));
  EXPECT_EQ(db->tableNames(), std::vector<std::string>{"EUR/USD \"x\"; DROP TABLE t"});
  EXPECT_TRUE(db->tableExists("EUR/USD \"x\"; DROP TABLE t"));
  EXPECT_FALSE(db->tableExists("t"));

  auto q = db->prepare("SELECT k, d, s, b FROM " + table + " ORDER BY k");
  ASSERT_TRUE(q);
  ASSERT_EQ(q->step(), Statement::Step::Row);
  EXPECT_EQ(q->columnInt(0), 7);
  EXPECT_EQ(q->columnDouble(1), 1.25);
  EXPECT_EQ(q->columnText(2), "it's");
  EXPECT_EQ(q->columnBlob(3), (Blob{0, 1, 255}));
  EXPECT_EQ(q->columnName(2), "s");
  ASSERT_EQ(q->step(), Statement::Step::Row);
  EXPECT_TRUE(q->isNull(1));
  // columnValue() keeps NULL apart from an empty text, whereas columnViews() further down gives an
  // empty view for it.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(q->columnValue(2)));
  EXPECT_EQ(q->step(), Statement::Step::Done);

  // Several columns as texts in one call: numbers written as SQL writes them, NULL empty.
  auto views = db->prepare("SELECT k, d, s, s FROM " + table + " ORDER BY k");
  ASSERT_TRUE(views);
  const std::vector<std::vector<std::string_view>> rows = {{"7", "1.25", "it's", "it's"},
                                                           {"8", "", "", ""}};
  for (const auto& expected : rows) {
    ASSERT_EQ(views->step(), Statement::Step::Row);
    std::string_view got[4];
    // The views point into memory of the statement and end with the next step, so they are
    // compared within the same round.
    views->columnViews(0, 4, got);
    EXPECT_EQ(std::vector<std::string_view>(got, got + 4), expected);
  }
}

TEST_F(SqlTest, TransactionsCommitOrRollBack) {
  auto db = openDb();
  ASSERT_TRUE(db->exec("CREATE TABLE t (k INTEGER PRIMARY KEY)"));
  {
    // Never committed, so the destructor rolls row 1 back at the end of the block. The next
    // transaction shows that the connection is still usable.
    Transaction tx(*db);
    ASSERT_TRUE(tx.active());
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (1)"));
  }  // rolled back
  {
    Transaction tx(*db);
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (2)"));
    EXPECT_TRUE(tx.commit());
  }
  // Closes the first connection before the next opens. With the assignment alone, openDb() would
  // run while the old connection was still there.
  db.reset();
  db = openDb(Database::Mode::ReadOnly);
  auto q = db->prepare("SELECT group_concat(k) FROM t");
  ASSERT_TRUE(q && q->step() == Statement::Step::Row);
  // A row 1 that had survived the rollback would make this "1,2".
  EXPECT_EQ(q->columnText(0), "2");
}

TEST_F(SqlTest, BatchCommitsItsWritesAndJoinsARunningTransaction) {
  auto db = openDb();
  ASSERT_TRUE(db->exec("CREATE TABLE t (k INTEGER PRIMARY KEY)"));
  // Destroyed before db, so no batch may still be open when the test ends: closing the connection
  // would commit it and call back into this vector.
  std::vector<bool> ends;
  ASSERT_TRUE(db->beginBatch([&](bool kept) { ends.push_back(kept); }));
  ASSERT_TRUE(db->run("INSERT INTO t VALUES (1)"));
  {
    // SQLite does not nest BEGIN, so the open batch has to end before this transaction can start.
    Transaction tx(*db);  // commits the batch first
    EXPECT_EQ(ends, std::vector<bool>{true});
    EXPECT_FALSE(db->batchOpen());
    // A batch asked for inside the transaction adds nothing of its own.
    ASSERT_TRUE(db->beginBatch([&](bool kept) { ends.push_back(kept); }));
    // beginBatch() returned true without opening a batch: the insert below belongs to tx.
    EXPECT_FALSE(db->batchOpen());
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (2)"));
    EXPECT_TRUE(tx.commit());
  }
  // Still a single entry, because the second callback was given for a batch that never began.
  EXPECT_EQ(ends, std::vector<bool>{true});
  auto q = db->prepare("SELECT group_concat(k) FROM t");
  ASSERT_TRUE(q && q->step() == Statement::Step::Row);
  EXPECT_EQ(q->columnText(0), "1,2");
}

TEST_F(SqlTest, FailuresGiveClearTexts) {
  auto db = openDb();
  // SQLite looks up table names while preparing, so a missing table fails here and not at the
  // first step.
  EXPECT_FALSE(db->prepare("SELECT * FROM missing"));
  EXPECT_NE(db->lastError().find("no such table: missing"), std::string::npos) << db->lastError();
  EXPECT_NE(db->lastError().find("db.db59"), std::string::npos);
  EXPECT_NE(db->lastError().find("[SELECT * FROM missing]"), std::string::npos);

  ASSERT_TRUE(db->exec("CREATE TABLE t (k INTEGER PRIMARY KEY)"));
  // Two values for one parameter. The call must fail before it stores anything: otherwise the
  // insert of key 1 below would hit the primary key.
  EXPECT_FALSE(
      db->run("INSERT INTO t VALUES (?)", {Value{std::int64_t{1}}, Value{std::int64_t{2}}}));
  EXPECT_NE(db->lastError().find("too many values"), std::string::npos);
  ASSERT_TRUE(db->run("INSERT INTO t VALUES (1)"));
  EXPECT_FALSE(db->run("INSERT INTO t VALUES (1)"));
  EXPECT_NE(db->lastError().find("UNIQUE constraint failed"), std::string::npos);
  // Blank SQL is no error to SQLite, which simply yields no statement, so the wrapper has to turn
  // that into a failure itself.
  EXPECT_FALSE(db->prepare("   "));

  std::string error;
  // ReadWriteCreate creates the file but not the missing folder "none".
  EXPECT_FALSE(
      Database::open((dir_ / "none" / "x.db").string(), Database::Mode::ReadWriteCreate, &error));
  EXPECT_NE(error.find("cannot open the database"), std::string::npos) << error;
  // The temporary stream closes at the end of this statement, so the text is on file before the
  // open. SQLite reads a file's header only on first access, so open() must touch the file to
  // report this.
  std::ofstream(dir_ / "junk.db")
      << "this is not a database file, just some text....................";
  EXPECT_FALSE(Database::open((dir_ / "junk.db").string(), Database::Mode::ReadWrite, &error));
  EXPECT_NE(error.find("not a database"), std::string::npos) << error;
}
