// The tick path's bar store on db.db59.
#include "feeds/model/database_bar_store.h"

#include "feeds/model/table_item.h"
#include "quotes/db/statistics.h"

namespace qavix {

bool TDatabaseBarStore::Store(TTableItem& table, const TQuote& bar) {
  if (!StoreBarWithStatistics(db_, table.Name, bar, table.Statistics)) return false;
  ++stored_;
  return true;
}

bool TDatabaseBarStore::StoreBar(TTableItem& table, bool waitIfBusy) {
  if (!waitIfBusy) db_.Sql().setBusyTimeout(0);
  auto& unstored = table.Unstored;
  std::size_t done = 0;
  while (done < unstored.size() && Store(table, unstored[done])) ++done;
  unstored.erase(unstored.begin(), unstored.begin() + static_cast<std::ptrdiff_t>(done));
  const bool hasBar = table.Bar.Minutes > 0;  // else only the earlier bars are written
  const bool ok = unstored.empty() && (!hasBar || Store(table, table.Bar));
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

long long TDatabaseBarStore::UnstoredBars(const std::vector<std::unique_ptr<TTableItem>>& tables) {
  long long n = 0;
  for (const auto& t : tables) n += static_cast<long long>(t->Unstored.size());
  return n;
}

void TDatabaseBarStore::LoadLastBar(TTableItem& table) {
  db_.LoadLastBar(table.Name, table.Bar, now_());
}

void TDatabaseBarStore::LoadStatistics(TTableItem& table) {
  table.Statistics = qavix::LoadStatistics(db_, table.Name, now_());
}

}  // namespace qavix
