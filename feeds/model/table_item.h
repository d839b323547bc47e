// TTableItem: one symbol table of the quote database with its current one-minute bar, its
// statistics, its spread link, the feed symbols that feed it and its output.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "feeds/output/output.h"
#include "quotes/records/quote_records.h"

namespace qavix {

class TFeedSymbol;

class TTableItem {
 public:
  // Loads the output settings once and marks them not loaded, so that the first feed symbol
  // attached reloads them.
  TTableItem(IOutputHost& host, std::string name, std::int32_t index);
  TTableItem(const TTableItem&) = delete;
  TTableItem& operator=(const TTableItem&) = delete;

  // Attaches the output to the table: settings (re)loaded, its bar following this table's bar
  // (a spread table's bar gets its source from the spread).
  void BindOutput();
  bool IsSpread() const { return Name.find("-VS-") != std::string::npos; }

  // No source owns the table: the next one that ticks does.
  static constexpr std::int32_t kNoOwner = INT32_MIN;
  std::int32_t ActivePriority = kNoOwner;
  std::vector<TFeedSymbol*> Sources;
  TQuote Bar;
  std::vector<TQuote> Unstored;  // finished bars whose store failed, oldest first
  std::string Name;
  std::int32_t Index;  // position in the table names list
  TOutput Output;
  // The spreads (positions in TSpreads) of which this table is a leg.
  std::vector<std::int32_t> SpreadIndexes;
  TQuoteStatistics Statistics;
};

}  // namespace qavix
