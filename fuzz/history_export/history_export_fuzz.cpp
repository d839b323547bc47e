// Fuzz target: rows of any stored texts (another program may have written the table) exported as
// bar lines. The first byte chooses the locale (German-like, English-like, or a date format with a
// '"') and the compression; each further line is a row: gap to the previous minute, four price
// texts, volume, separated by '|'. The export's lines must be exactly the lines the general
// formatter writes from the prices' values, bar by bar, so every text the export copies must be
// the general form of its value.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quotes/db/compression.h"
#include "quotes/db/quote_database.h"
#include "quotes/db/safe_number.h"
#include "quotes/records/quote_records.h"

using namespace qavix;

namespace {

struct Row {
  std::int32_t minutes;
  std::string prices[4];
  std::int32_t volume;
};

std::vector<std::string_view> Split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(by, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The lines the export must send, built the general way from the prices' values.
std::vector<std::string> Expected(const std::vector<Row>& rows, std::int32_t compression,
                                  const platform::TLocaleSettings& locale) {
  std::vector<std::string> lines;
  if (rows.empty()) return lines;
  lines.push_back("START");
  auto value = [&](const std::string& text) { return SafeStrToFloat(text, locale); };
  if (compression < 2) {
    for (const Row& r : rows) {
      TCompressedQuote c;
      c.Open = value(r.prices[0]), c.High = value(r.prices[1]);
      c.Low = value(r.prices[2]), c.Close = value(r.prices[3]);
      c.Volume = r.volume;
      c.PeriodStart = c.PeriodEnd = r.minutes;
      lines.push_back(ExportQuoteLine(c, "OHLCVZ", locale));
    }
  } else {
    TQuote q;
    TCompressedQuote c;
    Init(c, nullptr, 0);
    c.HistoryMode = true;
    c.Compression = compression;
    c.Source = &q;
    std::string lastClose;
    auto send = [&] {
      c.Close = value(lastClose);
      lines.push_back(ExportQuoteLine(c, "OHLCVZ", locale));
    };
    for (const Row& r : rows) {
      q.StartBar();
      q.Minutes = r.minutes;
      if (c.PeriodEnd != 0 && PeriodEndOf(q.Minutes, compression) > c.PeriodEnd) send();
      q.Open = value(r.prices[0]), q.High = value(r.prices[1]), q.Low = value(r.prices[2]);
      q.Close = 0;
      q.Volume = r.volume;
      Update(c, 0);
      lastClose = r.prices[3];
    }
    send();
  }
  lines.push_back("END");
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const platform::TLocaleSettings locales[3] = {
      platform::TLocaleSettings::germanLike(), platform::TLocaleSettings::englishLike(), [] {
        auto quoted = platform::TLocaleSettings::englishLike();
        quoted.shortDateFormat = "dd'\"'mm";
        return quoted;
      }()};
  static constexpr std::int32_t kCompressions[] = {1, 2, 5, 60};
  const int which = data[0] % 3;
  const std::int32_t compression = kCompressions[(data[0] / 3) % 4];
  const auto& locale = locales[which];

  std::vector<Row> rows;
  std::int32_t minutes = 29000000;
  for (std::string_view line : Split({reinterpret_cast<const char*>(data + 1), size - 1}, '\n')) {
    if (rows.size() == 64) break;
    const auto fields = Split(line, '|');
    if (fields.size() != 6) continue;
    Row r;
    minutes += 1 + static_cast<std::int32_t>(fields[0].size() % 7);
    r.minutes = minutes;
    for (int i = 0; i < 4; ++i) r.prices[i] = std::string(fields[1 + i].substr(0, 40));
    r.volume = static_cast<std::int32_t>(std::clamp<std::int64_t>(SafeStrToInt(fields[5]), INT32_MIN, INT32_MAX));
    rows.push_back(std::move(r));
  }

  // One database per locale, its table emptied before each input.
  static std::unique_ptr<TQuoteDatabase> databases[3];
  auto& db = databases[which];
  std::string error;
  if (!db) {
    db = TQuoteDatabase::OpenFile(":memory:", locale, &error);
    if (!db || !db->CreateSymbolTable("F")) std::abort();
  }
  if (!db->Sql().exec("DELETE FROM F")) std::abort();
  for (const Row& r : rows) {
    if (!db->Sql().run("INSERT INTO F VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                       {platform::sql::Value{std::int64_t{r.minutes}},
                        platform::sql::Value{r.prices[0]}, platform::sql::Value{r.prices[1]},
                        platform::sql::Value{r.prices[2]}, platform::sql::Value{r.prices[3]},
                        platform::sql::Value{std::int64_t{r.volume}}}))
      std::abort();
  }
  std::vector<std::string> lines;
  if (!ExportHistory(*db, "F", 0, INT64_MAX, compression,
                     [&](std::string_view l) { lines.emplace_back(l); }))
    std::abort();
  if (lines != Expected(rows, compression, locale)) std::abort();
  return 0;
}
