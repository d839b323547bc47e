// SQLite connection, statements and transactions (see database.h).
#include "platform/sql/database.h"

#include <sqlite3.h>

#include <utility>

namespace platform::sql {

// Wraps a SQLite connection, its prepared statements and its transactions, turning result codes
// into return values plus a text in lastError_. Database::open builds the connection, prepare()
// hands out Statements that report failures back through their Database pointer, so the Database
// has to outlive their use. A statement is bound, stepped, read by column, then reset or
// destroyed. Batches and Transactions share the connection's one transaction: autocommit tells
// whether one is running, and a Transaction commits an open batch before its own BEGIN.
std::string QuoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // An inner quote is written twice so that it doesn't end the identifier: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// ---- Statement

Statement::Statement(Database* db, sqlite3_stmt* stmt, std::string sql)
    : db_(db), stmt_(stmt), sql_(std::move(sql)) {}

// Leaves the source with a null stmt_, which its destructor can finalize as a no-op, so the handle
// is finalized once.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), sql_(std::move(other.sql_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this test a self-move would finalize the statement and then keep the dead handle.
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
    sql_ = std::move(other.sql_);
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

// SQLite refuses a bind on a statement that has been stepped and not reset, so call reset() before
// binding for another run.
bool Statement::bind(int index, const Value& value) {
  int rc = SQLITE_MISUSE;
  if (std::holds_alternative<std::monostate>(value)) {
    rc = sqlite3_bind_null(stmt_, index);
  } else if (auto* i = std::get_if<std::int64_t>(&value)) {
    rc = sqlite3_bind_int64(stmt_, index, *i);
  } else if (auto* d = std::get_if<double>(&value)) {
    rc = sqlite3_bind_double(stmt_, index, *d);
  } else if (auto* s = std::get_if<std::string>(&value)) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the value may die right after the call;
    // the explicit size keeps embedded NUL bytes.
    rc = sqlite3_bind_text64(stmt_, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else if (auto* b = std::get_if<Blob>(&value)) {
    rc = sqlite3_bind_blob64(stmt_, index, b->data(), b->size(), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) {
    db_->fail("binding parameter " + std::to_string(index), sql_);
    return false;
  }
  return true;
}

bool Statement::bindTextNoCopy(int index, std::string_view v) {
  const char* text = v.data() ? v.data() : "";  // an empty text, not NULL
  if (sqlite3_bind_text64(stmt_, index, text, v.size(), SQLITE_STATIC, SQLITE_UTF8) == SQLITE_OK)
    return true;
  db_->fail("binding parameter " + std::to_string(index), sql_);
  return false;
}

bool Statement::bindAll(const std::vector<Value>& values) {
  // Checked before the first bind, so a list that is too long binds nothing. A shorter list
  // passes, and the parameters left over keep their earlier value, or NULL if never bound.
  if (static_cast<int>(values.size()) > parameterCount()) {
    db_->lastError_ = "too many values (" + std::to_string(values.size()) + ") for the " +
                      std::to_string(parameterCount()) + " parameters of: " + sql_;
    return false;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Vector positions count from 0 and parameters from 1, so values[0] goes to parameter 1.
    if (!bind(static_cast<int>(i) + 1, values[i])) return false;
  }
  return true;
}

int Statement::parameterCount() const {
  return sqlite3_bind_parameter_count(stmt_);
}

Statement::Step Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return Step::Row;
  if (rc == SQLITE_DONE) return Step::Done;
  db_->fail("running a statement", sql_);
  return Step::Error;
}

bool Statement::run() {
  for (;;) {
    Step s = step();
    if (s == Step::Done) return true;
    if (s == Step::Error) return false;
  }
}

// SQLite repeats the error of the last step here, so false after a failed step doesn't mean the
// statement was left unreset.
bool Statement::reset() {
  return sqlite3_reset(stmt_) == SQLITE_OK;
}

int Statement::columnCount() const {
  return sqlite3_column_count(stmt_);
}

std::string Statement::columnName(int column) const {
  const char* n = sqlite3_column_name(stmt_, column);
  return n ? n : "";
}

Statement::Type Statement::columnType(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return Type::Integer;
    case SQLITE_FLOAT:
      return Type::Real;
    case SQLITE_TEXT:
      return Type::Text;
    case SQLITE_BLOB:
      return Type::Blob;
    default:
      return Type::Null;
  }
}

// SQLite converts on reading and gives 0 for NULL; use isNull() to tell it from a stored 0.
std::int64_t Statement::columnInt(int column) const {
  return sqlite3_column_int64(stmt_, column);
}
double Statement::columnDouble(int column) const {
  return sqlite3_column_double(stmt_, column);
}

std::string Statement::columnText(int column) const {
  // The text is fetched before its length, because fetching may convert the value and the byte
  // count must be that of the converted text.
  const unsigned char* t = sqlite3_column_text(stmt_, column);
  if (!t) return {};
  return std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(stmt_, column));
}

