// The quote database db.db59 in the Qavix home: one table per symbol with one row per minute (or
// per day for end-of-day symbols), plus the system tables.
//
// Symbol table (the table name is the symbol as the user entered it):
//   "Minutes" INTEGER PRIMARY KEY  minute key of the bar: trunc(Unix seconds of local time / 60);
//                                  being the table's key it is unique and looked up directly, and
//                                  unlike a named index it cannot collide with another table's
//   "Open" "High" "Low" "Close" TEXT(16)  prices as text in the locale's general float format
//   "Volumen" INTEGER              volume of the bar
// System tables, created when missing:
//   CommonTable (Symbol TEXT unique, ActYear INTEGER, YearlyHigh TEXT, YearlyLow TEXT,
//                YearlyHighDate INTEGER, YearlyLowDate INTEGER, W52High TEXT, W52Low TEXT,
//                W52HighDate INTEGER, W52LowDate INTEGER)   dates are Unix seconds
//   DDEConnections (Connection TEXT key, Symbols TEXT ('&'-joined table names), Description TEXT,
//                   InstrumentTopic INTEGER 0/1)
//   DDEConnectionItems (ID INTEGER key assigned by the engine, Connection, Server, Topic, Item
//   TEXT,
//                       ValueIx, DateFormatIx, RelationIx INTEGER)
// The reserved names (NIXX, NIXX_eod, CommonTable, DDEConnectionItems, DDEConnections,
// TCPConnections, StorageData) are never listed as symbol tables and never created as such.
//
// Every statement that names a symbol table takes the name from the table names list and quotes
// it as an identifier; every value is a bound parameter. All operations run on one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/locale/date_time.h"
#include "platform/locale/locale_settings.h"
#include "platform/sql/database.h"

namespace qavix {

// Declared, not included: users of the database need not see the quote classes.
struct TQuote;
using platform::TDateTime;

// The reserved table names, in their fixed order.
const std::vector<std::string>& ReservedTableNames();
// True for a reserved name in any letter case (the engine compares table names that way).
bool IsReservedTableName(std::string_view name);

// One stored bar as it is in its row.
struct TBarRow {
  std::int64_t Minutes = 0;
  std::string Open, High, Low, Close;
  std::int64_t Volume = 0;
};
// A row as the database holds it: the texts point into the row and last until the next one.
struct TBarView {
  std::int64_t Minutes = 0;
  std::string_view Open, High, Low, Close;
  std::int64_t Volume = 0;
};

// What the repair found and did, one line per finding, for the user.
struct TRepairReport {
  bool Ok = false;                    // the file passes the integrity check after the repair
  std::vector<std::string> Findings;  // "ok" lines are not listed
  std::string Text() const;
};

class TQuoteDatabase {
 public:
  // Logs one failure: operation, extra text, how far the operation got.
  using ErrorSink =
      std::function<void(std::string_view operation, std::string_view extra, int step)>;
  using TraceSink = std::function<void(std::string_view text)>;

  static constexpr const char* kFileName = "db.db59";

  // Opens <home>/db.db59, creating the file (and the home folder) when missing, creates the
  // missing system tables and reads the table names. nullptr and a text in *error on failure.
  static std::unique_ptr<TQuoteDatabase> Open(const std::string& home,
                                              const platform::TLocaleSettings& locale,
                                              std::string* error);
  // The same on any path (":memory:" for a private database).
  static std::unique_ptr<TQuoteDatabase> OpenFile(const std::string& path,
                                                  const platform::TLocaleSettings& locale,
                                                  std::string* error);
  ~TQuoteDatabase();

  void SetErrorSink(ErrorSink sink) { onError_ = std::move(sink); }
  void SetTraceSink(TraceSink sink) { onTrace_ = std::move(sink); }
  // Listeners called after every rebuild of the table names list (the table set may have
  // changed); the id removes one again.
  int AddTablesChanged(std::function<void()> listener);
  void RemoveTablesChanged(int id) { onTablesChanged_.erase(id); }
  const platform::TLocaleSettings& Locale() const { return locale_; }
  const std::string& Path() const { return path_; }
  // True when `file` is db.db59 or its -wal or -shm (compared by device and inode, without
  // opening anything): those are SQLite's alone, never to be read, written or replaced.
  bool IsOneOfItsFiles(const std::string& file) const;
  const std::string& LastError() const { return lastError_; }
  platform::sql::Database& Sql() { return *db_; }

