// Spread definitions and the joins of two leg tables (see spread_history.h).
#include "quotes/db/spread_history.h"

#include <cmath>

#include "platform/ini/ini_file.h"
#include "platform/locale/float_text.h"
#include "quotes/db/quote_database.h"
#include "quotes/db/safe_number.h"

namespace qavix {
namespace {

using platform::sql::Statement;

// Half away from zero: truncating x / unit + 0.5 would turn a spread of -2 into -1.99999999.
double RoundTo(double x, double scale) { return std::round(x * scale) / scale; }

// The join of the two legs on equal minutes from ?1 on; null when a leg is not a symbol table.
std::optional<Statement> PrepareJoin(TQuoteDatabase& db, const std::string& legA,
                                     const std::string& legB, std::string_view fields,
                                     std::string_view tail, std::int64_t from) {
  // Table names cannot be bound as parameters, so they are spliced into the SQL text as quoted
  // identifiers, and only after both are known to be symbol tables.
  if (!db.IsTable(legA) || !db.IsTable(legB)) return std::nullopt;
  auto stmt = db.Sql().prepare("SELECT " + std::string(fields) + " FROM " +
                               platform::sql::QuoteIdentifier(legA) + " a JOIN " +
                               platform::sql::QuoteIdentifier(legB) +
                               " b ON a.Minutes = b.Minutes WHERE a.Minutes >= ?1 ORDER BY "
                               "a.Minutes" + std::string(tail));
  // A failed prepare and a failed bind are both recorded through db.Fail; the caller sees the same
  // nullopt as for a leg that is not a table.
  if (!stmt || !stmt->bind(1, from)) {
    db.Fail("SpreadJoin", db.Sql().lastError(), 0);
    return std::nullopt;
  }
  return std::move(*stmt);
}

// A price text that does not convert counts as 0 instead of failing the row.
double Price(const Statement& s, int column, const platform::TLocaleSettings& locale) {
  return platform::TryStrToFloat(s.columnText(column), locale).value_or(0);
}

}  // namespace

// Eight decimals: 0.123456789 is scaled to 12345678.9, rounded to 12345679 and divided back to
// 0.12345679.
double RoundSpread8(double x) { return RoundTo(x, 1e8); }
double RoundSpread10(double x) { return RoundTo(x, 1e10); }

std::string SpreadName(const std::string& legA, const std::string& legB) {
  return legA + "-VS-" + legB;
}

// When the section does not exist, the result is false and only spread.Name has been changed. A
// key missing from an existing section takes its default, so a missing RATIO weighs both legs
// equally.
bool LoadSpread(const std::string& spreadsIni, const std::string& name,
                const platform::TLocaleSettings& locale, TSpread& spread) {
  platform::IniFile ini(spreadsIni);
  spread.Name = name;
  if (!ini.sectionExists(name)) return false;
  spread.START = static_cast<std::int32_t>(ini.readInteger(name, "START", 0));
  spread.FT = ini.readString(name, "FT", "0");
  spread.ST = ini.readString(name, "ST", "0");
  spread.RATIO = ini.readFloat(name, "RATIO", 1.0, locale);
  return true;
}

bool SaveSpread(const std::string& spreadsIni, const TSpread& spread,
                const platform::TLocaleSettings& locale, std::string* error) {
  platform::IniFile ini(spreadsIni);
  // The && chain stops at the first failed write, so the keys after it are not attempted.
  return ini.writeString(spread.Name, "START", std::to_string(spread.START), error) &&
         ini.writeString(spread.Name, "FT", spread.FT, error) &&
         ini.writeString(spread.Name, "ST", spread.ST, error) &&
         ini.writeString(spread.Name, "RATIO",
                         platform::FloatToStr(static_cast<double>(spread.RATIO), locale), error);
}

std::optional<TCommonMinute> FirstCommonMinute(TQuoteDatabase& db, const std::string& legA,
                                               const std::string& legB, std::int64_t from) {
  auto stmt = PrepareJoin(db, legA, legB, "a.Close AS C1, b.Close AS C2, a.Minutes AS M",
                          " LIMIT 1", from);
  // No common minute from the start on and a failed step both end here as nullopt.
  if (!stmt || stmt->step() != Statement::Step::Row) return std::nullopt;
  TCommonMinute m;
  m.CloseA = Price(*stmt, 0, db.Locale());
  m.CloseB = Price(*stmt, 1, db.Locale());
  m.Minute = stmt->columnInt(2);
  if (m.CloseB == 0) return std::nullopt;  // no ratio can be taken from a zero close
  return m;
}

std::int64_t ForEachSpreadBar(TQuoteDatabase& db, const TSpread& spread,
                              const std::function<bool(const TQuote&)>& bar) {
  // The column order is a contract with the indices below: 0 is the minute, 1 to 4 are leg A's
  // open, high, low and close, and 5 to 8 are leg B's.
  auto stmt = PrepareJoin(db, spread.FT, spread.ST,
                          "a.Minutes AS M1, a.Open AS O1, a.High AS H1, a.Low AS L1, a.Close AS "
                          "C1, b.Open AS O2, b.High AS H2, b.Low AS L2, b.Close AS C2",
                          "", spread.START);
  // -1 marks failure; a join without common minutes returns 0.
  if (!stmt) return -1;
  const auto& locale = db.Locale();
  const double ratio = static_cast<double>(spread.RATIO);
  // Reads the row the statement stands on, so it may be called only after a step that gave a row.
  // With prices 101.5 and 50.25 and a ratio of 2 the result is 101.5 - 100.5 = 1.
  auto leg = [&](int a, int b) { return RoundSpread8(Price(*stmt, a, locale) - Price(*stmt, b, locale) * ratio); };
  // One bar object is refilled for every row, so a callback that keeps bars must copy them.
  TQuote q;
  std::int64_t count = 0;
  for (;;) {
    const auto step = stmt->step();
    if (step == Statement::Step::Done) return count;
    if (step == Statement::Step::Error) {
      // Bars of earlier rows have already gone to the callback by now; -1 does not mean that none
      // were delivered.
      db.Fail("SpreadRebuild", db.Sql().lastError(), 1);
      return -1;
    }
    q.Minutes = static_cast<std::int32_t>(stmt->columnInt(0));
    q.Open = leg(1, 5);
    q.High = leg(2, 6);
    q.Low = leg(3, 7);
    q.Close = leg(4, 8);
    q.Volume = 0;
    q.NewBar = true;
    // Counted before the callback runs, so the bar at which it returns false to stop is included
    // in the result.
    ++count;
    if (!bar(q)) return count;
  }
}

}  // namespace qavix