std::string_view Statement::columnView(int column) const {
  const unsigned char* t = sqlite3_column_text(stmt_, column);
  if (!t) return {};
  return {reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

void Statement::columnViews(int first, int count, std::string_view* out) const {
  for (int i = 0; i < count; ++i) {
    // The column's value is read in place: text and length from one look-up, as the statement
    // is this connection's and used by one thread.
    sqlite3_value* v = sqlite3_column_value(stmt_, first + i);
    const unsigned char* t = sqlite3_value_text(v);
    out[i] = t ? std::string_view{reinterpret_cast<const char*>(t),
                                  static_cast<std::size_t>(sqlite3_value_bytes(v))}
               : std::string_view{};
  }
}

Blob Statement::columnBlob(int column) const {
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both come out as
  // an empty Blob.
  if (!p) return {};
  return Blob(p, p + sqlite3_column_bytes(stmt_, column));
}

Value Statement::columnValue(int column) const {
  // The type is asked before the value is read, since a converting read would make a later type
  // query undefined.
  switch (columnType(column)) {
    case Type::Integer:
      return columnInt(column);
    case Type::Real:
      return columnDouble(column);
    case Type::Text:
      return columnText(column);
    case Type::Blob:
      return columnBlob(column);
    default:
      return Value{};
  }
}

// ---- Database

std::unique_ptr<Database> Database::open(const std::string& path, Mode mode, std::string* error) {
  // NOMUTEX turns off the connection's own locking, so the connection and its statements must not
  // be used by two threads at once.
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case Mode::ReadWriteCreate:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
    case Mode::ReadWrite:
      flags |= SQLITE_OPEN_READWRITE;
      break;
    case Mode::ReadOnly:
      flags |= SQLITE_OPEN_READONLY;
      break;
  }
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  if (rc != SQLITE_OK) {
    if (error) {
      *error = "cannot open the database " + path + ": " +
               (handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
    }
    // SQLite usually hands back a handle even when opening fails. It is closed after its message
    // has been read; closing null does nothing.
    sqlite3_close(handle);
    return nullptr;
  }
  // From here the unique_ptr owns the handle, so the failure return below closes it through the
  // destructor.
  std::unique_ptr<Database> db(new Database(handle, path));
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  // A file that is not a database shows up at the first read, not at open.
  bool ok = db->exec("SELECT count(*) FROM sqlite_master");
  // WAL is left out where it can't apply: a read-only connection can't change the journal mode,
  // and ":memory:" and the empty path (a temporary database) have no lasting file.
  if (ok && mode != Mode::ReadOnly && path != ":memory:" && !path.empty()) {
    ok = db->exec("PRAGMA journal_mode=WAL");
  }
  if (!ok) {
    if (error) *error = db->lastError();
    return nullptr;
  }
  return db;
}

Database::~Database() {
  // Closing would roll an open batch back, so it is committed first, and its callback may still
  // run here. sqlite3_close_v2 then puts off the real close until the remaining statements are
  // finalized.
  commitBatch();
  sqlite3_close_v2(db_);
}

// True means that writes may go ahead, not that this call opened a batch. On the two early returns
// `ended` is dropped and will not be called.
bool Database::beginBatch(std::function<void(bool kept)> ended) {
  if (batchOpen()) return true;
  if (!sqlite3_get_autocommit(db_)) return true;  // the writes join the caller's transaction
  if (!exec("BEGIN IMMEDIATE")) return false;
  batch_ = true;
  batchEnded_ = std::move(ended);
  return true;
}

bool Database::batchOpen() {
  // A full disk or an I/O error makes SQLite roll the whole transaction back by itself.
  if (batch_ && sqlite3_get_autocommit(db_)) endBatch(false);
  return batch_;
}

bool Database::commitBatch() {
  if (!batchOpen()) return true;
  const bool kept = exec("COMMIT");
  if (!kept) {
    // A failed COMMIT can leave the transaction open, hence the ROLLBACK. That may fail too, if
    // SQLite has already rolled back, and would overwrite the text that explains the real cause.
    const std::string why = lastError_;
    exec("ROLLBACK");
    lastError_ = why;
  }
  endBatch(kept);
  return kept;
}

void Database::endBatch(bool kept) {
  batch_ = false;
  // The state is cleared and the callback moved out before the call, so the callback can begin a
  // new batch without its registration being wiped afterwards.
  if (auto ended = std::exchange(batchEnded_, nullptr)) ended(kept);
}

void Database::fail(std::string_view action, std::string_view sql) {
  lastError_ = std::string(action) + " failed in " + (path_.empty() ? ":memory:" : path_) + ": " +
               sqlite3_errmsg(db_);
  if (!sql.empty()) lastError_ += " [" + std::string(sql) + "]";
}

bool Database::exec(std::string_view sql) {
  // sqlite3_exec needs a NUL-terminated string, which a string_view doesn't promise. Statements
  // before the failing one have already run.
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    lastError_ = "running SQL failed in " + path_ + ": " +
                 (message ? std::string(message) : std::string(sqlite3_errstr(rc))) + " [" + text +
                 "]";
    sqlite3_free(message);
    return false;
  }
  return true;
}

std::optional<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) {
    fail("preparing a statement", sql);
    return std::nullopt;
  }
  // Blank or comment-only text compiles without error to a null statement, so SQLite has no
  // message to give and the text is set here.
  if (!stmt) {
    lastError_ = "preparing a statement failed in " + path_ + ": the text holds no statement";
    return std::nullopt;
  }
  return Statement(this, stmt, std::string(sql));
}

