// Import and export of bar files (layouts in import_export.h).
#include "quotes/db/import_export.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/file/line_reader.h"
#include "platform/file/temp_file.h"
#include "platform/locale/float_text.h"
#include "platform/sql/database.h"
#include "quotes/db/compression.h"
#include "quotes/db/quote_database.h"
#include "quotes/db/safe_number.h"
#include "quotes/records/quote_records.h"

namespace qavix {

namespace fs = std::filesystem;
using platform::sql::QuoteIdentifier;
using platform::sql::Statement;

namespace {

// A bar line has at most six fields, so eight slots hold each line ParseLine accepts. Lines of
// seven or eight fields come back with their own count, longer ones as nine, and ParseLine skips
// them all alike.
constexpr std::size_t kMaxFields = 8;

// Splits at ';' and '|' into at most kMaxFields views; returns the number of fields, or
// kMaxFields + 1 when there are more.
std::size_t SplitInto(std::string_view line, std::array<std::string_view, kMaxFields>& out) {
  // Separators in a row count as one and those at either end are ignored, so an empty field
  // disappears and the later ones move left: "100;;1,5" gives the two fields "100" and "1,5". The
  // views point into `line` and last only as long as its text.
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ';' || line[i] == '|')) ++i;
    if (i >= line.size()) break;
    std::size_t j = i;
    // Digits, signs and separators all sort below ';', so most characters take one comparison.
    while (j < line.size() && (line[j] < ';' || (line[j] != ';' && line[j] != '|'))) ++j;
    // The check comes when another field has been found but before it is stored, so a line of
    // exactly eight fields passes and a ninth never writes past the array.
    if (n == kMaxFields) return kMaxFields + 1;
    out[n++] = line.substr(i, j - i);
    i = j;
  }
  return n;
}

// The text without the zeros that end its fraction, and without the separator when nothing of the
// fraction is left; a text without the separator stays as it is.
std::string_view WithoutTrailingZeros(std::string_view text, char separator) {
  // The separator test protects whole numbers: "100" has no fraction and must not shrink to "1".
  if (text.empty() || text.back() != '0' || text.find(separator) == std::string_view::npos) {
    return text;
  }
  while (!text.empty() && text.back() == '0') text.remove_suffix(1);
  // With ',' as separator, "1,2500" becomes "1,25" here, while "3,000" first becomes "3," and then
  // loses the separator too, leaving "3".
  if (!text.empty() && text.back() == separator) text.remove_suffix(1);
  return text;
}

// Rows written by one statement: its start and end, and the seek of the table's cursor, are paid
// once a group.
constexpr int kImportGroup = 64;
// Rows out of key order are gathered up to this many (or this many bytes of price texts) and
// written in key order: pages then fill up and the writes stay local, where rows in falling or
// random order would split pages half-empty and touch the whole table for every group.
constexpr std::size_t kSortRows = 1 << 16;
// The two limits meet at 64 bytes of price text per row (4,194,304 / 65,536). Shorter texts reach
// the row limit first, longer ones this one. Add checks after appending, so the buffer can pass
// the limit by one row's texts.
constexpr std::size_t kSortBytes = 4 << 20;

// The upsert of `rows` rows: a minute that exists is updated, also one written earlier in the group.
std::string InsertSql(const std::string& table, int rows) {
  // Each row takes six parameters in the order of the column list, so a full group has 384. Write
  // computes its parameter numbers from this order; a changed column list needs the same change
  // there.
  std::string sql = "INSERT INTO " + QuoteIdentifier(table) +
                    " (Minutes, Open, High, Low, Close, Volumen) VALUES ";
  for (int r = 0; r < rows; ++r) sql += r == 0 ? "(?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?)";
  return sql +
         " ON CONFLICT(Minutes) DO UPDATE SET Open = excluded.Open, High = excluded.High, "
         "Low = excluded.Low, Close = excluded.Close, Volumen = excluded.Volumen";
}

// Writes the bars of an import, kImportGroup at a time. Bars of one minute keep their file order,
// so the last one wins whatever the order of the others.
class TBarWriter {
 public:
  // Both statements name the table, so it must exist before the writer is built. A statement that
  // cannot be prepared stays null, which Ready reports; Add and Flush rely on that check having
  // passed.
  TBarWriter(sqlite3* db, const std::string& table, const platform::TLocaleSettings& locale)
      : db_(db), locale_(locale), group_(Prepare(table, kImportGroup)), single_(Prepare(table, 1)) {}
  bool Ready() const { return group_ && single_; }

