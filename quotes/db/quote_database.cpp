// The quote database db.db59 (layout in quote_database.h).
#include "quotes/db/quote_database.h"

#include <algorithm>
#include <filesystem>

#include "app/commons.h"
#include "platform/file/temp_file.h"
#include "platform/ini/ini_file.h"
#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"
#include "quotes/db/safe_number.h"
#include "quotes/records/quote_records.h"

namespace qavix {

// Tries the database path itself, then the same path with -wal and -shm appended. A name that does
// not exist makes the comparison set ec, which counts as no match instead of throwing, so a
// missing log file is no obstacle.
bool TQuoteDatabase::IsOneOfItsFiles(const std::string& file) const {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ec;
    if (std::filesystem::equivalent(file, path_ + suffix, ec) && !ec) return true;
  }
  return false;
}

using platform::sql::Database;
using platform::sql::QuoteIdentifier;
using platform::sql::Statement;
using platform::sql::Value;

namespace {

// Run at every opening, so each statement carries IF NOT EXISTS. A table that is already there
// keeps its columns: changing a column in this text affects newly created databases only.
constexpr const char* kSystemSchema =
    "CREATE TABLE IF NOT EXISTS CommonTable ("
    "Symbol TEXT NOT NULL, ActYear INTEGER, YearlyHigh TEXT(16), YearlyLow TEXT(16), "
    "YearlyHighDate INTEGER, YearlyLowDate INTEGER, W52High TEXT(16), W52Low TEXT(16), "
    "W52HighDate INTEGER, W52LowDate INTEGER);"
    "CREATE UNIQUE INDEX IF NOT EXISTS CommonTable_idxKey ON CommonTable(Symbol);"
    "CREATE TABLE IF NOT EXISTS DDEConnections ("
    "Connection TEXT NOT NULL PRIMARY KEY, Symbols TEXT, Description TEXT, "
    "InstrumentTopic INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS DDEConnectionItems ("
    "ID INTEGER PRIMARY KEY AUTOINCREMENT, Connection TEXT NOT NULL, Server TEXT, Topic TEXT, "
    "Item TEXT, ValueIx INTEGER, DateFormatIx INTEGER, RelationIx INTEGER);"
    "CREATE INDEX IF NOT EXISTS DDEConnectionItems_idxConnection "
    "ON DDEConnectionItems(Connection);";

// The sizes are compared first because std::equal is given no end for b and would read past it.
// The casts are needed because std::tolower is undefined for negative char values.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The cast keeps bytes of 128 and above, as in UTF-8 text, from turning negative and passing for
// control characters. An empty field needs no quotes.
bool NeedsQuotes(std::string_view field, char delimiter) {
  for (char c : field) {
    if (static_cast<unsigned char>(c) <= 32 || c == '"' || c == delimiter) return true;
  }
  return false;
}

}  // namespace

const std::vector<std::string>& ReservedTableNames() {
  static const std::vector<std::string> names{
      "NIXX",           "NIXX_eod",       "CommonTable", "DDEConnectionItems",
      "DDEConnections", "TCPConnections", "StorageData"};
  return names;
}

bool IsReservedTableName(std::string_view name) {
  for (const auto& r : ReservedTableNames()) {
    if (EqualsNoCase(r, name)) return true;
  }
  return false;
}

// Each finding ends with a line break, the closing verdict does not. The verdict follows Ok alone,
// so a report can list findings and still say that the database passes.
std::string TRepairReport::Text() const {
  std::string text;
  for (const auto& f : Findings) text += f + "\n";
  if (Findings.empty()) text = "No faults found.\n";
  text += Ok ? "The database passes the integrity check." : "The database still has faults.";
  return text;
}

// With ';' as delimiter, 5;3 becomes "5;3" and a"b becomes "a""b", while a plain 53 is appended
// unchanged. The delimiter between fields is left to the caller.
void AppendDelimitedField(std::string& line, std::string_view field, char delimiter) {
  if (!NeedsQuotes(field, delimiter)) {
    line.append(field);
    return;
  }
  line.push_back('"');
  for (char c : field) {
    if (c == '"') line.push_back('"');
    line.push_back(c);
  }
  line.push_back('"');
}

