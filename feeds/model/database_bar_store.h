// TDatabaseBarStore: the tick path's bar store on the quote database db.db59 (rows of the symbol
// tables and the statistics in CommonTable).
//
// With an event loop or a commit clock, the bars of one moment (every table whose minute ends at
// once) go into one transaction, a batch, committed at most one second after its first bar (or
// once it holds kMaxBatchBars): a store then takes no lock and syncs no log of its own, and a
// killed process loses at most its last second while the file stays sound. The second is
// measured by a timer of the loop, or, when a commit clock is given, on that clock by the owner
// polling CommitIfDue(): a replay's loop runs on the ticks' own times, and its commits must follow
// real time. Without either every store is its own transaction.
#pragma once

#include <functional>
#include <optional>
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
  static constexpr std::size_t kMaxBatchBars = 4096;  // committed earlier when it holds as many

  TDatabaseBarStore(TQuoteDatabase& db, Now now, platform::EventLoop* loop = nullptr,
                    const platform::Clock* commitClock = nullptr)
      : db_(db), now_(std::move(now)), loop_(loop), commitClock_(commitClock) {}
  ~TDatabaseBarStore() override;
  TDatabaseBarStore(const TDatabaseBarStore&) = delete;
  TDatabaseBarStore& operator=(const TDatabaseBarStore&) = delete;

  bool StoreBar(TTableItem& table, bool waitIfBusy) override;
  void LoadLastBar(TTableItem& table) override;
  void LoadStatistics(TTableItem& table) override;
  std::int64_t FillGap(TTableItem& table, const std::vector<TQuote>& bars) override;
  bool PreviousClose(const TTableItem& table, double& close) override;
  // Commits the open batch now; false when its bars could not be kept (they are written again
  // by the next store).
  bool Flush();
  // With a commit clock: commits the open batch once it is a second old on that clock.
  void CommitIfDue() {
    if (commitDue_ && commitClock_->now() >= *commitDue_) Flush();
  }
  // When the open batch is due on the commit clock; none without a batch or a commit clock.
  std::optional<platform::TimePoint> CommitDue() const { return commitDue_; }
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
  const platform::Clock* commitClock_;
  platform::EventLoop::TimerId commitTimer_ = 0;
  std::optional<platform::TimePoint> commitDue_;  // with a commit clock, while a batch is open
  std::vector<TPendingBar> inBatch_;  // written in the open batch, not committed yet
  std::vector<TPendingBar> lost_;     // of a batch that could not be committed, oldest first
  long long stored_ = 0;
};

}  // namespace qavix
