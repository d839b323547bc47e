// Import and export of bar files (layouts in import_export.h).
#include "quotes/db/import_export.h"

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/locale/float_text.h"
#include "platform/sql/database.h"
#include "quotes/db/quote_database.h"
#include "quotes/db/safe_number.h"
#include "quotes/records/quote_records.h"

namespace qavix {

namespace fs = std::filesystem;
using platform::sql::QuoteIdentifier;
using platform::sql::Statement;

namespace {

constexpr std::size_t kMaxFields = 8;

// Splits at ';' and '|' into at most kMaxFields views; returns the number of fields, or
// kMaxFields + 1 when there are more.
std::size_t SplitInto(std::string_view line, std::array<std::string_view, kMaxFields>& out) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ';' || line[i] == '|')) ++i;
    if (i >= line.size()) break;
    std::size_t j = i;
    while (j < line.size() && line[j] != ';' && line[j] != '|') ++j;
    if (n == kMaxFields) return kMaxFields + 1;
    out[n++] = line.substr(i, j - i);
    i = j;
  }
  return n;
}

std::string Quote(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

}  // namespace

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

TImportToDB::LineKind TImportToDB::ParseLine(std::string_view line, THistQuote& bar,
                                             std::string* reason,
                                             std::array<std::string_view, 4>* texts) const {
  std::array<std::string_view, kMaxFields> f;
  const std::size_t n = SplitInto(line, f);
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
    if (texts) (*texts)[i] = {};
    if (IsCanonicalFloatText(f[i + 1], locale)) {
      price[i] = SafeStrToFloat(f[i + 1], locale);  // a canonical text always converts
      if (texts) (*texts)[i] = f[i + 1];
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
    for (std::size_t i = prices; i < 4; ++i) (*texts)[i] = (*texts)[0];  // they take the open
  }
  bar.Open = price[0];
  bar.High = prices >= 2 ? price[1] : price[0];
  bar.Low = prices >= 3 ? price[2] : price[0];
  bar.Close = prices >= 4 ? price[3] : price[0];
  bar.Volume = static_cast<std::int32_t>(volume);
  return LineKind::Bar;
}

