// Fuzz target: arbitrary bytes as a bar file imported into an in-memory quote database (German-
// and English-like locale by the first byte). Checks that nothing crashes, that a failed import
// leaves the table as it was, that a successful one stores one row per distinct minute at most,
// that every text the quick number reader takes reads as the full conversion reads it, and that
// every one it calls canonical converts back to itself.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/locale/float_text.h"
#include "quotes/db/import_export.h"
#include "quotes/db/quote_database.h"
#include "quotes/db/safe_number.h"
#include "quotes/records/quote_records.h"

using namespace qavix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto locale = (data[0] & 1) ? platform::TLocaleSettings::germanLike()
                                    : platform::TLocaleSettings::englishLike();
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (const auto& line : lines) {
    for (const auto& field : SplitImportLine(line)) {
      const auto plain = platform::ReadPlainDecimal(field, locale.decimalSeparator);
      if (plain) {
        // The quick reader against the full conversion of the same text in C form.
        std::string c(field);
        std::replace(c.begin(), c.end(), locale.decimalSeparator, '.');
        if (plain->value != std::strtod(c.c_str(), nullptr)) std::abort();
      }
      if (plain && plain->canonical && FloatText(plain->value, locale) != field) std::abort();
    }
  }

  std::string error;
  // One database per locale: the import reads numbers in the database's locale.
  static std::unique_ptr<TQuoteDatabase> databases[2];
  auto& db = databases[data[0] & 1];
  if (!db) db = TQuoteDatabase::OpenFile(":memory:", locale, &error);
  if (!db) std::abort();
  // The table F holds one bar before each input. Emptying it is cheaper than dropping and
  // creating it again, which made the database build its schema anew every time.
  TImportToDB importer(*db);
  if (db->IsTable("F") && !db->Sql().exec("DELETE FROM F")) std::abort();
  if (!importer.Import("F", {"1;1"}).Ok) std::abort();
  TImportResult r = importer.Import("F", lines);
  const std::int64_t rows = db->CountBars("F", INT64_MIN, INT64_MAX);
  if (!r.Ok && rows != 1) std::abort();
  if (r.Ok && (rows < 1 || rows > r.Written + 1)) std::abort();
  return 0;
}