  // Takes a bar; `texts` hold the prices that are already in the general float format. Returns
  // the engine's reason when writing failed.
  std::optional<std::string> Add(std::int64_t line, const THistQuote& bar,
                                 const std::array<std::string_view, 4>& texts) {
    // Comparing with the latest gathered row is enough, since one step backwards makes the whole
    // batch need sorting. Equal minutes do not count as out of order: they already stand in file
    // order.
    if (!rows_.empty() && bar.Minutes < rows_.back().minutes) inOrder_ = false;
    Row& row = rows_.emplace_back();
    row.line = line;
    row.minutes = bar.Minutes;
    row.volume = bar.Volume;
    const double values[4] = {bar.Open, bar.High, bar.Low, bar.Close};
    for (std::size_t i = 0; i < 4; ++i) {
      // Offsets are kept instead of pointers or views because texts_ may move its memory as it
      // grows. The prices are copied here, so the caller may reuse its line once Add returns.
      row.at[i] = static_cast<std::uint32_t>(texts_.size());
      if (texts[i].empty()) {
        AppendFloat(texts_, values[i], locale_);
      } else {
        texts_.append(texts[i]);
      }
      row.size[i] = static_cast<std::uint32_t>(texts_.size() - row.at[i]);
    }
    // In key order a batch goes out as soon as it fills one group. After a step backwards that
    // condition no longer holds, and rows gather until one of the two sort limits is reached.
    if ((inOrder_ && rows_.size() == kImportGroup) || rows_.size() == kSortRows ||
        texts_.size() >= kSortBytes) {
      return Flush();
    }
    return std::nullopt;
  }

  // Writes what is gathered.
  std::optional<std::string> Flush() {
    // Sorting by minute and then by line puts repeated minutes in file order. The upsert then lets
    // the later line overwrite the earlier, even though std::sort itself does not keep equal
    // elements in order.
    if (!inOrder_) {
      std::sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) {
        return a.minutes != b.minutes ? a.minutes < b.minutes : a.line < b.line;
      });
    }
    // Full groups go first and the remainder row by row: 150 rows make two groups of 64 and 22
    // single statements. On a failure the method returns with the batch still gathered and partly
    // written, so the caller has to roll back.
    std::size_t i = 0;
    for (; i + kImportGroup <= rows_.size(); i += kImportGroup) {
      if (auto why = Write(group_.get(), i, kImportGroup)) return why;
    }
    for (; i < rows_.size(); ++i) {
      if (auto why = Write(single_.get(), i, 1)) return why;
    }
    rows_.clear();  // both keep their memory for the next rows
    texts_.clear();
    inOrder_ = true;
    return std::nullopt;
  }

 private:
  // A bar read but not yet written; its prices lie in texts_, so a row costs no allocation once
  // the buffers have grown.
  struct Row {
    std::int64_t line, minutes, volume;
    std::array<std::uint32_t, 4> at, size;
  };
  using StatementPtr = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

  // On failure `raw` stays null and the returned pointer is empty. Otherwise the pointer owns the
  // statement and finalizes it, which has to happen while the connection is still open.
  StatementPtr Prepare(const std::string& table, int rows) {
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v3(db_, InsertSql(table, rows).c_str(), -1, SQLITE_PREPARE_PERSISTENT, &raw,
                       nullptr);
    return StatementPtr(raw, sqlite3_finalize);
  }

  // Binds and runs one statement for `rows` rows starting at rows_[first]; `rows` must match the
  // number the statement was prepared for, or parameters would be left with old values or not
  // exist.
  std::optional<std::string> Write(sqlite3_stmt* st, std::size_t first, int rows) {
    bool ok = true;
    for (int r = 0; r < rows && ok; ++r) {
      const Row& p = rows_[first + static_cast<std::size_t>(r)];
      // SQLite numbers parameters from 1. For the second row (r = 1) base is 6, so the minute is
      // parameter 7, the prices are 8 to 11 and the volume is 12.
      const int base = r * 6;
      ok = sqlite3_bind_int64(st, base + 1, p.minutes) == SQLITE_OK &&
           sqlite3_bind_int64(st, base + 6, p.volume) == SQLITE_OK;
      for (std::size_t i = 0; i < 4 && ok; ++i) {
        // SQLITE_STATIC makes SQLite read the text straight from texts_ without a copy. The buffer
        // must therefore not change between binding and step; Flush clears it only after all its
        // writes.
        ok = sqlite3_bind_text(st, base + 2 + static_cast<int>(i), texts_.data() + p.at[i],
                               static_cast<int>(p.size[i]), SQLITE_STATIC) == SQLITE_OK;
      }
    }
    ok = ok && sqlite3_step(st) == SQLITE_DONE;
    std::optional<std::string> why;
    // The message is taken before the reset, because it belongs to the latest call on the
    // connection.
    if (!ok) why = sqlite3_errmsg(db_);
    // The reset happens after a failure as well, so the statement is not left running when the
    // transaction rolls back. It keeps the old bindings, which the next call replaces one by one.
    sqlite3_reset(st);
    return why;
  }

  // db_ has to stay declared before the two statements: members are initialised in this order, and
  // Prepare already uses db_ while they are being built.
  sqlite3* db_;
  const platform::TLocaleSettings& locale_;
  StatementPtr group_, single_;
  std::vector<Row> rows_;
  std::string texts_;
  bool inOrder_ = true;
};