TImportResult TImportToDB::Run(
    const std::string& table,
    const std::function<bool(std::string& line, std::int64_t* bytes)>& next,
    const Progress& progress, std::int64_t totalBytes) {
  TImportResult result;
  auto& sql = db_.Sql();
  const bool existed = db_.IsTable(table);
  platform::sql::Transaction tx(sql);
  auto fail = [&](int number, std::string text) {
    result.Ok = false;
    result.ErrorNumber = number;
    result.Error = std::move(text);
    db_.Fail("Import", result.Error, number);
    tx.rollback();
    db_.RefreshTables();  // a table created by this import is gone again
    return result;
  };
  if (!tx.active()) return fail(3, "the import could not start: " + sql.lastError());
  if (!existed && !db_.CreateSymbolTable(table)) {
    return fail(3, "the table " + Quote(table) + " cannot be created: " + db_.LastError());
  }
  // The row statement runs once per line: it is driven through the C interface so that texts are
  // bound in place, without a copy per field.
  const std::string insert = "INSERT INTO " + QuoteIdentifier(table) +
                             " (Minutes, Open, High, Low, Close, Volumen) VALUES (?1, ?2, ?3, ?4, "
                             "?5, ?6) ON CONFLICT(Minutes) DO UPDATE SET Open = excluded.Open, "
                             "High = excluded.High, Low = excluded.Low, Close = excluded.Close, "
                             "Volumen = excluded.Volumen";
  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v3(sql.handle(), insert.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
  if (!stmt) {
    return fail(3, std::string("the import could not start: ") + sqlite3_errmsg(sql.handle()));
  }

  const auto& locale = db_.Locale();
  THistQuote bar;
  bar.TableName = table;
  std::string line, reason;
  std::array<std::string_view, 4> texts;
  std::int64_t lineNo = 0, bytes = 0;
  // A price goes in as its own text when that is already the general float format.
  std::string converted[4];
  auto bindPrice = [&](int index, double value) {
    auto t = texts[static_cast<std::size_t>(index)];
    if (t.empty()) {
      converted[index].clear();
      AppendFloat(converted[index], value, locale);
      t = converted[index];
    }
    return sqlite3_bind_text(stmt.get(), index + 2, t.data(), static_cast<int>(t.size()),
                             SQLITE_STATIC) == SQLITE_OK;
  };
  while (next(line, &bytes)) {
    ++lineNo;
    if (lineNo == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    switch (ParseLine(line, bar, &reason, &texts)) {
      case LineKind::Skip:
        if (line.find_first_not_of(" \t") != std::string::npos) ++result.Skipped;
        continue;
      case LineKind::Fail:
        return fail(2, "line " + std::to_string(lineNo) + ": " + reason);
      case LineKind::Bar:
        break;
    }
    sqlite3_stmt* st = stmt.get();
    bool ok = sqlite3_bind_int64(st, 1, bar.Minutes) == SQLITE_OK && bindPrice(0, bar.Open) &&
              bindPrice(1, bar.High) && bindPrice(2, bar.Low) && bindPrice(3, bar.Close) &&
              sqlite3_bind_int64(st, 6, bar.Volume) == SQLITE_OK && sqlite3_step(st) == SQLITE_DONE;
    const std::string why = ok ? std::string() : sqlite3_errmsg(sql.handle());
    sqlite3_reset(st);
    if (!ok) return fail(3, "line " + std::to_string(lineNo) + ": " + why);
    ++result.Written;
    if (progress && (lineNo & 0xFFFF) == 0) progress(lineNo, bytes, totalBytes);
  }
  if (lineNo == 0) return fail(1, "there is nothing to import");
  if (result.Written == 0) {
    return fail(2, "no line holds a minute key followed by one to five values");
  }
  stmt.reset();
  if (!tx.commit()) return fail(3, "the import could not be committed: " + sql.lastError());
  if (progress && lineNo > 0xFFFF) progress(lineNo, totalBytes, totalBytes);  // long imports only
  result.Ok = true;
  return result;
}

TImportResult TImportToDB::Import(const std::string& table, const std::vector<std::string>& lines) {
  std::size_t i = 0;
  return Run(
      table,
      [&](std::string& line, std::int64_t*) {
        if (i >= lines.size()) return false;
        line = lines[i++];
        return true;
      },
      {}, 0);
}

TImportResult TImportToDB::ImportFile(const std::string& path, const std::string& table,
                                      const Progress& progress) {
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
  std::int64_t read = 0;
  return Run(
      table,
      [&](std::string& line, std::int64_t* bytes) {
        if (!std::getline(in, line)) return false;
        read += static_cast<std::int64_t>(line.size()) + 1;
        *bytes = read;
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

TExportResult ExportTable(TQuoteDatabase& db, const std::string& table, const std::string& path) {
  TExportResult result;
  result.Path = path;
  if (!db.IsTable(table)) {
    result.Error = "there is no symbol table " + Quote(table);
    return result;
  }
  std::error_code ec;
  const fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  const std::string temp = path + ".part";
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out) {
    result.Error = "the file " + Quote(path) + " cannot be written";
    return result;
  }
  std::string line;
  bool written = true;
  bool read = db.ForEachBar(table, std::numeric_limits<std::int64_t>::min(),
                            std::numeric_limits<std::int64_t>::max(), [&](const TBarRow& r) {
                              line = std::to_string(r.Minutes);
                              for (const std::string* f : {&r.Open, &r.High, &r.Low, &r.Close}) {
                                line += '|';
                                AppendDelimitedField(line, *f, '|');
                              }
                              line += '|';
                              line += std::to_string(r.Volume);
                              line += '\n';
                              written =
                                  std::fwrite(line.data(), 1, line.size(), out) == line.size();
                              if (written) ++result.Rows;
                              return written;
                            });
  written = std::fclose(out) == 0 && written;
  if (!read || !written) {
    fs::remove(temp, ec);
    result.Error = !read ? "the table " + Quote(table) + " cannot be read: " + db.LastError()
                         : "the file " + Quote(path) + " cannot be written";
    return result;
  }
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp, ec);
    result.Error = "the file " + Quote(path) + " cannot be written";
    return result;
  }
  result.Ok = true;
  return result;
}

}  // namespace qavix
