// The tick path's bar store on db.db59.
#include "feeds/model/database_bar_store.h"

#include "feeds/model/table_item.h"
#include "quotes/db/statistics.h"

namespace qavix {

bool TDatabaseBarStore::StoreBar(TTableItem& table) {
  if (!StoreBarWithStatistics(db_, table.Name, table.Bar, table.Statistics)) return false;
  ++stored_;
  return true;
}

void TDatabaseBarStore::LoadLastBar(TTableItem& table) {
  db_.LoadLastBar(table.Name, table.Bar, now_());
}

void TDatabaseBarStore::LoadStatistics(TTableItem& table) {
  table.Statistics = qavix::LoadStatistics(db_, table.Name, now_());
}

}  // namespace qavix