// ---- opening

TQuoteDatabase::TQuoteDatabase(std::unique_ptr<Database> db, std::string path,
                               const platform::TLocaleSettings& locale)
    : db_(std::move(db)), path_(std::move(path)), locale_(locale) {}

TQuoteDatabase::~TQuoteDatabase() {
  // The statements must go before the connection they were prepared on. The destructor body runs
  // before any member is destroyed, so this holds whatever order the members are declared in.
  cache_.clear();
}

std::unique_ptr<TQuoteDatabase> TQuoteDatabase::Open(const std::string& home,
                                                     const platform::TLocaleSettings& locale,
                                                     std::string* error) {
  if (!platform::CreatePrivateFolder(home, error)) return nullptr;
  return OpenFile((std::filesystem::path(home) / kFileName).string(), locale, error);
}

std::unique_ptr<TQuoteDatabase> TQuoteDatabase::OpenFile(const std::string& path,
                                                         const platform::TLocaleSettings& locale,
                                                         std::string* error) {
  auto db = Database::open(path, Database::Mode::ReadWriteCreate, error);
  if (!db) return nullptr;
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<TQuoteDatabase> qdb(new TQuoteDatabase(std::move(db), path, locale));
  // The system tables come first, then the list of names. No error sink can be set yet at this
  // point, so a failure reaches the caller only through the text copied from lastError_.
  if (!qdb->CreateSystemTables() || !qdb->RefreshTables()) {
    if (error) *error = qdb->lastError_;
    return nullptr;
  }
  return qdb;
}

bool TQuoteDatabase::CreateSystemTables() {
  // With the write-ahead log, NORMAL still survives a killed process intact; it only skips the
  // sync per bar that protects the newest bars against a power cut.
  if (db_->exec("PRAGMA synchronous = NORMAL") && db_->exec(kSystemSchema)) return true;
  lastError_ = db_->lastError();
  Fail("CreateSystemTables", lastError_, 0);
  return false;
}

void TQuoteDatabase::Fail(std::string_view operation, std::string_view extra, int step) {
  lastError_ = std::string(extra);
  if (onError_) onError_(operation, extra, step);
}

// The entries of storeStatements_ point into cache_, so they are set to null before the statements
// they point to are destroyed. The vector keeps its size because the table positions stay the
// same; StoreBar prepares its statements again when it next needs them.
void TQuoteDatabase::DropCachedStatements() {
  std::fill(storeStatements_.begin(), storeStatements_.end(), nullptr);
  cache_.clear();
}

// On a hit only the key counts and sql is not looked at, so a key must stand for one statement
// text. The pointer stays valid while other statements are added, since std::map does not move its
// elements, and ends with DropCachedStatements. A failed prepare returns nullptr and stores
// nothing, so the next call tries again.
Statement* TQuoteDatabase::Cached(const std::string& key, std::string_view sql) {
  auto it = cache_.find(key);
  if (it != cache_.end()) {
    it->second.reset();
    return &it->second;
  }
  auto stmt = db_->prepare(sql);
  if (!stmt) return nullptr;
  return &cache_.emplace(key, std::move(*stmt)).first->second;
}

// ---- table names

bool TQuoteDatabase::RefreshTables() {
  // In LIKE a bare underscore matches any character, hence the escape. The pattern leaves out the
  // engine's own tables, such as sqlite_sequence, which the AUTOINCREMENT column of
  // DDEConnectionItems brings with it.
  auto stmt = db_->prepare(
      "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE "
      "'\\' "
      "ORDER BY name");
  // The old list is cleared only after this check, so a failed prepare leaves names, positions and
  // statements as they were.
  if (!stmt) {
    Fail("RefreshTables", db_->lastError(), 0);
    return false;
  }
  tableNames_.clear();
  tableIndex_.clear();
  storeStatements_.clear();  // the positions change
  while (stmt->step() == Statement::Step::Row) {
    std::string name = stmt->columnText(0);
    if (IsReservedTableName(name)) continue;
    // The size before the push is the position the name is about to get, and skipped reserved
    // names use up none. The map takes its copy first because the next line moves the string away.
    tableIndex_.emplace(name, static_cast<int>(tableNames_.size()));
    tableNames_.push_back(std::move(name));
  }
  // Two slots per table, empty at first. The statements themselves stay in cache_ under the
  // table's name, so StoreBar can pick them up again without preparing them anew.
  storeStatements_.resize(2 * tableNames_.size(), nullptr);
  // A listener may rebuild what refers to the tables; the map itself does not change meanwhile.
  for (const auto& [id, listener] : onTablesChanged_) listener();
  return true;
}

