// The Elwave output (rules in elwave_export.h).
#include "outputs/elwave/elwave_export.h"

#include "outputs/dispatch/export_range.h"
#include "outputs/mt4/mt4_export.h"
#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"
#include "quotes/db/compression.h"

namespace qavix {

// Sets the flag only on the tables registered at the time of the call. TOutput::ResetOutput clears
// it again when it reloads a table that is not Loaded, so the switch has to be applied anew after
// that.
void SwitchElwave(TFeedRegistry& registry, bool on) {
  for (auto& table : registry.Tables()) table->Output.SendToElwave = on;
}

// Appends to items without clearing it, so the caller passes an empty vector.
bool ReadElwaveItems(platform::sql::Database& db, const std::string& table,
                     std::vector<TElwaveItem>& items) {
  auto q = db.prepare(
      "SELECT T2.Server, T2.Topic, T2.Item, T2.DateFormatIx, T2.ValueIx FROM DDEConnections T1, "
      "DDEConnectionItems T2 WHERE T1.Connection = T2.Connection AND T1.Connection = 'Elwave' "
      "AND T2.Topic = ? ORDER BY T2.ID");
  if (!q || !q->bind(1, table)) return false;
  platform::sql::Statement::Step step;
  while ((step = q->step()) == platform::sql::Statement::Step::Row) {
    // The query returns DateFormatIx before ValueIx, but the struct declares them the other way
    // round, hence column 4 before column 3.
    items.push_back({q->columnText(0), q->columnText(1), q->columnText(2),
                     static_cast<std::int32_t>(q->columnInt(4)),
                     static_cast<std::int32_t>(q->columnInt(3))});
  }
  // The loop also ends on a failed step. Only Done means that every row was read; on false, items
  // may hold the rows read so far.
  return step == platform::sql::Statement::Step::Done;
}

bool ElwaveValue(const TCompressedQuote& bar, const TElwaveItem& item,
                 const platform::TLocaleSettings& locale, std::string& out) {
  // The empty entry 0 lets DateFormatIx index the array directly: 4 gives month/day/year with
  // slashes.
  static const char* kDateFormats[] = {"",
                                       "dd\".\"mm\".\"yyyy",
                                       "dd\"/\"mm\"/\"yyyy",
                                       "dd\"-\"mm\"-\"yyyy",
                                       "mm\"/\"dd\"/\"yyyy",
                                       "mm\"-\"dd\"-\"yyyy",
                                       "dd\".\"mm\".\"yy",
                                       "mm\"/\"dd\"/\"yy"};
  switch (item.ValueIx) {
    case 4: {
      const int f = item.DateFormatIx;
      // An index outside 1..7, such as 0, -1 or 8, takes the locale's short date and never reaches
      // the array.
      const std::string format =
          f >= 1 && f <= 7 ? std::string(kDateFormats[f]) : locale.shortDateFormat;
      out = platform::FormatDateTime(format, bar.LastTick, locale);
      return true;
    }
    case 5: out = platform::FormatDateTime(locale.timeFormat, bar.LastTick, locale); return true;
    case 6: out = platform::FloatToStr(bar.Open, locale); return true;
    case 7: out = platform::FloatToStr(bar.High, locale); return true;
    case 8: out = platform::FloatToStr(bar.Low, locale); return true;
    case 9: out = platform::FloatToStr(bar.Close, locale); return true;
    case 10: out = std::to_string(bar.Volume); return true;
    // out keeps its previous text here, so the caller must not publish it after false.
    default: return false;
  }
}

TElwaveExportResult ExportToElwave(TQuoteDatabase& db, IDdePoke& dde, const std::string& table,
                                   std::int64_t fromKey, std::int64_t toKey,
                                   const std::function<void(const std::string&)>& noConversation) {
  TElwaveExportResult result;
  // With the bar length fixed at 1, only 103 or 104 can come back. Equal keys give 104, so a range
  // of a single minute is refused.
  if (int number = CheckExportRange(fromKey, toKey, 1, &result.error)) {
    result.errorNumber = number > 0 ? number : 0;
    return result;
  }
  std::vector<TElwaveItem> items;
  if (!ReadElwaveItems(db.Sql(), table, items)) {
    result.error = "the DDE tables cannot be read";
    return result;
  }
  if (items.empty()) {
    result.hint = 101;
    return result;
  }
  TCompressedQuote bar;
  std::string value;
  // The callback cannot stop the replay: an unreadable line is skipped, and only the first one is
  // reported.
  const bool read = ExportHistory(db, table, fromKey, toKey, 1, [&](std::string_view line) {
    if (line == "START" || line == "END") return;
    if (!ReadBarLine(line, db.Locale(), bar)) {
      if (result.error.empty()) result.error = "bar line not readable: " + std::string(line);
      return;
    }
    bar.Compression = 1;
    bar.Symbol = table;
    for (const TElwaveItem& item : items) {
      if (!ElwaveValue(bar, item, db.Locale(), value)) continue;
      // A failed poke does not end the bar. Two bars with three undeliverable items each give
      // failedPokes 6, six notifications and bars 2.
      if (!dde.Poke(item.Server, item.Topic, item.Item, value)) {
        ++result.failedPokes;
        if (noConversation) noConversation(item.Server + "|" + item.Topic);
      }
    }
    ++result.bars;
  });
  if (!read) result.error = "table " + table + " could not be read";
  return result;
}

}  // namespace qavix
