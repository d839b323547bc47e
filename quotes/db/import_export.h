// Import of bar files into a symbol table (TImportToDB) and export of a table as a bar file.
//
// Import file: UTF-8 text, one bar per line, fields separated by ';' or '|' (runs of separators
// count as one). The first field is the minute key, then, by count:
//   1 field: price (open = high = low = close), volume 0     2: open, high (low = close = open)
//   3: open, high, low (close = open)                         4: open, high, low, close
//   5: open, high, low, close, volume
// Lines with another number of fields are skipped. Prices are read in the locale's float format,
// the volume as a whole number.
// Export file export/<table>.csv: one line per row in key order, no header,
//   Minutes|Open|High|Low|Close|Volumen   (a field is quoted only when it holds a blank, a control
//   character, '"' or '|'), so an exported table imports again unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace qavix {

class TQuoteDatabase;
struct THistQuote;

struct TImportResult {
  bool Ok = false;
  std::int64_t Written = 0;  // rows inserted or updated
  std::int64_t Skipped = 0;  // lines without the bar layout
  int ErrorNumber = 0;       // 1: nothing to import; 2: a line failed; 3: the database failed
  std::string Error;         // which line failed and why
};

// Splits an import line at ';' and '|' without empty fields.
std::vector<std::string> SplitImportLine(std::string_view line);

class TImportToDB {
 public:
  static constexpr const char* kLabel = "ImportToDB";  // the error section of its messages
  // Called now and then with the lines read so far and, for a file, the bytes read of the total;
  // while the database is busy with another writer, with the seconds waited so far instead.
  struct Progress {
    std::function<void(std::int64_t lines, std::int64_t bytes, std::int64_t total)> reading;
    std::function<void(double seconds)> waiting;
  };
  // How long an import waits for another writer (another import, the running program) to let go.
  static constexpr int kDefaultWaitMs = 120000;

  explicit TImportToDB(TQuoteDatabase& db, int waitMs = kDefaultWaitMs) : db_(db), waitMs_(waitMs) {}

  // Writes the lines into the table, creating it when missing, in one transaction that takes the
  // write lock at its start (waiting up to waitMs while another writer holds it): a minute that
  // exists is updated, never duplicated. When a line fails (a value that does not convert) or the
  // database fails, everything is rolled back (a table created by this import is gone again) and
  // the result names the line and the reason.
  TImportResult Import(const std::string& table, const std::vector<std::string>& lines,
                       const Progress& progress = {});
  // The same, reading the file line by line (memory stays flat whatever its size). A file without
  // any bar line is an error, and so is a line longer than platform::LineReader's limit.
  TImportResult ImportFile(const std::string& path, const std::string& table,
                           const Progress& progress = {});

  enum class LineKind { Bar, Skip, Fail };
  // Fills the bar from one line: Bar, Skip for a line without the bar layout, Fail (with the
  // reason) for a value that does not convert.
  // With `texts`, each price whose field is already in the general float format (or becomes it
  // without the zeros that end its fraction) is also given as that text (the others as empty
  // views), so it can be written without converting it back.
  LineKind ParseLine(std::string_view line, THistQuote& bar, std::string* reason,
                     std::array<std::string_view, 4>* texts = nullptr) const;

 private:
  // next() gives the following line, false at the end; *tooLong marks a line over the limit.
  using NextLine = std::function<bool(std::string& line, bool* tooLong, std::int64_t* bytes)>;
  TImportResult Run(const std::string& table, const NextLine& next, const Progress& progress,
                    std::int64_t totalBytes);
  TQuoteDatabase& db_;
  int waitMs_;
};

struct TExportResult {
  bool Ok = false;
  std::int64_t Rows = 0;
  std::string Path;
  std::string Error;
};

// <exportFolder>/<table>.csv; nullopt (and a reason) when the table name would make the file leave
// the export folder (a '/' in it, a NUL, an empty name).
std::optional<std::string> ExportFilePath(const std::string& exportFolder, const std::string& table,
                                          std::string* error);
// Which bars an export writes: the rows fromKey..toKey (minute keys, inclusive), and with
// `minutes` above 1 one line per period of that many minutes instead of one per row: the line of
// the bar labelled with period end E holds the rows after E - minutes up to E (key E, first open,
// highest high, lowest low, last close, summed volume); periods without rows write no line.
struct TExportRange {
  std::int64_t fromKey = std::numeric_limits<std::int64_t>::min();
  std::int64_t toKey = std::numeric_limits<std::int64_t>::max();
  std::int32_t minutes = 1;
};

// Writes the table's rows in `range` to `path` (through a temporary file renamed at the end, so a
// failed export leaves no half file). The table must be a symbol table.
TExportResult ExportTable(TQuoteDatabase& db, const std::string& table, const std::string& path,
                          const TExportRange& range = {});

}  // namespace qavix