int TQuoteDatabase::AddTablesChanged(std::function<void()> listener) {
  // One more than the highest id in use: with 1 and 3 registered the next is 4. Once the highest
  // id is removed it is given out again, so a caller must forget an id after removing it.
  const int id = onTablesChanged_.empty() ? 1 : onTablesChanged_.rbegin()->first + 1;
  onTablesChanged_.emplace(id, std::move(listener));
  return id;
}

// The lookup minds letter case although the engine does not, so a name has to be passed exactly as
// it is listed.
int TQuoteDatabase::TableIndex(std::string_view name) const {
  auto it = tableIndex_.find(name);
  return it == tableIndex_.end() ? -1 : it->second;
}

// The name is checked before the engine is asked to create anything. A refusal only sets
// lastError_; a CREATE TABLE that fails goes through Fail and so reaches the error sink as well.
bool TQuoteDatabase::CreateSymbolTable(const std::string& name) {
  if (name.empty() || name.find_first_not_of(" \t") == std::string::npos) {
    lastError_ = "a table needs a name";
    return false;
  }
  // Reading the bytes as unsigned lets the bytes of UTF-8 letters pass; only 0 to 31 and 127 are
  // refused.
  for (unsigned char c : name) {
    if (c < 32 || c == 127) {
      lastError_ = "the table name \"" + name + "\" holds a control character";
      return false;
    }
  }
  if (IsReservedTableName(name) || name.rfind("sqlite_", 0) == 0) {
    lastError_ = "the table name \"" + name + "\" is reserved for the system";
    return false;
  }
  if (db_->tableExists(name)) {
    lastError_ = "the table \"" + name + "\" exists";
    // The table may have been made since the list was last read, so the list is brought up to date
    // even though the call returns false.
    RefreshTables();
    return false;
  }
  // The engine compares table names without regard to letter case.
  if (auto same = db_->prepare("SELECT name FROM sqlite_master WHERE type='table' AND "
                               "name = ?1 COLLATE NOCASE");
      same && same->bind(1, name) && same->step() == Statement::Step::Row) {
    // The message shows the name as stored, not as asked for: a request for dax when DAX exists
    // reports DAX.
    lastError_ = "the table \"" + same->columnText(0) + "\" exists; table names that differ only "
                 "in letter case name the same table";
    RefreshTables();
    return false;
  }
  // StoreBar's ON CONFLICT(Minutes) needs Minutes to be the key. SQLite does not enforce the 16 in
  // TEXT(16), so longer price texts are kept whole.
  const std::string sql = "CREATE TABLE " + QuoteIdentifier(name) +
                          " (\"Minutes\" INTEGER PRIMARY KEY NOT NULL, \"Open\" TEXT(16), "
                          "\"High\" TEXT(16), \"Low\" TEXT(16), \"Close\" TEXT(16), "
                          "\"Volumen\" INTEGER)";
  if (!db_->exec(sql)) {
    Fail("CreateTable", db_->lastError(), 1);
    return false;
  }
  // The list is in name order, so a new table can shift the positions of those after it. Positions
  // obtained earlier must be looked up again.
  RefreshTables();
  return true;
}