constexpr std::size_t kExportBlock = 1 << 16;  // bytes written at a time

std::string Quote(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

}  // namespace

// Divides a line by the same rules as SplitInto, dropping empty fields, but returns strings of its
// own and sets no limit on their number.
std::vector<std::string> SplitImportLine(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t j = line.find_first_of(";|", i);
    if (j == std::string_view::npos) j = line.size();
    if (j > i) fields.emplace_back(line.substr(i, j - i));
    i = j + 1;
  }
  return fields;
}

// `bar` is filled only once the whole line is valid, so a skipped or failed line leaves it as it
// was. `reason` must not be null and is set only for Fail; `texts` may be null. With ',' as
// separator, "29952785;1,2345;1,2350" gives open 1.2345, high 1.235, low and close equal to the
// open, and volume 0.
TImportToDB::LineKind TImportToDB::ParseLine(std::string_view line, THistQuote& bar,
                                             std::string* reason,
                                             std::array<std::string_view, 4>* texts) const {
  std::array<std::string_view, kMaxFields> f;
  const std::size_t n = SplitInto(line, f);
  // Skipping is decided by the field count alone. A heading with two to six fields is therefore
  // not skipped but fails on its minute key.
  if (n < 2 || n > 6) return LineKind::Skip;
  const auto& locale = db_.Locale();
  auto key = platform::TryStrToInt64(f[0]);
  if (!key || *key < std::numeric_limits<std::int32_t>::min() ||
      *key > std::numeric_limits<std::int32_t>::max()) {
    *reason = "the minute key " + Quote(f[0]) + " is not a whole number of 32 bits";
    return LineKind::Fail;
  }
  double price[4];
  static const char* const kNames[] = {"open", "high", "low", "close"};
  const std::size_t prices = std::min<std::size_t>(n - 1, 4);
  for (std::size_t i = 0; i < prices; ++i) {
    // The caller reuses the array from line to line. Without this, a price read by the slower way
    // below would be stored with the previous line's text.
    if (texts) (*texts)[i] = {};
    // Fixed decimals ("1,2500") are the general format once their trailing zeros are gone.
    const std::string_view trimmed = WithoutTrailingZeros(f[i + 1], locale.decimalSeparator);
    // A canonical text is passed on as it stands, which saves formatting the number again in Add.
    // Everything else is read by TryStrToFloat and leaves its text empty, which tells Add to
    // format the value.
    if (auto plain = platform::ReadPlainDecimal(trimmed, locale.decimalSeparator);
        plain && plain->canonical) {
      price[i] = plain->value;
      if (texts) (*texts)[i] = trimmed;
      continue;
    }
    auto v = platform::TryStrToFloat(f[i + 1], locale);
    if (!v) {
      *reason = std::string("the ") + kNames[i] + " price " + Quote(f[i + 1]) +
                " is not a number with the decimal separator '" + locale.decimalSeparator + "'";
      return LineKind::Fail;
    }
    price[i] = *v;
  }
  // The range check covers both ways of reading. It runs after all prices are read, so an
  // unreadable close is reported before an open that is out of range.
  for (std::size_t i = 0; i < prices; ++i) {
    if (!IsSanePrice(price[i])) {
      *reason = std::string("the ") + kNames[i] + " price " + Quote(f[i + 1]) +
                " is not a finite number of at most 1E12";
      return LineKind::Fail;
    }
  }
  std::int64_t volume = 0;
  if (n == 6) {
    auto v = platform::TryStrToInt64(f[5]);
    if (!v || *v < std::numeric_limits<std::int32_t>::min() ||
        *v > std::numeric_limits<std::int32_t>::max()) {
      *reason = "the volume " + Quote(f[5]) + " is not a whole number of 32 bits";
      return LineKind::Fail;
    }
    volume = *v;
  }
  bar.Minutes = static_cast<std::int32_t>(*key);
  if (texts) {
    // An empty open text is copied as empty too; Add then formats the value, which is also the
    // open's.
    for (std::size_t i = prices; i < 4; ++i) (*texts)[i] = (*texts)[0];  // they take the open
  }
  bar.Open = price[0];
  bar.High = prices >= 2 ? price[1] : price[0];
  bar.Low = prices >= 3 ? price[2] : price[0];
  bar.Close = prices >= 4 ? price[3] : price[0];
  bar.Volume = static_cast<std::int32_t>(volume);
  return LineKind::Bar;
}

