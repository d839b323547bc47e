// The Elwave output. Elwave reads the items of the DDE connection "Elwave" (DDEConnectionItems
// rows with Connection "Elwave" and the table name as topic); the dispatcher updates them with
// every bar while the Elwave switch is on, and the history replay publishes the stored bars of a
// table through them, one bar after the other in key order.
//
// Values by ValueIx: 4 the date of the bar (DateFormatIx 1..7: dd.mm.yyyy, dd/mm/yyyy,
// dd-mm-yyyy, mm/dd/yyyy, mm-dd-yyyy, dd.mm.yy, mm/dd/yy; 0: the locale's short date), 5 its
// time (locale), 6..9 open, high, low, close, 10 volume. Items of other indexes are skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/commons.h"
#include "feeds/model/feed_registry.h"
#include "quotes/db/quote_database.h"

namespace qavix {

// The switch: every table's SendToElwave follows it.
void SwitchElwave(TFeedRegistry& registry, bool on);

struct TElwaveItem {
  std::string Server, Topic, Item;
  std::int32_t ValueIx = 0;
  std::int32_t DateFormatIx = 0;
};

// The Elwave items of a table, in ID order; false when the tables cannot be read.
bool ReadElwaveItems(platform::sql::Database& db, const std::string& table,
                     std::vector<TElwaveItem>& items);

// The text an item publishes for a bar; false for value indexes without one.
bool ElwaveValue(const TCompressedQuote& bar, const TElwaveItem& item,
                 const platform::TLocaleSettings& locale, std::string& out);

struct TElwaveExportResult {
  int hint = 0;          // 101: the table has no Elwave item
  int errorNumber = 0;   // 103, 104: the range checks
  int bars = 0;
  int failedPokes = 0;   // pokes without a conversation (reported through `noConversation`)
  std::string error;
};

// Publishes the bars fromKey..toKey of `table` (one minute each) through its Elwave items.
// `noConversation` hears "service|topic" for every poke the DDE server could not deliver.
TElwaveExportResult ExportToElwave(TQuoteDatabase& db, IDdePoke& dde, const std::string& table,
                                   std::int64_t fromKey, std::int64_t toKey,
                                   const std::function<void(const std::string&)>& noConversation);

}  // namespace qavix
