// The registry of feed items, table items and adapters; quote grid and bar storing across feeds.
#include "app/commons.h"
#include "feeds/model/feed_registry.h"

#include <algorithm>
#include <set>

#include "platform/ini/ini_file.h"
#include "platform/locale/float_text.h"

namespace qavix {

using namespace std::chrono_literals;

// Keeps the table items and feed items on the heap behind unique_ptr, so plain pointers to them in
// the name index, the feed symbols and the timer callbacks stay good when the vectors grow or are
// reordered. Each feed symbol may point to a table; the quote grid, the settled check and the bar
// storing follow these links. SetTables therefore clears links to dropped tables and rebuilds the
// spreads before it returns.
void TFeedRegistry::SetTables(const std::vector<std::string>& names) {
  std::vector<std::unique_ptr<TTableItem>> next;
  std::map<std::string, TTableItem*, std::less<>> index;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::unique_ptr<TTableItem> item;
    // Entries already taken over in this loop are null in tables_, hence the test of t before its
    // name is read.
    if (auto it = std::find_if(tables_.begin(), tables_.end(),
                               [&](const auto& t) { return t && t->Name == names[i]; });
        it != tables_.end()) {
      item = std::move(*it);
      item->Index = static_cast<std::int32_t>(i);
      // The output bar carries its own copy of the position, so a table that moves from 4 to 2
      // needs both changed.
      item->Output.Bar.TableIndex = item->Index;
    } else {
      item = std::make_unique<TTableItem>(host_, names[i], static_cast<std::int32_t>(i));
      host_.BarStore().LoadStatistics(*item);
    }
    index[names[i]] = item.get();
    next.push_back(std::move(item));
  }
  // Symbols of tables that are gone no longer refer to them.
  for (auto& feed : feeds_)
    for (auto& sym : feed->Symbols)
      if (sym->Table && !index.count(sym->Table->Name)) sym->Table = nullptr;
  // Destroys the items that were not taken over. The loop above must run first, as it still reads
  // their names through sym->Table.
  tables_ = std::move(next);
  tableIndex_ = std::move(index);
  // The spread links hold plain table pointers, so they are built only once the new list and index
  // are in place.
  spreads_.Build();
}

TTableItem* TFeedRegistry::Table(std::string_view name) {
  auto it = tableIndex_.find(name);
  return it == tableIndex_.end() ? nullptr : it->second;
}

void TFeedRegistry::RegisterAdapter(std::int32_t connectionType, IFeedAdapter* adapter) {
  adapters_[connectionType] = adapter;
}

IFeedAdapter* TFeedRegistry::Adapter(std::int32_t connectionType) const {
  auto it = adapters_.find(connectionType);
  return it == adapters_.end() ? nullptr : it->second;
}

TFeedItem& TFeedRegistry::CreateFeedItem(const std::string& code, bool endOfDay) {
  // An existing item is returned as it is; endOfDay counts only on creation.
  if (TFeedItem* existing = FeedItem(code)) return *existing;
  const int index = static_cast<int>(feeds_.size());
  feeds_.push_back(std::make_unique<TFeedItem>(*this, code, endOfDay, index));
  TFeedItem& item = *feeds_.back();
  item.LoadSettings();
  // The callback keeps a reference to the heap object, not to the vector slot, so later feeds may
  // be added freely.
  host_.Timers().Add(item.TimerIndex, 1000ms, false, [&item] { item.CheckIdle(); });
  return item;
}

TFeedItem* TFeedRegistry::FeedItem(std::string_view code) {
  for (auto& f : feeds_)
    if (f->Code == code) return f.get();
  return nullptr;
}

