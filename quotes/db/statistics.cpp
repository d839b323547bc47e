// Yearly and 52-week extremes in CommonTable (see statistics.h).
#include "quotes/db/statistics.h"

#include <functional>

#include "app/commons.h"
#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"
#include "quotes/db/quote_database.h"
#include "quotes/db/safe_number.h"

namespace qavix {

using platform::sql::Statement;

TQuoteStatistics LoadStatistics(TQuoteDatabase& db, const std::string& symbol, TDateTime now) {
  TQuoteStatistics stats(symbol, now);
  const auto& locale = db.Locale();
  // Runs a query on CommonTable bound to the symbol and one number; the first row's fields go to
  // `take`. A failing statement is logged and leaves the values as they are. The statements are
  // kept: every table of a feed loads its statistics when the feed starts.
  auto first = [&](const char* key, const char* sql, std::int64_t value,
                   const std::function<void(Statement&)>& take) {
    Statement* stmt = db.Cached(key, sql);
    if (!stmt || !stmt->bindTextNoCopy(1, symbol) || !stmt->bind(2, value)) {
      db.Fail("LoadStatistics", db.Sql().lastError(), 0);
      if (stmt) stmt->reset();
      return;
    }
    auto step = stmt->step();
    if (step == Statement::Step::Row) take(*stmt);
    if (step == Statement::Step::Error) db.Fail("LoadStatistics", db.Sql().lastError(), 1);
    stmt->reset();  // a kept query holds no read of the file
  };
  first(
      "stats-year",
      "SELECT YearlyHigh, YearlyLow, YearlyHighDate, YearlyLowDate FROM CommonTable "
      "WHERE Symbol = ?1 AND ActYear = ?2",
      stats.ActYear, [&](Statement& r) {
        stats.YearHigh.Price = SafeStrToFloat(r.columnText(0), locale);
        stats.YearLow.Price = SafeStrToFloat(r.columnText(1), locale);
        stats.YearHigh.Date = SafeStrToInt(r.columnText(2));
        stats.YearLow.Date = SafeStrToInt(r.columnText(3));
      });
  auto take52 = [&](TSimpleQuote& into) {
    return [&into, &locale](Statement& r) {
      into.Price = SafeStrToFloat(r.columnText(0), locale);
      into.Date = SafeStrToInt(r.columnText(1));
    };
  };
  first("stats-52-high",
        "SELECT W52High, W52HighDate FROM CommonTable WHERE Symbol = ?1 AND W52HighDate >= ?2",
        stats.Limit52Weeks, take52(stats.High52Weeks));
  first("stats-52-low",
        "SELECT W52Low, W52LowDate FROM CommonTable WHERE Symbol = ?1 AND W52LowDate >= ?2",
        stats.Limit52Weeks, take52(stats.Low52Weeks));
  return stats;
}

// Works on `stats` in memory first and writes the row only if a value moved. False means either
// that nothing changed or that saving failed; after a failure `stats` keeps the new values, and
// the next change writes all of them again.
bool UpdateStatistics(TQuoteDatabase& db, TQuoteStatistics& stats, const TQuote& bar) {
  // Widened before multiplying: a 32-bit product would overflow from minute key 35791395 on.
  const std::int64_t t = static_cast<std::int64_t>(bar.Minutes) * 60;
  // The 52-week limit is counted back from the bar, not from the clock, so replayed bars are
  // judged by their own time.
  const std::int64_t y =
      TCommons::UnixSeconds(platform::IncMonth(TCommons::DateTimeFromMinuteKey(bar.Minutes), -12));
  bool changed = false;
  // A bar of a later year than the statistics starts that year's extremes afresh.
  const std::int32_t year = platform::DecodeDate(TCommons::DateTimeFromMinuteKey(bar.Minutes)).year;
  // The start values give way in the comparisons below: a bar with high 100 and low 90 turns 0 and
  // 1000000 into 100 and 90, both dated `t`.
  if (year > stats.ActYear) {
    stats.ActYear = year;
    stats.YearHigh = {0, t};
    stats.YearLow = {TQuoteStatistics::kInitialLow, t};
    changed = true;
  }
  if (bar.High > stats.YearHigh.Price) {
    stats.YearHigh = {bar.High, t};
    changed = true;
  }
  // The negated >= differs from a plain < only for NaN: with NaN on either side the branch is
  // taken.
  if (!(bar.Low >= stats.YearLow.Price)) {
    stats.YearLow = {bar.Low, t};
    changed = true;
  }
  // An extreme that has aged out yields to this bar even when the bar is less extreme: a high of
  // 120 from 13 months before the bar becomes the bar's 100.
  if (stats.High52Weeks.Date < y || bar.High > stats.High52Weeks.Price) {
    stats.High52Weeks = {bar.High, t};
    changed = true;
  }
  if (stats.Low52Weeks.Date < y || !(bar.Low >= stats.Low52Weeks.Price)) {
    stats.Low52Weeks = {bar.Low, t};
    changed = true;
  }
  if (!changed) return false;

  // The symbol's row is updated, or inserted when it has none yet (as an upsert would, but an
  // update by the unique key costs less than an insert that conflicts first).
  const auto& locale = db.Locale();
  // Declared outside `write`, so that the texts bound without a copy stay alive through the update
  // and the insert. Their order is that of parameters 3, 4, 7 and 8.
  std::string prices[4];
  const double values[4] = {stats.YearHigh.Price, stats.YearLow.Price, stats.High52Weeks.Price,
                            stats.Low52Weeks.Price};
  for (int i = 0; i < 4; ++i) AppendFloat(prices[i], values[i], locale);
  // Both statements number their parameters alike, so one binder serves them. A null statement
  // counts as a failure, and the reset also runs after a failed bind or run.
  auto write = [&](Statement* stmt) {
    const bool ok = stmt && stmt->bindTextNoCopy(1, stats.Symbol) &&
                    stmt->bind(2, stats.ActYear) && stmt->bindTextNoCopy(3, prices[0]) &&
                    stmt->bindTextNoCopy(4, prices[1]) && stmt->bind(5, stats.YearHigh.Date) &&
                    stmt->bind(6, stats.YearLow.Date) && stmt->bindTextNoCopy(7, prices[2]) &&
                    stmt->bindTextNoCopy(8, prices[3]) &&
                    stmt->bind(9, stats.High52Weeks.Date) &&
                    stmt->bind(10, stats.Low52Weeks.Date) && stmt->run();
    if (stmt) stmt->reset();
    return ok;
  };
  bool ok = write(db.Cached("stats-update",
                            "UPDATE CommonTable SET ActYear = ?2, YearlyHigh = ?3, YearlyLow = ?4, "
                            "YearlyHighDate = ?5, YearlyLowDate = ?6, W52High = ?7, W52Low = ?8, "
                            "W52HighDate = ?9, W52LowDate = ?10 WHERE Symbol = ?1"));
  // Only an update that ran and touched no row leads to the insert; a failed update goes straight
  // to the error report.
  if (ok && db.Sql().changes() == 0)
    ok = write(db.Cached("stats-insert",
                         "INSERT INTO CommonTable (Symbol, ActYear, YearlyHigh, YearlyLow, "
                         "YearlyHighDate, YearlyLowDate, W52High, W52Low, W52HighDate, W52LowDate) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
  if (!ok) db.Fail("UpdateStatistics", db.Sql().lastError(), 1);
  return ok;
}

// The row written is that of `stats.Symbol`, not of `table`, so the caller must pass the
// statistics loaded for this table. The result of the fold is dropped, because its false may just
// mean that there was no new extreme.
bool StoreBarWithStatistics(TQuoteDatabase& db, const std::string& table, const TQuote& bar,
                            TQuoteStatistics& stats) {
  const bool stored = db.StoreBar(table, bar);
  if (db.IsTable(table)) UpdateStatistics(db, stats, bar);
  return stored;
}

}  // namespace qavix