// The whole import is one transaction: lock, create the table if needed, read and gather, flush,
// commit. Each failure on the way goes through `fail`, so either all bars are stored or none. The
// write lock is held while `next` delivers lines, so a slow source keeps other writers waiting.
TImportResult TImportToDB::Run(const std::string& table, const NextLine& next,
                               const Progress& progress, std::int64_t totalBytes) {
  TImportResult result;
  auto& sql = db_.Sql();
  const bool existed = db_.IsTable(table);
  std::optional<platform::sql::Transaction> tx;
  // The numbers tell the causes apart: 1 for nothing to import, 2 for the content of the lines, 3
  // for the database.
  auto fail = [&](int number, std::string text) {
    result.Ok = false;
    result.ErrorNumber = number;
    result.Error = std::move(text);
    db_.Fail("Import", result.Error, number);
    if (tx) tx->rollback();
    db_.RefreshTables();  // a table created by this import is gone again
    return result;
  };
  // The write lock first, in short waits so that the waiting shows.
  constexpr int kWaitStepMs = 250;
  sql.setBusyTimeout(kWaitStepMs);
  // Only a busy database is tried again; any other failure ends the loop at once. The callback
  // gets the time waited so far in seconds: 0.25, 0.5 and so on.
  for (int waited = 0;; waited += kWaitStepMs) {
    tx.emplace(sql, platform::sql::Transaction::Kind::Immediate);
    if (tx->active() || !sql.lastFailureWasBusy() || waited + kWaitStepMs > waitMs_) break;
    if (progress.waiting) progress.waiting((waited + kWaitStepMs) / 1000.0);
  }
  // The short timeout served only the loop above; later statements and other users of this
  // connection get the usual one back.
  sql.setBusyTimeout(platform::sql::Database::kBusyTimeoutMs);
  if (!tx->active()) {
    return fail(3, sql.lastFailureWasBusy()
                       ? "the database stayed busy with another writer for " +
                             std::to_string(waitMs_ / 1000) + " s"
                       : "the import could not start: " + sql.lastError());
  }
  // The table is created inside the transaction, so a failed import takes it away again.
  if (!existed && !db_.CreateSymbolTable(table)) {
    return fail(3, "the table " + Quote(table) + " cannot be created: " + db_.LastError());
  }
  std::optional<TBarWriter> writer(std::in_place, sql.handle(), table, db_.Locale());
  if (!writer->Ready()) {
    return fail(3, std::string("the import could not start: ") + sqlite3_errmsg(sql.handle()));
  }
  std::int64_t lineNo = 0, bytes = 0;
  auto writeFailed = [&](const std::string& why) {
    return fail(3, "storing the bars read up to line " + std::to_string(lineNo) + " failed: " + why);
  };

  THistQuote bar;
  bar.TableName = table;
  std::string line, reason;
  std::array<std::string_view, 4> texts;
  bool tooLong = false;
  while (next(line, &tooLong, &bytes)) {
    ++lineNo;
    if (tooLong) return fail(2, "line " + std::to_string(lineNo) + ": longer than " +
                                    std::to_string(platform::LineReader::kDefaultMaxLength) +
                                    " characters");
    // A UTF-8 byte order mark can stand only at the start of the input. Left in place, it would
    // become part of the first minute key.
    if (lineNo == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    // The '\r' of a Windows line end would otherwise stay attached to the last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    switch (ParseLine(line, bar, &reason, &texts)) {
      case LineKind::Skip:
        // Lines of nothing but blanks and tabs are passed over without being counted, so Skipped
        // tells of lines that had some content.
        if (line.find_first_not_of(" \t") != std::string::npos) ++result.Skipped;
        continue;
      case LineKind::Fail:
        return fail(2, "line " + std::to_string(lineNo) + ": " + reason);
      case LineKind::Bar:
        break;
    }
    // `texts` points into `line`, so the bar has to be handed over before `next` replaces the
    // line.
    if (auto why = writer->Add(lineNo, bar, texts)) return writeFailed(*why);
    // This counts bars read, not rows in the table: two lines for the same minute count twice but
    // leave one row.
    ++result.Written;
    // The mask is zero at each multiple of 65,536 lines.
    if (progress.reading && (lineNo & 0xFFFF) == 0) progress.reading(lineNo, bytes, totalBytes);
  }
  // The last batch is usually below the limits that make Add write, so without this call its bars
  // would be missing from the commit.
  if (auto why = writer->Flush()) return writeFailed(*why);
  if (lineNo == 0) return fail(1, "there is nothing to import");
  // Treated as a failure so that a table created for this import is rolled back and does not stay
  // behind empty.
  if (result.Written == 0) {
    return fail(2, "no line holds a minute key followed by one to five values");
  }
  writer.reset();  // its statements end before the transaction does
  if (!tx->commit()) return fail(3, "the import could not be committed: " + sql.lastError());
  if (progress.reading && lineNo > 0xFFFF)
    progress.reading(lineNo, totalBytes, totalBytes);  // long imports only
  result.Ok = true;
  return result;
}