bool Database::run(std::string_view sql, const std::vector<Value>& params) {
  auto stmt = prepare(sql);
  // Stops at the first step that fails, leaving that step's text in lastError_; the statement is
  // finalized on return.
  return stmt && stmt->bindAll(params) && stmt->run();
}

std::int64_t Database::changes() const {
  return sqlite3_changes64(db_);
}
std::int64_t Database::totalChanges() const {
  return sqlite3_total_changes64(db_);
}
std::int64_t Database::lastInsertRowId() const {
  return sqlite3_last_insert_rowid(db_);
}

bool Database::tableExists(std::string_view name) {
  auto stmt = prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1");
  return stmt && stmt->bind(1, name) && stmt->step() == Statement::Step::Row;
}

std::vector<std::string> Database::tableNames() {
  std::vector<std::string> names;
  // In LIKE a bare _ matches any character, so it is escaped: sqlite_sequence is left out, while a
  // table called sqlitedata stays in the list.
  auto stmt = prepare(
      "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE "
      "'\\' "
      "ORDER BY name");
  if (!stmt) return names;
  while (stmt->step() == Statement::Step::Row) names.push_back(stmt->columnText(0));
  return names;
}

void Database::setBusyTimeout(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }

bool Database::lastFailureWasBusy() const {
  // Extended result codes are on, and the low byte holds the primary code: SQLITE_BUSY_SNAPSHOT is
  // 517, and 517 & 0xFF is 5, SQLITE_BUSY.
  const int code = sqlite3_errcode(db_) & 0xFF;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// ---- Transaction

Transaction::Transaction(Database& db, Kind kind) : db_(db) {
  db_.commitBatch();  // its own writes stand apart from the batch's
  // SQLite doesn't nest BEGIN, so inside another Transaction this fails and active_ stays false;
  // commit() and rollback() then return false without touching the outer one.
  active_ = db_.exec(kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  if (active_) rollback();
}

bool Transaction::commit() {
  if (!active_) return false;
  // Cleared before COMMIT so that the destructor doesn't roll back a second time, whichever way
  // the commit ends.
  active_ = false;
  if (db_.exec("COMMIT")) return true;
  db_.exec("ROLLBACK");
  return false;
}

bool Transaction::rollback() {
  if (!active_) return false;
  active_ = false;
  return db_.exec("ROLLBACK");
}

}  // namespace platform::sql