bool TQuoteDatabase::DeleteTable(const std::string& name, const std::string& spreadsIni) {
  // Only listed symbol tables are dropped, which keeps the system tables out of reach of this
  // method.
  if (IsTable(name)) {
    // Statements that name the table must be gone before the table is.
    DropCachedStatements();
    if (!db_->exec("DROP TABLE " + QuoteIdentifier(name))) Fail("DeleteTable", db_->lastError(), 1);
    if (!spreadsIni.empty()) {
      std::string error;
      if (!platform::IniFile(spreadsIni).eraseSection(name, &error)) Fail("DeleteTable", error, 2);
    }
  }
  RefreshTables();
  // The result is the final state, not the success of each step: it is true for a table that never
  // existed, and false for a system table that does.
  return !IsTable(name) && !db_->tableExists(name);
}

// The table itself stays, so the list, the positions and the cached statements remain valid and no
// refresh is needed.
bool TQuoteDatabase::EmptyTableIfExists(const std::string& name) {
  if (!IsTable(name)) return false;
  if (db_->exec("DELETE FROM " + QuoteIdentifier(name))) return true;
  Fail("EmptyTable", db_->lastError(), 1);
  return false;
}

// ---- bars

bool TQuoteDatabase::StoreBar(const std::string& table, const TQuote& bar) {
  const int index = TableIndex(table);
  if (index < 0) return false;
  // The statements are prepared once per table and kind, and found again by the table's position.
  Statement*& stmt = storeStatements_[2 * static_cast<std::size_t>(index) + (bar.NewBar ? 1 : 0)];
  if (!stmt) {
    const std::string q = QuoteIdentifier(table);
    // The prefixes keep the two statements of one table apart in cache_. The plain INSERT fails on
    // a minute that is already stored; the other one overwrites that row.
    stmt = Cached((bar.NewBar ? "ins:" : "upd:") + table,
                  bar.NewBar ? "INSERT INTO " + q +
                                   " (Minutes, Open, High, Low, Close, Volumen) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
                             : "INSERT INTO " + q +
                                   " (Minutes, Open, High, Low, Close, Volumen) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(Minutes) "
                                   "DO UPDATE SET Open = excluded.Open, High = "
                                   "excluded.High, Low = excluded.Low, Close = "
                                   "excluded.Close, Volumen = excluded.Volumen");
  }  // else it was reset after its last run, below
  // The price texts are bound without a copy: they live in storeTexts_ until the next store.
  const double prices[4] = {bar.Open, bar.High, bar.Low, bar.Close};
  // ok stops the chain at the first failure, so a statement with a missing parameter is never run.
  // Parameter 1 is the minute key, 2 to 5 are the prices and 6 is the volume.
  bool ok = stmt && stmt->bind(1, static_cast<std::int64_t>(bar.Minutes));
  for (int i = 0; ok && i < 4; ++i) {
    // AppendFloat adds to the string, so the previous bar's text has to be removed first.
    storeTexts_[i].clear();
    AppendFloat(storeTexts_[i], prices[i], locale_);
    ok = stmt->bindTextNoCopy(2 + i, storeTexts_[i]);
  }
  ok = ok && stmt->bind(6, static_cast<std::int64_t>(bar.Volume)) && stmt->run();
  // Done after a failure too: the next call takes the statement straight from its slot, without
  // the reset that Cached would do, and must be able to bind it again.
  if (stmt) stmt->reset();
  if (!ok) Fail("StoreBar", table + ": " + db_->lastError(), 3);
  Trace(ok ? "Update OK" : "Update NOK");
  return ok;
}

