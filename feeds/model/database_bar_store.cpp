// The tick path's bar store on db.db59 (batching in database_bar_store.h).
#include "feeds/model/database_bar_store.h"

#include "app/commons.h"
#include <algorithm>

#include "feeds/model/table_item.h"
#include "quotes/db/statistics.h"

namespace qavix {

TDatabaseBarStore::~TDatabaseBarStore() { Flush(); }

bool TDatabaseBarStore::OpenBatch() {
  auto& sql = db_.Sql();
  if (!loop_ && !commitClock_) return true;
  // A batch kept small keeps the memory of a fast replay flat.
  if (sql.batchOpen() && inBatch_.size() >= kMaxBatchBars) Flush();
  if (sql.batchOpen()) return true;
  if (!sql.beginBatch([this](bool kept) { BatchEnded(kept); })) return false;
  if (!sql.batchOpen()) return true;  // the bars joined the caller's transaction
  if (commitClock_) {
    commitDue_ = commitClock_->now() + kCommitInterval;
  } else {
    commitTimer_ = loop_->startTimer(kCommitInterval, false, [this] {
      commitTimer_ = 0;
      Flush();
    });
  }
  return true;
}

bool TDatabaseBarStore::Flush() { return db_.Sql().commitBatch(); }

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
    if (!Store(table, row)) return Flush(), -1;
    ++written;
  }
  return Flush() ? written : -1;
}

bool TDatabaseBarStore::StoreBar(TTableItem& table, bool waitIfBusy) {
  if (!waitIfBusy) db_.Sql().setBusyTimeout(0);
  auto& unstored = table.Unstored;
  // Nothing newer is written while older bars still wait.
  const bool ready = OpenBatch() && RewriteLost();
  std::size_t done = 0;
  while (ready && done < unstored.size() && Store(table, unstored[done])) ++done;
  unstored.erase(unstored.begin(), unstored.begin() + static_cast<std::ptrdiff_t>(done));
  const bool hasBar = table.Bar.Minutes > 0;  // else only the earlier bars are written
  const bool ok = ready && unstored.empty() && (!hasBar || Store(table, table.Bar));
  if (!waitIfBusy) db_.Sql().setBusyTimeout(platform::sql::Database::kBusyTimeoutMs);
  if (ok || !hasBar) return ok;
  // Kept for the next store. It is written as an update then, which inserts a missing row and
  // never fails on one that was stored meanwhile.
  TQuote kept = table.Bar;
  kept.NewBar = false;
  kept.Source = nullptr;
  if (!unstored.empty() && unstored.back().Minutes == kept.Minutes) {
    unstored.back() = std::move(kept);
  } else {
    unstored.push_back(std::move(kept));
  }
  table.Bar.NewBar = false;
  return false;
}

long long TDatabaseBarStore::UnstoredBars(
    const std::vector<std::unique_ptr<TTableItem>>& tables) const {
  long long n = static_cast<long long>(lost_.size() + inBatch_.size());
  for (const auto& t : tables) n += static_cast<long long>(t->Unstored.size());
  return n;
}

void TDatabaseBarStore::LoadLastBar(TTableItem& table) {
  db_.LoadLastBar(table.Name, table.Bar, now_());
}

bool TDatabaseBarStore::PreviousClose(const TTableItem& table, double& close) {
  // Minute keys count local minutes, so today's first minute is a multiple of a day's minutes.
  const std::int64_t now = TCommons::MinuteKey(now_());
  const std::int64_t today = (now >= 0 ? now : now - 1439) / 1440 * 1440;
  return db_.CloseBefore(table.Name, today, close);
}

void TDatabaseBarStore::LoadStatistics(TTableItem& table) {
  table.Statistics = qavix::LoadStatistics(db_, table.Name, now_());
}

}  // namespace qavix
