// Bars of a table folded into at most a given number of buckets for drawing: a chart of 100,000
// one-minute bars draws a few hundred candles, each the bars of one bucket (open of the first,
// highest high, lowest low, close of the last, volume summed), not every row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qavix {

class TQuoteDatabase;

struct TSampledBar {
  std::int64_t Minutes = 0;  // of the bucket's first bar
  double Open = 0, High = 0, Low = 0, Close = 0;
  std::int64_t Volume = 0;
};

// The rows fromKey..toKey of `table` in at most `maxBars` buckets of equal row counts, in minute
// order. Empty when the table is not a symbol table or has no rows there.
std::vector<TSampledBar> SampleBars(TQuoteDatabase& db, const std::string& table,
                                    std::int64_t fromKey, std::int64_t toKey, int maxBars);

// The rows fromKey..toKey of `table` as bars of `minutes` minutes (1440: daily; minute keys are
// local time, so a day starts at local midnight): one bar per period that holds rows, its Minutes
// the period's first minute; the last `maxBars` periods of the range.
std::vector<TSampledBar> PeriodBars(TQuoteDatabase& db, const std::string& table,
                                    std::int64_t fromKey, std::int64_t toKey, int minutes,
                                    int maxBars);

}  // namespace qavix