bool TQuoteDatabase::LoadLastBar(const std::string& table, TQuote& bar, TDateTime now) {
  if (!IsTable(table)) return false;
  // The lower bound keeps yesterday's bars out. With now at 10:30, the upper bound lies 630 above
  // this key.
  const std::int64_t midnight = TCommons::MinuteKey(platform::DatePart(now));
  auto stmt = db_->prepare("SELECT Minutes, Open, High, Low, Close, Volumen FROM " +
                           QuoteIdentifier(table) +
                           " WHERE Minutes >= ?1 AND Minutes <= ?2 ORDER BY Minutes DESC "
                           "LIMIT 1");
  // A row later than now (a clock that was ahead) is never continued.
  if (!stmt || !stmt->bind(1, midnight) || !stmt->bind(2, TCommons::MinuteKey(now))) {
    Fail("LoadLastBar", db_->lastError(), 0);
    return false;
  }
  if (stmt->step() != Statement::Step::Row) return false;
  // The bar is touched only once a row is there. With the flag cleared, a later StoreBar of this
  // bar overwrites the loaded row instead of failing on its key.
  bar.NewBar = false;
  // The price texts are read with the same locale_ that StoreBar writes them with; the two must
  // agree on the number format.
  bar.Open = SafeStrToFloat(stmt->columnText(1), locale_);
  bar.High = SafeStrToFloat(stmt->columnText(2), locale_);
  bar.Low = SafeStrToFloat(stmt->columnText(3), locale_);
  bar.Close = SafeStrToFloat(stmt->columnText(4), locale_);
  bar.Minutes = static_cast<std::int32_t>(stmt->columnInt(0));
  bar.Volume = static_cast<std::int32_t>(stmt->columnInt(5));
  Trace(std::to_string(bar.Minutes));
  return true;
}

bool TQuoteDatabase::ForEachBar(const std::string& table, std::int64_t fromKey, std::int64_t toKey,
                                const std::function<bool(const TBarRow&)>& row) {
  // One row object serves the whole scan, so the callback must copy whatever it wants to keep.
  TBarRow r;
  return ForEachBarView(table, fromKey, toKey, [&](const TBarView& v) {
    r.Minutes = v.Minutes;
    r.Open.assign(v.Open);  // the row's strings keep their buffers
    r.High.assign(v.High);
    r.Low.assign(v.Low);
    r.Close.assign(v.Close);
    r.Volume = v.Volume;
    return row(r);
  });
}

bool TQuoteDatabase::ForEachBarView(const std::string& table, std::int64_t fromKey,
                                    std::int64_t toKey,
                                    const std::function<bool(const TBarView&)>& row) {
  // An unknown table returns false without a report to the error sink. A range with fromKey above
  // toKey is no failure: it has no rows and returns true.
  if (!IsTable(table)) return false;
  auto stmt =
      db_->prepare("SELECT Minutes, Open, High, Low, Close, Volumen FROM " +
                   QuoteIdentifier(table) + " WHERE Minutes BETWEEN ?1 AND ?2 ORDER BY Minutes");
  if (!stmt || !stmt->bind(1, fromKey) || !stmt->bind(2, toKey)) {
    Fail("HistoryRange", db_->lastError(), 0);
    return false;
  }
  TBarView v;
  for (;;) {
    auto s = stmt->step();
    if (s == Statement::Step::Done) return true;
    if (s == Statement::Step::Error) {
      // Step 1 tells a failure during the scan from one at its start, step 0. Rows may already
      // have been handed to the callback by then.
      Fail("HistoryRange", db_->lastError(), 1);
      return false;
    }
    v.Minutes = stmt->columnInt(0);
    std::string_view prices[4];
    // The views are good only until the next step of the statement, so they must not outlive the
    // callback below.
    stmt->columnViews(1, 4, prices);
    v.Open = prices[0];
    v.High = prices[1];
    v.Low = prices[2];
    v.Close = prices[3];
    v.Volume = stmt->columnInt(5);
    // Stopping early is the caller's choice and counts as success.
    if (!row(v)) return true;
  }
}

std::int64_t TQuoteDatabase::CountBars(const std::string& table, std::int64_t fromKey,
                                       std::int64_t toKey) {
  // An unknown table gives -1, while a table without rows in the range gives 0, so callers must
  // test the sign before using the count.
  if (!IsTable(table)) return -1;
  auto stmt = db_->prepare("SELECT COUNT(*) FROM " + QuoteIdentifier(table) +
                           " WHERE Minutes BETWEEN ?1 AND ?2");
  if (!stmt || !stmt->bind(1, fromKey) || !stmt->bind(2, toKey) ||
      stmt->step() != Statement::Step::Row) {
    Fail("CountBars", db_->lastError(), 0);
    return -1;
  }
  return stmt->columnInt(0);
}

