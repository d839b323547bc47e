// The database files the wrapper writes are ordinary SQLite files in WAL mode: the sqlite3 shell
// reads committed rows while the program keeps its connection open.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/sql/database.h"
#include "platform/testing/support/temp_dir.h"

using namespace platform::sql;

namespace {
std::string runShell(const std::string& db, const std::string& sql) {
  std::string cmd = "sqlite3 -batch '" + db + "' \"" + sql + "\" 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}
}  // namespace

TEST(SqliteShell, ReadsWhatTheWrapperCommittedWhileItIsOpen) {
  testing_support::TempDir tmp("sql_shell");
  const std::string path = tmp / "db.db59";
  std::string error;
  auto db = Database::open(path, Database::Mode::ReadWriteCreate, &error);
  ASSERT_TRUE(db) << error;
  ASSERT_TRUE(db->exec("CREATE TABLE \"DA\"\"X\" (Minutes INTEGER PRIMARY KEY, C REAL)"));
  {
    Transaction tx(*db);
    for (int i = 1; i <= 3; ++i) {
      ASSERT_TRUE(db->run("INSERT INTO " + QuoteIdentifier("DA\"X") + " VALUES (?, ?)",
                          {Value{std::int64_t{i}}, Value{i * 1.5}}));
    }
    ASSERT_TRUE(tx.commit());
  }
  Transaction open(*db);  // an uncommitted change the shell must not see
  ASSERT_TRUE(db->run("DELETE FROM " + QuoteIdentifier("DA\"X")));
  EXPECT_EQ(runShell(path, "PRAGMA journal_mode; SELECT count(*), sum(C) FROM [DA\\\"X];"),
            "wal\n3|9.0\n");
}
