// TDatabaseBarStore: the tick path's bar store on the quote database db.db59 (rows of the symbol
// tables and the statistics in CommonTable).
#pragma once

#include <functional>

#include "feeds/model/feed_host.h"
#include "quotes/db/quote_database.h"

namespace qavix {

class TDatabaseBarStore final : public IBarStore {
 public:
  using Now = std::function<TDateTime()>;
  TDatabaseBarStore(TQuoteDatabase& db, Now now) : db_(db), now_(std::move(now)) {}

  bool StoreBar(TTableItem& table, bool waitIfBusy) override;
  void LoadLastBar(TTableItem& table) override;
  void LoadStatistics(TTableItem& table) override;
  // Bars stored since creation (for summaries).
  long long StoredBars() const { return stored_; }
  // The one-minute bars that are still waiting to be stored.
  static long long UnstoredBars(const std::vector<std::unique_ptr<TTableItem>>& tables);

 private:
  bool Store(TTableItem& table, const TQuote& bar);
  TQuoteDatabase& db_;
  Now now_;
  long long stored_ = 0;
};

}  // namespace qavix