bool TQuoteDatabase::FirstAndLastKey(const std::string& table, std::int64_t& first,
                                     std::int64_t& last) {
  if (!IsTable(table)) return false;
  auto stmt = db_->prepare("SELECT MIN(Minutes), MAX(Minutes) FROM " + QuoteIdentifier(table));
  // MIN and MAX without grouping yield one row even for an empty table, so a missing row here is a
  // real failure.
  if (!stmt || stmt->step() != Statement::Step::Row) {
    Fail("FirstAndLastKey", db_->lastError(), 0);
    return false;
  }
  // An empty table gives NULL for both. first and last are then left as they were, and nothing is
  // reported.
  if (stmt->isNull(0)) return false;
  first = stmt->columnInt(0);
  last = stmt->columnInt(1);
  return true;
}

// The limit itself is excluded: with bars at 100, 105 and 110 and beforeKey 110, the close of 105
// is returned.
bool TQuoteDatabase::CloseBefore(const std::string& table, std::int64_t beforeKey, double& close) {
  if (!IsTable(table)) return false;
  auto stmt = db_->prepare("SELECT Close FROM " + QuoteIdentifier(table) +
                           " WHERE Minutes < ?1 ORDER BY Minutes DESC LIMIT 1");
  if (!stmt || !stmt->bind(1, beforeKey)) {
    Fail("CloseBefore", db_->lastError(), 0);
    return false;
  }
  if (stmt->step() != Statement::Step::Row) return false;
  // A text that does not parse as a number gives false and leaves close unchanged, so the caller
  // never gets a made-up price.
  const auto value = platform::TryStrToFloat(stmt->columnText(0), locale_);
  if (!value) return false;
  close = *value;
  return true;
}

// ---- maintenance

bool TQuoteDatabase::Compact() {
  DropCachedStatements();
  db_->commitBatch();  // VACUUM runs outside a transaction only
  if (db_->exec("VACUUM")) return true;
  Fail("Compact", db_->lastError(), 1);
  return false;
}

TRepairReport TQuoteDatabase::Repair() {
  DropCachedStatements();
  db_->commitBatch();
  TRepairReport report;
  // Returns one line per fault, marked with the time of the check; an empty result means the check
  // ran through and found none.
  auto check = [&](const char* when) {
    std::vector<std::string> faults;
    auto stmt = db_->prepare("PRAGMA integrity_check");
    if (!stmt) {
      // A check that cannot run counts as a fault, so it can never lead to a good verdict.
      faults.push_back(std::string(when) + ": the check could not run: " + db_->lastError());
      return faults;
    }
    for (;;) {
      auto s = stmt->step();
      if (s == Statement::Step::Row) {
        std::string line = stmt->columnText(0);
        // The engine answers with the single row ok for a sound file and otherwise with a row for
        // each problem.
        if (line != "ok") faults.push_back(std::string(when) + ": " + line);
        continue;
      }
      // Both Done and Error end the loop; only an error adds a line.
      if (s == Statement::Step::Error)
        faults.push_back(std::string(when) + ": the check failed: " + db_->lastError());
      return faults;
    }
  };
  auto before = check("before the repair");
  report.Findings = before;
  // Indexes are rebuilt from the rows of their tables, so this mends a damaged index but not
  // damaged rows. Whether it was enough is for the second check to tell.
  if (db_->exec("REINDEX")) {
    report.Findings.push_back("every index was rebuilt");
  } else {
    report.Findings.push_back("rebuilding the indexes failed: " + db_->lastError());
  }
  auto after = check("after the repair");
  report.Findings.insert(report.Findings.end(), after.begin(), after.end());
  // Only the second check decides: faults found before the rebuild stay in the findings but do not
  // spoil the verdict.
  report.Ok = after.empty();
  if (before.empty()) {
    // Nothing was wrong: only say so and what was done.
    report.Findings.insert(report.Findings.begin(), "the integrity check found no faults");
  }
  // Reads the names again from the repaired file and tells the listeners, whatever the verdict.
  RefreshTables();
  return report;
}

}  // namespace qavix