TImportResult TImportToDB::Import(const std::string& table, const std::vector<std::string>& lines,
                                  const Progress& progress) {
  std::size_t i = 0;
  return Run(
      table,
      [&](std::string& line, bool* tooLong, std::int64_t*) {
        if (i >= lines.size()) return false;
        // The line is copied because Run edits it in place, while the caller's list is const. The
        // byte count is left alone and stays 0, matching the total of 0 passed below.
        line = lines[i++];
        *tooLong = line.size() > platform::LineReader::kDefaultMaxLength;
        return true;
      },
      progress, 0);
}

TImportResult TImportToDB::ImportFile(const std::string& path, const std::string& table,
                                      const Progress& progress) {
  if (db_.IsOneOfItsFiles(path)) {
    TImportResult r;
    r.ErrorNumber = 1;
    r.Error = "the file " + Quote(path) + " is the quote database itself; it cannot be imported";
    return r;
  }
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  if (!in || fs::is_directory(path, ec)) {
    TImportResult r;
    r.ErrorNumber = 1;
    r.Error = "the file " + Quote(path) + " cannot be read";
    return r;
  }
  const auto size = fs::file_size(path, ec);
  const std::int64_t total = ec ? 0 : static_cast<std::int64_t>(size);
  platform::LineReader reader(in);
  return Run(
      table,
      [&](std::string& line, bool* tooLong, std::int64_t* bytes) {
        if (!reader.Next(line, tooLong)) return false;
        *bytes = reader.BytesRead();
        return true;
      },
      progress, total);
}

// ---- export

