// Yearly and 52-week extremes in CommonTable (see statistics.h).
#include "quotes/db/statistics.h"

#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"
#include "quotes/db/quote_database.h"
#include "quotes/db/safe_number.h"

namespace qavix {

using platform::sql::Statement;
using platform::sql::Value;

namespace {

// Splits a '|'-joined result line (quoted fields allowed) into its fields.
std::vector<std::string> SplitResultLine(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char ch = line[i];
    if (quoted) {
      if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (ch == '"') {
        quoted = false;
      } else {
        fields.back() += ch;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == '|') {
      fields.emplace_back();
    } else {
      fields.back() += ch;
    }
  }
  return fields;
}

}  // namespace

TQuoteStatistics LoadStatistics(TQuoteDatabase& db, const std::string& symbol, TDateTime now) {
  TQuoteStatistics stats(symbol, now);
  const auto& locale = db.Locale();
  std::vector<std::string> rows;
  if (db.PerformQuery("SELECT YearlyHigh, YearlyLow, YearlyHighDate, YearlyLowDate FROM "
                      "CommonTable WHERE Symbol = ?1 AND ActYear = ?2",
                      {Value{symbol}, Value{static_cast<std::int64_t>(stats.ActYear - 1)}}, 4,
                      &rows) &&
      !rows.empty()) {
    auto f = SplitResultLine(rows[0]);
    f.resize(4);
    stats.YearHigh.Price = SafeStrToFloat(f[0], locale);
    stats.YearLow.Price = SafeStrToFloat(f[1], locale);
    stats.YearHigh.Date = static_cast<std::int32_t>(SafeStrToInt(f[2]));
    stats.YearLow.Date = static_cast<std::int32_t>(SafeStrToInt(f[3]));
  }
  auto load52 = [&](const char* price, const char* date, TSimpleQuote& into) {
    std::vector<std::string> r;
    std::string sql = std::string("SELECT ") + price + ", " + date +
                      " FROM CommonTable WHERE Symbol = ?1 AND " + date + " >= ?2";
    if (db.PerformQuery(sql, {Value{symbol}, Value{static_cast<std::int64_t>(stats.Limit52Weeks)}},
                        2, &r) &&
        !r.empty()) {
      auto f = SplitResultLine(r[0]);
      f.resize(2);
      into.Price = SafeStrToFloat(f[0], locale);
      into.Date = static_cast<std::int32_t>(SafeStrToInt(f[1]));
    }
  };
  load52("W52High", "W52HighDate", stats.High52Weeks);
  load52("W52Low", "W52LowDate", stats.Low52Weeks);
  return stats;
}

bool UpdateStatistics(TQuoteDatabase& db, TQuoteStatistics& stats, const TQuote& bar) {
  const auto t = static_cast<std::int32_t>(static_cast<std::int64_t>(bar.Minutes) * 60);
  const auto y = static_cast<std::int32_t>(
      UnixSecondsOf(platform::IncMonth(DateTimeOfMinuteKey(bar.Minutes), -12)));
  bool changed = false;
  if (bar.High > stats.YearHigh.Price) {
    stats.YearHigh = {bar.High, t};
    changed = true;
  }
  if (!(bar.Low >= stats.YearLow.Price)) {
    stats.YearLow = {bar.Low, t};
    changed = true;
  }
  if (stats.High52Weeks.Date < y || bar.High > stats.High52Weeks.Price) {
    stats.High52Weeks = {bar.High, t};
    changed = true;
  }
  if (stats.Low52Weeks.Date < y || !(bar.Low >= stats.Low52Weeks.Price)) {
    stats.Low52Weeks = {bar.Low, t};
    changed = true;
  }
  if (!changed) return false;

  Statement* stmt = db.Cached(
      "stats",
      "INSERT INTO CommonTable (Symbol, ActYear, YearlyHigh, YearlyLow, YearlyHighDate, "
      "YearlyLowDate, W52High, W52Low, W52HighDate, W52LowDate) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) ON CONFLICT(Symbol) DO UPDATE SET "
      "YearlyHigh = excluded.YearlyHigh, YearlyLow = excluded.YearlyLow, "
      "YearlyHighDate = excluded.YearlyHighDate, YearlyLowDate = excluded.YearlyLowDate, "
      "W52High = excluded.W52High, W52Low = excluded.W52Low, "
      "W52HighDate = excluded.W52HighDate, W52LowDate = excluded.W52LowDate");
  const auto& locale = db.Locale();
  auto i64 = [](std::int32_t v) { return static_cast<std::int64_t>(v); };
  bool ok =
      stmt && stmt->bind(1, Value{stats.Symbol}) && stmt->bind(2, i64(stats.ActYear)) &&
      stmt->bind(3, platform::sql::Value{platform::FloatToStr(stats.YearHigh.Price, locale)}) &&
      stmt->bind(4, platform::sql::Value{platform::FloatToStr(stats.YearLow.Price, locale)}) &&
      stmt->bind(5, i64(stats.YearHigh.Date)) && stmt->bind(6, i64(stats.YearLow.Date)) &&
      stmt->bind(7, platform::sql::Value{platform::FloatToStr(stats.High52Weeks.Price, locale)}) &&
      stmt->bind(8, platform::sql::Value{platform::FloatToStr(stats.Low52Weeks.Price, locale)}) &&
      stmt->bind(9, i64(stats.High52Weeks.Date)) && stmt->bind(10, i64(stats.Low52Weeks.Date)) &&
      stmt->run();
  if (stmt) stmt->reset();
  if (!ok) db.Fail("UpdateStatistics", db.Sql().lastError(), 1);
  return ok;
}

bool StoreBarWithStatistics(TQuoteDatabase& db, const std::string& table, const TQuote& bar,
                            TQuoteStatistics& stats) {
  const bool stored = db.StoreBar(table, bar);
  if (db.IsTable(table)) UpdateStatistics(db, stats, bar);
  return stored;
}

}  // namespace qavix