  // Rebuilds the table names list (all tables minus the reserved ones, in name order) and the
  // name-to-position map. Returns false when the engine could not list them.
  bool RefreshTables();
  const std::vector<std::string>& TableNames() const { return tableNames_; }
  // Position of the name in the table names list, -1 when it is not a symbol table.
  int TableIndex(std::string_view name) const;
  bool IsTable(std::string_view name) const { return TableIndex(name) >= 0; }

  // Creates the symbol table when no table of that name exists; true when it created it. A
  // reserved, empty or otherwise unusable name is refused (false, LastError() says why).
  bool CreateSymbolTable(const std::string& name);
  // Drops the table when it exists and erases its section of `spreadsIni` (when a path is given).
  // True when the table no longer exists.
  bool DeleteTable(const std::string& name, const std::string& spreadsIni = {});
  // Removes all rows of a symbol table; false when it is not one or the delete failed.
  bool EmptyTableIfExists(const std::string& name);

  // Writes the bar into its table: a new bar is inserted (and an existing minute then fails on the
  // key), a bar that is not new updates its row, or inserts it when the row is missing. Traces
  // "Update OK" or "Update NOK". True when stored.
  bool StoreBar(const std::string& table, const TQuote& bar);
  // Loads the newest row of the day of `now` up to now (minute key from that of midnight to that
  // of now) into the bar and
  // clears its new-bar flag. False when there is no such row (the bar is left as it was).
  bool LoadLastBar(const std::string& table, TQuote& bar, TDateTime now);

  // Calls `row` for every row with fromKey <= Minutes <= toKey in key order until it returns
  // false. False when the table is not a symbol table or the query failed.
  bool ForEachBar(const std::string& table, std::int64_t fromKey, std::int64_t toKey,
                  const std::function<bool(const TBarRow&)>& row);
  // The same without copying the texts: for long scans.
  bool ForEachBarView(const std::string& table, std::int64_t fromKey, std::int64_t toKey,
                      const std::function<bool(const TBarView&)>& row);
  // Number of rows in the range; -1 on failure.
  std::int64_t CountBars(const std::string& table, std::int64_t fromKey, std::int64_t toKey);
  // The minute keys of the table's first and last bar (from the key's index, however long the
  // history); false when the table holds none or is not a symbol table.
  bool FirstAndLastKey(const std::string& table, std::int64_t& first, std::int64_t& last);
  // The close of the table's last bar before the minute key `beforeKey` (from the key's index);
  // false when there is none.
  bool CloseBefore(const std::string& table, std::int64_t beforeKey, double& close);

  // VACUUM: rewrites the file without free pages. True when it completed.
  bool Compact();
  // Checks the file, rebuilds every index, and checks again; the report says what was found.
  TRepairReport Repair();

  // A prepared statement kept for reuse (statements naming a table are dropped with the table).
  platform::sql::Statement* Cached(const std::string& key, std::string_view sql);
  // Records a failure as LastError() and hands it to the error sink.
  void Fail(std::string_view operation, std::string_view extra, int step);

 private:
  TQuoteDatabase(std::unique_ptr<platform::sql::Database> db, std::string path,
                 const platform::TLocaleSettings& locale);
  bool CreateSystemTables();
  void Trace(std::string_view text) {
    if (onTrace_) onTrace_(text);
  }
  void DropCachedStatements();

  std::unique_ptr<platform::sql::Database> db_;
  std::string path_;
  platform::TLocaleSettings locale_;
  std::vector<std::string> tableNames_;
  struct TNameHash {  // looks names up as views, without a string made per store
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
  };
  std::unordered_map<std::string, int, TNameHash, std::equal_to<>> tableIndex_;
  std::map<std::string, platform::sql::Statement, std::less<>> cache_;
  // StoreBar's statements (update, insert) by table position, kept in cache_.
  std::vector<platform::sql::Statement*> storeStatements_;
  std::string storeTexts_[4];  // StoreBar's price texts, bound without a copy
  std::string lastError_;
  ErrorSink onError_;
  TraceSink onTrace_;
  std::map<int, std::function<void()>> onTablesChanged_;
};

// Appends a field to a delimited line: a field with a blank, a control character, '"' or the
// delimiter is enclosed in double quotes with inner quotes doubled.
void AppendDelimitedField(std::string& line, std::string_view field, char delimiter);

}  // namespace qavix