void TFeedRegistry::RebuildQuoteGrid() {
  IQuoteGrid* grid = host_.QuoteGrid();
  const auto& locale = host_.Locale();
  platform::IniFile feedsIni(FeedsFolder() + "/feeds.ini");
  const platform::IniFile language(host_.LanguageFile());
  // Row 0 is never written here: two advising feeds with 3 and 2 symbols give 6 rows, filled from
  // 1 to 5.
  int rows = 1;
  for (auto& f : feeds_)
    if (f->Advising) rows += static_cast<int>(f->Symbols.size());
  if (grid) grid->SetRowCount(rows);
  int row = 1;
  for (auto& f : feeds_) {
    if (!f->Advising) continue;
    // The name in the run's language, else the one of feeds.ini (as the feed screens show it).
    std::string display = language.readString("FeedNames", f->Code, "");
    if (display.empty())
      display = feedsIni.readString(f->EndOfDay ? "EODFEEDS" : "RTFEEDS", f->Code, f->Code);
    for (std::size_t i = 0; i < f->Symbols.size(); ++i) {
      TFeedSymbol& s = *f->Symbols[i];
      s.GridRow = row;
      // Filled even without a grid; the value is the position in Symbols, not the grid row.
      f->SymbolMap[f->Code + "_" + s.FeedSymbol] = static_cast<int>(i);
      if (grid) {
        const TBidAskQuote& q = *s.State;
        const std::string dtFormat = locale.shortDateFormat + " " + locale.timeFormat;
        grid->SetCell(row, 0, display);
        grid->SetCell(row, 1, s.FeedSymbol);
        grid->SetCell(row, 2, s.Name);
        grid->SetCell(row, 3, GridPriceText(q.AskPrice, s.Decimals, locale));
        grid->SetCell(row, 4, q.AskMinutes > 0 ? platform::FormatDateTime(
                                                     dtFormat, TCommons::CombineDateTime(q.AskTime, q.AskDate), locale)
                                               : "");
        grid->SetCell(row, 5, GridPriceText(q.BidPrice, s.Decimals, locale));
        grid->SetCell(row, 6, q.BidMinutes > 0 ? platform::FormatDateTime(
                                                     dtFormat, TCommons::CombineDateTime(q.BidTime, q.BidDate), locale)
                                               : "");
        // Widened before the addition, so that two large volumes do not overflow a 32-bit sum.
        grid->SetCell(row, 7, std::to_string(static_cast<std::int64_t>(q.BidVolume) + q.AskVolume));
        s.HasPreviousClose = s.Table && host_.BarStore().PreviousClose(*s.Table, s.PreviousClose);
        for (int c : {TFeedItem::kChangeColumn, TFeedItem::kChangePercentColumn, TFeedItem::kAgeColumn})
          grid->SetCell(row, c, "");
        s.ShownAsk = q.AskPrice;
        s.ShownBid = q.BidPrice;
        s.Stale = IQuoteGrid::kFresh;  // a new row starts fresh; the idle check marks it
        grid->SetRowStale(row, s.Stale);
      }
      ++row;
    }
  }
}

bool TFeedRegistry::TimersSettled() const {
  for (const auto& feed : feeds_) {
    if (!feed->Advising) continue;
    for (const auto& s : feed->Symbols) {
      // An end-of-day symbol counts as pending whenever its connection type has an adapter,
      // however long it has been idle; a real-time one without a table never does.
      if (s->EndOfDay ? Adapter(feed->ConnectionType) != nullptr
                      : s->Table && s->IdleCount < s->MaxIdle)
        return false;
    }
  }
  for (const auto& t : tables_) {
    const TOutput& o = t->Output;
    // A period still running counts as pending too, because LastEoPBarEnd catches up with
    // PeriodEnd only when SendEoP has run. With ClockSeconds 0 the output's timer tick returns at
    // once, so nothing is pending.
    if (o.Mode == TOutput::kModeEoP && o.Compression > 0 && o.ClockSeconds != 0 &&
        o.LastEoPBarEnd != o.Bar.PeriodEnd)
      return false;
  }
  return true;
}

void TFeedRegistry::StoreCurrentBars(const TFeedItem* feed) {
  host_.BarStore().Drain();  // the Unstored lists below are read here
  // A set, because several symbols of a feed may share one table, which is then stored once.
  std::set<TTableItem*> tables;
  if (feed) {
    for (auto& s : feed->Symbols)
      if (s->Table && !s->EndOfDay) tables.insert(s->Table);
  } else {
    for (auto& t : tables_) tables.insert(t.get());
  }
  for (TTableItem* t : tables) {
    // A spread is a difference of two prices: its close may be zero or negative.
    const bool priced = t->IsSpread() || t->Bar.Close > 0;
    // A table without a usable current bar is still passed on when earlier bars wait in Unstored.
    if ((t->Bar.Minutes <= 0 || !priced) && t->Unstored.empty()) continue;
    if (host_.BarStore().StoreBar(*t, true)) t->Bar.NewBar = false;  // its row exists now
  }
}

void TFeedRegistry::SendToOutputs(TTableItem& table) {
  if (!table.SpreadIndexes.empty()) spreads_.Compute(table);
  table.Output.SendQuote();
}

bool TFeedRegistry::AnyConnected() const {
  for (const auto& f : feeds_)
    if (f->Connected) return true;
  return false;
}

}  // namespace qavix
