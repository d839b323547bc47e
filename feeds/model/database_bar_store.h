// TDatabaseBarStore: the tick path's bar store on the quote database db.db59 (rows of the symbol
// tables and the statistics in CommonTable).
//
// With an event loop, the bars of one moment (every table whose minute ends at once) go into one
// transaction, a batch, committed by a timer at most one second after its first bar: a store then
// takes no lock and syncs no log of its own, and a killed process loses at most its last second
// while the file stays sound. Without a loop every store is its own transaction.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "feeds/model/feed_host.h"
#include "platform/loop/event_loop.h"
#include "quotes/db/quote_database.h"

namespace qavix {

class TDatabaseBarStore final : public IBarStore {
 public:
  using Now = std::function<TDateTime()>;
  static constexpr std::chrono::milliseconds kCommitInterval{1000};

  TDatabaseBarStore(TQuoteDatabase& db, Now now, platform::EventLoop* loop = nullptr)
      : db_(db), now_(std::move(now)), loop_(loop) {}
  ~TDatabaseBarStore() override;
  TDatabaseBarStore(const TDatabaseBarStore&) = delete;
  TDatabaseBarStore& operator=(const TDatabaseBarStore&) = delete;

  bool StoreBar(TTableItem& table, bool waitIfBusy) override;
  void LoadLastBar(TTableItem& table) override;
  void LoadStatistics(TTableItem& table) override;
  // Commits the open batch now; false when its bars could not be kept (they are written again
  // by the next store).
  bool Flush();
  // Bars stored (and committed) since creation, for summaries.
  long long StoredBars() const { return stored_; }
  // The one-minute bars that are still waiting to be stored.
  long long UnstoredBars(const std::vector<std::unique_ptr<TTableItem>>& tables) const;

 private:
  struct TPendingBar {
    std::string table;
    TQuote bar;
  };
  bool Store(TTableItem& table, const TQuote& bar);
  bool OpenBatch();
  void BatchEnded(bool kept);
  bool RewriteLost();

  TQuoteDatabase& db_;
  Now now_;
  platform::EventLoop* loop_;
  platform::EventLoop::TimerId commitTimer_ = 0;
  std::vector<TPendingBar> inBatch_;  // written in the open batch, not committed yet
  std::vector<TPendingBar> lost_;     // of a batch that could not be committed, oldest first
  long long stored_ = 0;
};

}  // namespace qavix