std::optional<std::string> ExportFilePath(const std::string& exportFolder, const std::string& table,
                                          std::string* error) {
  auto refuse = [&](const std::string& why) -> std::optional<std::string> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (table.empty()) return refuse("no table is selected");
  // A '/' would make the name a path into another folder, and a zero byte would end the name early
  // in system calls. Names such as ".." are harmless here, since the added ".csv" makes them
  // ordinary file names.
  if (table.find('/') != std::string::npos || table.find('\0') != std::string::npos) {
    return refuse("the table name " + Quote(table) + " cannot be a file name in the export folder");
  }
  const fs::path folder = fs::path(exportFolder).lexically_normal();
  const fs::path file = (folder / (table + ".csv")).lexically_normal();
  if (file.parent_path() != folder.parent_path() / folder.filename() &&
      file.parent_path() != folder) {
    return refuse("the table name " + Quote(table) + " would leave the export folder");
  }
  return file.string();
}

TExportResult ExportTable(TQuoteDatabase& db, const std::string& table, const std::string& path,
                          const TExportRange& range) {
  TExportResult result;
  result.Path = path;
  if (!db.IsTable(table)) {
    result.Error = "there is no symbol table " + Quote(table);
    return result;
  }
  if (db.IsOneOfItsFiles(path)) {
    result.Error = "the file " + Quote(path) + " is the quote database itself; it is not replaced";
    return result;
  }
  std::error_code ec;
  // The new file replaces the old one by a rename, so a link is followed to the file it names
  // (the link stays), and a device, pipe or folder is never replaced (`/dev/stdout` as root).
  fs::path target(path);
  const fs::file_status status = fs::status(target, ec);
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    result.Error = "the file " + Quote(path) + " is not a regular file; give the file to write";
    return result;
  }
  if (fs::is_symlink(fs::symlink_status(target, ec))) target = fs::canonical(target, ec);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  std::string why;
  auto out = platform::TempFile::CreateBeside(target.string(), 0666 & ~platform::ProcessUmask(),
                                              "part", &why);
  if (!out) {
    result.Error = "the file " + Quote(path) + " cannot be written: " + why;
    return result;
  }
  std::string line, block;
  bool written = true;
  auto put = [&](std::int64_t key, const std::string* const (&prices)[4], std::int64_t volume) {
    line = std::to_string(key);
    for (const std::string* f : prices) {
      line += '|';
      AppendDelimitedField(line, *f, '|');
    }
    line += '|';
    line += std::to_string(volume);
    line += '\n';
    block += line;
    ++result.Rows;
    if (block.size() < kExportBlock) return true;
    written = out->Write(block, &why);
    block.clear();
    return written;
  };
  // The period being built when compressing: its end key and values so far.
  const platform::TLocaleSettings& locale = db.Locale();
  std::int64_t periodEnd = 0;
  double open = 0, high = 0, low = 0, close = 0;
  std::int64_t volume = 0;
  std::string texts[4];
  auto flush = [&] {
    if (periodEnd == 0) return true;
    const double values[4] = {open, high, low, close};
    for (int i = 0; i < 4; ++i) texts[i] = platform::FloatToStr(values[i], locale);
    const std::string* const prices[4] = {&texts[0], &texts[1], &texts[2], &texts[3]};
    return put(periodEnd, prices, volume);
  };
  bool read = db.ForEachBar(table, range.fromKey, range.toKey, [&](const TBarRow& r) {
    if (range.minutes <= 1) {
      const std::string* const prices[4] = {&r.Open, &r.High, &r.Low, &r.Close};
      return put(r.Minutes, prices, r.Volume);
    }
    const double o = SafeStrToFloat(r.Open, locale), h = SafeStrToFloat(r.High, locale),
                 l = SafeStrToFloat(r.Low, locale), c = SafeStrToFloat(r.Close, locale);
    const std::int64_t end = PeriodEndOf(r.Minutes, range.minutes);
    if (end != periodEnd) {
      if (!flush()) return false;
      periodEnd = end;
      open = o, high = h, low = l, volume = 0;
    }
    high = std::max(high, h);
    low = std::min(low, l);
    close = c;
    volume += r.Volume;
    return true;
  });
  if (read && written && range.minutes > 1) written = flush();
  if (read && written) written = out->Write(block, &why) && out->Commit(&why);
  if (!read || !written) {
    result.Rows = 0;
    result.Error = !read ? "the table " + Quote(table) + " cannot be read: " + db.LastError()
                         : "the file " + Quote(path) + " cannot be written: " + why;
    return result;
  }
  result.Ok = true;
  return result;
}

}  // namespace qavix
