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
//
// Storing behind (StoreBehind(true), with a commit clock and no loop): StoreBar hands the table's
// bar to a thread of the store's own and returns at once; that thread writes the bars in the order
// handed, each exactly as StoreBar writes it in the caller's thread (the table's unstored bars
// first, a failed bar kept in the table's Unstored list, the statistics updated, the same
// batches). A store that waits for a busy database, and every other call, first waits until the
// bars handed so far are written and then runs in the caller's thread as before; CommitIfDue, once
// the batch is due, waits for them and commits, so a killed process still loses at most its last
// second. Meanwhile the tables' Unstored lists and statistics are the thread's, and the error sink
// is called from it. A bar whose store failed leaves its minute to be written as an update, as the
// caller's bar would be after a failed StoreBar; its new-bar flag is cleared when storing behind
// ends.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
  void CommitIfDue();
  // When the open batch is due on the commit clock; none without a batch or a commit clock.
  std::optional<platform::TimePoint> CommitDue() const { return behind_ ? handDue_ : commitDue_; }
  // Starts or ends storing behind (see above); ending it waits for the bars handed. False when
  // the store cannot store behind (no commit clock that runs by itself, or an event loop).
  bool StoreBehind(bool on);
  void Drain() override;
  // Bars stored (and committed) since creation, for summaries.
  long long StoredBars() {
    Drain();
    return stored_;
  }
  // The one-minute bars that are still waiting to be stored.
  long long UnstoredBars(const std::vector<std::unique_ptr<TTableItem>>& tables);

 private:
  struct TPendingBar {
    std::string table;
    TQuote bar;
  };
  // StoreBar's work on the given bar of the table; false when the bar was kept for later.
  bool Write(TTableItem& table, const TQuote& bar, bool waitIfBusy);
  bool Store(TTableItem& table, const TQuote& bar);
  bool Commit() { return db_.Sql().commitBatch(); }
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

  // Storing behind: a ring of handed bars, written by the thread from head_ to tail_. The caller
  // fills places up to handedTail_ and hands them over (Publish) kPublishBars at a time, or when
  // it next waits or polls CommitIfDue, so that it takes the lock once for many bars.
  struct THanded {
    TTableItem* table = nullptr;
    TQuote bar;
    bool waitIfBusy = false;
  };
  // Room for the next tens of milliseconds of a fast replay's bars: the thread may stop for a while
  // (a checkpoint syncs the files) without holding the tick path up.
  static constexpr std::size_t kHandedBars = 8192;
  static constexpr std::size_t kPublishBars = 64;
  void Hand(TTableItem& table, bool waitIfBusy);
  void Publish(bool needRoom);
  void WriteBehind();
  bool behind_ = false;
  // A second after the first bar handed since the last commit.
  std::optional<platform::TimePoint> handDue_;
  std::vector<THanded> handed_;
  std::size_t head_ = 0, tail_ = 0;  // counts, taken modulo kHandedBars
  std::size_t handedTail_ = 0, headSeen_ = 0;  // the caller's: places filled, head_ when last seen
  bool stop_ = false, waiting_ = false;
  std::mutex mutex_;
  std::condition_variable work_, room_;
  std::thread thread_;
  std::map<TTableItem*, std::int32_t> failedMinute_;  // the thread's: the minute last failed
};

}  // namespace qavix
