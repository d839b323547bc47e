// The tick path's bar store on db.db59 (batching in database_bar_store.h).
#include "feeds/model/database_bar_store.h"

#include "app/commons.h"
#include <algorithm>

#include "feeds/model/table_item.h"
#include "quotes/db/statistics.h"

namespace qavix {

TDatabaseBarStore::~TDatabaseBarStore() {
  StoreBehind(false);
  Flush();
}

bool TDatabaseBarStore::OpenBatch() {
  auto& sql = db_.Sql();
  if (!loop_ && !commitClock_) return true;
  // A batch kept small keeps the memory of a fast replay flat.
  if (sql.batchOpen() && inBatch_.size() >= kMaxBatchBars) Commit();
  if (sql.batchOpen()) return true;
  if (!sql.beginBatch([this](bool kept) { BatchEnded(kept); })) return false;
  if (!sql.batchOpen()) return true;  // the bars joined the caller's transaction
  if (commitClock_) {
    commitDue_ = commitClock_->now() + kCommitInterval;
  } else {
    commitTimer_ = loop_->startTimer(kCommitInterval, false, [this] {
      commitTimer_ = 0;
      Commit();
    });
  }
  return true;
}

bool TDatabaseBarStore::Flush() {
  Drain();
  handDue_.reset();
  return Commit();
}

void TDatabaseBarStore::CommitIfDue() {
  if (behind_) {
    if (handedTail_ != tail_) Publish(false);  // the thread never waits long for a moment's bars
    if (handDue_ && commitClock_->now() >= *handDue_) Flush();
  } else if (commitDue_ && commitClock_->now() >= *commitDue_) {
    Commit();
  }
}

void TDatabaseBarStore::BatchEnded(bool kept) {
  if (commitTimer_ && loop_) loop_->stopTimer(commitTimer_);
  commitTimer_ = 0;
  commitDue_.reset();
  if (kept) {
    stored_ += static_cast<long long>(inBatch_.size());
  } else {
    db_.Fail("StoreBar", "the bars of the last second were not committed and are written again: " +
                             db_.Sql().lastError(), 4);
    // Written again, as updates, before anything newer, so no row goes back to an older state.
    for (auto& p : inBatch_) {
      p.bar.NewBar = false;
      lost_.push_back(std::move(p));
    }
  }
  inBatch_.clear();
}

bool TDatabaseBarStore::RewriteLost() {
  std::size_t done = 0;
  for (; done < lost_.size(); ++done) {
    TPendingBar& p = lost_[done];
    if (!db_.IsTable(p.table)) continue;  // deleted meanwhile
    if (!db_.StoreBar(p.table, p.bar)) break;
    if (db_.Sql().batchOpen()) {
      inBatch_.push_back(std::move(p));
    } else {
      ++stored_;
    }
  }
  lost_.erase(lost_.begin(), lost_.begin() + static_cast<std::ptrdiff_t>(done));
  return lost_.empty();
}

bool TDatabaseBarStore::Store(TTableItem& table, const TQuote& bar) {
  if (!StoreBarWithStatistics(db_, table.Name, bar, table.Statistics)) return false;
  if (db_.Sql().batchOpen()) {
    inBatch_.push_back({table.Name, bar});
    inBatch_.back().bar.Source = nullptr;
  } else {
    ++stored_;
  }
  return true;
}

std::int64_t TDatabaseBarStore::FillGap(TTableItem& table, const std::vector<TQuote>& bars) {
  if (bars.empty()) return 0;
  Drain();
  std::vector<std::int64_t> stored;  // the minutes the table has in the range, in key order
  if (!db_.ForEachBarView(table.Name, bars.front().Minutes, bars.back().Minutes,
                          [&](const TBarView& row) {
                            stored.push_back(row.Minutes);
                            return true;
                          }))
    return -1;
  if (!OpenBatch()) return -1;
  std::int64_t written = 0;
  for (const TQuote& bar : bars) {
    if (std::binary_search(stored.begin(), stored.end(), bar.Minutes)) continue;
    TQuote row = bar;
    row.NewBar = true;
    if (!Store(table, row)) return Commit(), -1;
    ++written;
  }
  return Commit() ? written : -1;
}

bool TDatabaseBarStore::StoreBar(TTableItem& table, bool waitIfBusy) {
  if (behind_ && !waitIfBusy) {
    Hand(table, waitIfBusy);
    return true;
  }
  Drain();
  if (Write(table, table.Bar, waitIfBusy)) return true;
  if (table.Bar.Minutes > 0) table.Bar.NewBar = false;  // kept; its row is updated next time
  return false;
}

bool TDatabaseBarStore::Write(TTableItem& table, const TQuote& bar, bool waitIfBusy) {
  if (!waitIfBusy) db_.Sql().setBusyTimeout(0);
  auto& unstored = table.Unstored;
  // Nothing newer is written while older bars still wait.
  const bool ready = OpenBatch() && RewriteLost();
  std::size_t done = 0;
  while (ready && done < unstored.size() && Store(table, unstored[done])) ++done;
  unstored.erase(unstored.begin(), unstored.begin() + static_cast<std::ptrdiff_t>(done));
  const bool hasBar = bar.Minutes > 0;  // else only the earlier bars are written
  const bool ok = ready && unstored.empty() && (!hasBar || Store(table, bar));
  if (!waitIfBusy) db_.Sql().setBusyTimeout(platform::sql::Database::kBusyTimeoutMs);
  if (ok || !hasBar) return ok;
  // Kept for the next store. It is written as an update then, which inserts a missing row and
  // never fails on one that was stored meanwhile.
  TQuote kept = bar;
  kept.NewBar = false;
  kept.Source = nullptr;
  if (!unstored.empty() && unstored.back().Minutes == kept.Minutes) {
    unstored.back() = std::move(kept);
  } else {
    unstored.push_back(std::move(kept));
  }
  return false;
}

bool TDatabaseBarStore::StoreBehind(bool on) {
  if (on == behind_) return true;
  if (on) {
    if (loop_ || !commitClock_ || !commitClock_->advancesByItself()) return false;
    TQuote blank;
    blank.Source = nullptr;  // copied into every place, without a source of its own each
    handed_.assign(kHandedBars, THanded{nullptr, blank, false});
    head_ = tail_ = handedTail_ = headSeen_ = 0;
    stop_ = false;
    handDue_ = commitDue_;  // a batch already open is due when it was
    behind_ = true;
    thread_ = std::thread([this] { WriteBehind(); });
    return true;
  }
  Publish(false);
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_.notify_one();
  thread_.join();  // the thread writes what is left first
  behind_ = false;
  handDue_.reset();
  // As after a failed StoreBar: a table's bar that is still the one that failed updates its row.
  for (const auto& [table, minute] : failedMinute_)
    if (table->Bar.Minutes == minute) table->Bar.NewBar = false;
  failedMinute_.clear();
  handed_.clear();
  return true;
}

void TDatabaseBarStore::Hand(TTableItem& table, bool waitIfBusy) {
  if (!handDue_) handDue_ = commitClock_->now() + kCommitInterval;
  if (handedTail_ - headSeen_ == kHandedBars) Publish(true);
  THanded& h = handed_[handedTail_ % kHandedBars];  // not among those the thread writes
  h.table = &table;
  h.bar = table.Bar;
  h.bar.Source = nullptr;  // the tick path's, not the thread's
  h.waitIfBusy = waitIfBusy;
  if (++handedTail_ - tail_ >= kPublishBars) Publish(false);
}

void TDatabaseBarStore::Publish(bool needRoom) {
  std::unique_lock lock(mutex_);
  const bool idle = head_ == tail_;
  tail_ = handedTail_;
  if (idle) work_.notify_one();
  if (needRoom) {
    waiting_ = true;
    room_.wait(lock, [this] { return handedTail_ - head_ < kHandedBars; });
    waiting_ = false;
  }
  headSeen_ = head_;
}

void TDatabaseBarStore::Drain() {
  if (!behind_) return;
  Publish(false);
  std::unique_lock lock(mutex_);
  waiting_ = true;
  room_.wait(lock, [this] { return head_ == tail_; });
  waiting_ = false;
  headSeen_ = head_;
}

void TDatabaseBarStore::WriteBehind() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return head_ != tail_ || stop_; });
    if (head_ == tail_) return;
    const std::size_t from = head_, to = tail_;
    lock.unlock();
    for (std::size_t i = from; i != to; ++i) {
      THanded& h = handed_[i % kHandedBars];
      auto failed = failedMinute_.find(h.table);
      // After a failure the caller's bar would have its new-bar flag cleared until it moves on.
      if (failed != failedMinute_.end() && failed->second == h.bar.Minutes) h.bar.NewBar = false;
      if (!Write(*h.table, h.bar, h.waitIfBusy) && h.bar.Minutes > 0)
        failedMinute_[h.table] = h.bar.Minutes;
    }
    lock.lock();
    head_ = to;
    if (waiting_) room_.notify_one();
  }
}

long long TDatabaseBarStore::UnstoredBars(
    const std::vector<std::unique_ptr<TTableItem>>& tables) {
  Drain();
  long long n = static_cast<long long>(lost_.size() + inBatch_.size());
  for (const auto& t : tables) n += static_cast<long long>(t->Unstored.size());
  return n;
}

void TDatabaseBarStore::LoadLastBar(TTableItem& table) {
  Drain();
  db_.LoadLastBar(table.Name, table.Bar, now_());
}

bool TDatabaseBarStore::PreviousClose(const TTableItem& table, double& close) {
  Drain();
  // Minute keys count local minutes, so today's first minute is a multiple of a day's minutes.
  const std::int64_t now = TCommons::MinuteKey(now_());
  const std::int64_t today = (now >= 0 ? now : now - 1439) / 1440 * 1440;
  return db_.CloseBefore(table.Name, today, close);
}

void TDatabaseBarStore::LoadStatistics(TTableItem& table) {
  Drain();
  table.Statistics = qavix::LoadStatistics(db_, table.Name, now_());
}

}  // namespace qavix
