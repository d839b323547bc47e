// The MT4 history export: back-fills a table's stored bars into its MT4 history file, compressed
// to the chosen bar length, continuing with the period of the last bar the file already holds,
// which is written again whole (or starting the file fresh). Bars travel as the lines of the history stream: "START", one line
// "open;high;low;close;volume;period end date-time;period start key;period end key" per bar, "END".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "outputs/mt4/mt4_history_writer.h"
#include "platform/locale/locale_settings.h"

namespace qavix {

class TQuoteDatabase;

struct TMT4ExportRequest {
  std::string symbol;         // the table
  std::int64_t fromKey = -1;  // minute keys; -1 (or 0) = not set
  std::int64_t toKey = -1;
  std::int32_t barLength = 1;  // minutes
  bool startFresh = false;
  std::string historyFolder;
};

struct TMT4ExportResult {
  int errorNumber = 0;   // 101 no history folder, 102 a date is not set, 103 from is not before to
  std::string error;     // other failures (bad bar length, unreadable table, a write failed)
  std::int64_t fromKey = 0;  // the start used (after continuation)
  long long bars = 0;        // bars written
  bool ok() const { return errorNumber == 0 && error.empty(); }
};

// Reads one bar line back into `bar` (prices, volume, last tick, period start and end); false
// when the line does not hold eight fields that convert.
bool ReadBarLine(std::string_view line, const platform::TLocaleSettings& locale,
                 TCompressedQuote& bar);

// `running` is told true at "START" and false at "END" (the screen's lamp).
TMT4ExportResult ExportToMT4(TQuoteDatabase& db, TMT4HistoryWriter& writer,
                             const TMT4ExportRequest& request,
                             const std::function<void(bool running)>& running = {});

}  // namespace qavix
