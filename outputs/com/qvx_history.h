// The bars of a history or replay request: a table's one-minute rows compressed in history mode.
// With n finished bars the list holds n + 1 entries, the last one empty (all zero); a bar is
// finished when a later row lies beyond its period end, so the bar still open at the end of the
// rows is never listed. A bar labelled with period end E holds the rows after E - compression up
// to E; the first one starts at the first row, so it usually covers only part of its period.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outputs/com/qvx_records.h"

namespace qavix {

class TQuoteDatabase;

struct THistoryRange {
  std::int64_t FromKey = 0;    // minute keys, inclusive
  std::int64_t ToKey = 0;
  std::int64_t LastRows = -1;  // >= 0: only the last this many rows of the range
};

// The range of GetHistByPeriod: UnixStart / 60 .. UnixEnd / 60 (truncated).
THistoryRange PeriodRange(std::int64_t unixStart, std::int64_t unixEnd);
// The range of GetHistByLast: the last count × compression + 1 rows (one more for compression 1),
// computed in 64 bits; a negative product takes none.
THistoryRange LastRange(std::int32_t count, std::int32_t compression);

// The entries for table `table` (SymbID `symbID`). A compression below 1 builds no bar.
std::vector<THiRec> BuildHistoryItems(TQuoteDatabase& db, const std::string& table,
                                      std::int32_t symbID, const THistoryRange& range,
                                      std::int32_t compression);

}  // namespace qavix
