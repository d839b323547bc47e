// A thin RAII wrapper over SQLite 3: a database connection, prepared statements with bound
// parameters, transactions and identifier quoting. Failures are return values; the connection
// keeps a readable text of the last one (lastError()), naming the file, the action and SQLite's
// own message.
//
// File databases are opened with the write-ahead log (journal_mode=WAL) and a busy time-out, so a
// reader in another process (the sqlite3 shell) does not block the program.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::sql {

using Blob = std::vector<std::uint8_t>;
// A value to bind or a column read as it is: NULL, integer, real, text, blob.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

// "name" with every " doubled: a safe identifier whatever the name holds.
std::string QuoteIdentifier(std::string_view name);

class Database;

class Statement {
 public:
  enum class Step { Row, Done, Error };
  enum class Type { Null, Integer, Real, Text, Blob };

  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters count from 1, as in SQL (`?1`, or the n-th `?`). False when out of range.
  bool bind(int index, const Value& value);
  bool bindNull(int index) { return bind(index, Value{}); }
  bool bind(int index, std::int64_t v) { return bind(index, Value{v}); }
  bool bind(int index, int v) { return bind(index, Value{static_cast<std::int64_t>(v)}); }
  bool bind(int index, double v) { return bind(index, Value{v}); }
  bool bind(int index, std::string_view v) { return bind(index, Value{std::string(v)}); }
  bool bind(int index, const char* v) { return bind(index, Value{std::string(v)}); }
  bool bind(int index, const std::string& v) { return bind(index, Value{v}); }
  // Binds a text without copying it, for hot paths: it must stay unchanged until the statement has
  // been stepped for the last time with it (bind the parameter again before the next run).
  bool bindTextNoCopy(int index, std::string_view v);
  // Binds values[i] to parameter i + 1; false when there are more values than parameters.
  bool bindAll(const std::vector<Value>& values);
  int parameterCount() const;

  Step step();
  // Steps to the end; true when no step failed (rows are skipped).
  bool run();
  bool reset();  // keeps the bound values

  int columnCount() const;
  std::string columnName(int column) const;
  Type columnType(int column) const;
  bool isNull(int column) const { return columnType(column) == Type::Null; }
  std::int64_t columnInt(int column) const;
  double columnDouble(int column) const;
  std::string columnText(int column) const;
  // The text of a column without a copy; valid until the next step, reset or column call.
  std::string_view columnView(int column) const;
  // columnView of `count` columns from `first` on into out[0..count), in one call and with one
  // look-up of each column (for row loops over long ranges).
  void columnViews(int first, int count, std::string_view* out) const;
  Blob columnBlob(int column) const;
  Value columnValue(int column) const;

  const std::string& sql() const { return sql_; }

 private:
  friend class Database;
  Statement(Database* db, sqlite3_stmt* stmt, std::string sql);
  Database* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::string sql_;
};

class Database {
 public:
  static constexpr int kBusyTimeoutMs = 5000;  // the wait a file database starts with
  enum class Mode { ReadWriteCreate, ReadWrite, ReadOnly };

  // Opens (and with ReadWriteCreate creates) a database file; ":memory:" is a private in-memory
  // database. nullptr and a text in *error when it fails.
  static std::unique_ptr<Database> open(const std::string& path, Mode mode, std::string* error);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs one or more statements without results. False on failure (see lastError()).
  bool exec(std::string_view sql);
  // Prepares one statement; nullopt on failure (see lastError()).
  std::optional<Statement> prepare(std::string_view sql);
  // Prepares, binds and runs one statement; false on failure.
  bool run(std::string_view sql, const std::vector<Value>& params = {});

  // Rows changed by the last INSERT, UPDATE or DELETE, and the total since opening.
  std::int64_t changes() const;
  std::int64_t totalChanges() const;
  std::int64_t lastInsertRowId() const;

  bool tableExists(std::string_view name);
  // The names of all tables, sorted by name; SQLite's own tables left out.
  std::vector<std::string> tableNames();

  // How long a statement waits for a lock that another connection holds before it fails as busy
  // (0: not at all).
  void setBusyTimeout(int milliseconds);
  // True when the last failure was a lock that another connection held.
  bool lastFailureWasBusy() const;

  // A batch: many small writes gathered in one transaction that its owner commits (a bar store
  // commits at least once a second), so a write costs no lock and no log sync of its own.
  // beginBatch() opens it (BEGIN IMMEDIATE) unless it is open; true while it is. Inside a
  // Transaction it opens none and is true: the writes belong to that transaction. A Transaction,
  // Compact-like statements that need autocommit and the connection's close commit it first.
  // `ended` learns of every end with whether the writes were kept (a failed commit, or SQLite
  // rolling back after a full disk, drops them, and their owner must write them again).
  bool beginBatch(std::function<void(bool kept)> ended);
  // Commits an open batch; true when none was open or its writes were kept.
  bool commitBatch();
  // True while a batch is open; notices a batch SQLite rolled back by itself.
  bool batchOpen();

  const std::string& path() const { return path_; }
  const std::string& lastError() const { return lastError_; }
  sqlite3* handle() const { return db_; }

 private:
  friend class Statement;
  Database(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  // Records "<action> failed in <file>: <sqlite message>" (plus the statement when given).
  void fail(std::string_view action, std::string_view sql = {});
  void endBatch(bool kept);
  sqlite3* db_;
  std::string path_;
  std::string lastError_;
  bool batch_ = false;
  std::function<void(bool)> batchEnded_;
};

// BEGIN on construction; rolled back on destruction unless committed. An immediate transaction
// takes the write lock at its start, so it cannot fail as busy half-way.
class Transaction {
 public:
  enum class Kind { Deferred, Immediate };
  explicit Transaction(Database& db, Kind kind = Kind::Deferred);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  bool active() const { return active_; }  // false when BEGIN failed
  bool commit();
  bool rollback();

 private:
  Database& db_;
  bool active_ = false;
};

}  // namespace platform::sql
