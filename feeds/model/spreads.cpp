// The spreads of the program: build, real-time update, start check and rebuild (see spreads.h).
#include "feeds/model/spreads.h"

#include "feeds/model/feed_registry.h"
#include "platform/locale/date_time.h"
#include "quotes/db/quote_database.h"
#include "quotes/db/spread_history.h"

namespace qavix {
namespace {

// Turns the closes of two leg tables into the one-minute bar of a spread table. Build fills two
// parallel vectors, so one index addresses both a spread's settings and its link, and each leg
// table keeps that index. When a leg's bar changes, Compute follows these indexes and UpdateBar
// stores the finished bar, updates the current one and sends it to the outputs. CheckStart sets
// ratio and start in the caller's TSpread, while Rebuild refills a spread table from the quote
// history.
constexpr double kResetHigh = -999999.0;
constexpr double kResetLow = 9999999.0;

void Assign(TQuote& to, const TQuote& from) {
  to.Open = from.Open;
  to.High = from.High;
  to.Low = from.Low;
  to.Close = from.Close;
  to.Volume = from.Volume;
  to.Minutes = from.Minutes;
  to.NewBar = from.NewBar;
}

}  // namespace

std::string TSpreads::SpreadsFile() const {
  return registry_.Host().HomeFolder() + "/init/spreads.ini";
}

void TSpreads::Build() {
  spreads_.clear();
  links_.clear();
  // Positions from an earlier build would now point at other spreads, so every table drops them
  // before the first leg is linked.
  for (const auto& t : registry_.Tables()) t->SpreadIndexes.clear();
  const std::string file = SpreadsFile();
  for (const auto& t : registry_.Tables()) {
    if (!t->IsSpread()) continue;
    const auto index = static_cast<std::int32_t>(spreads_.size());
    TSpread s;
    LoadSpread(file, t->Name, registry_.Host().Locale(), s);
    s.TableItemIndex = t->Index;
    TLink link;
    link.table = t.get();
    link.legA = registry_.Table(s.FT);
    link.legB = registry_.Table(s.ST);
    // When both legs are the same table, the second pass finds the index already at the back and
    // skips it, so one change of that leg computes the spread once.
    for (TTableItem* leg : {link.legA, link.legB})
      if (leg && (leg->SpreadIndexes.empty() || leg->SpreadIndexes.back() != index))
        leg->SpreadIndexes.push_back(index);
    t->BindOutput();
    spreads_.push_back(std::move(s));
    links_.push_back(link);
  }
}

// The pointer leads into spreads_ and is invalid after the next Build; null when no name matches
// exactly.
const TSpread* TSpreads::Find(const std::string& name) const {
  for (const TSpread& s : spreads_)
    if (s.Name == name) return &s;
  return nullptr;
}

void TSpreads::Compute(TTableItem& leg) {
  for (std::int32_t index : leg.SpreadIndexes)
    if (index >= 0 && static_cast<std::size_t>(index) < links_.size())
      Compute(static_cast<std::size_t>(index));
}

void TSpreads::Compute(std::size_t index) {
  TLink& link = links_[index];
  if (!link.legA || !link.legB || !link.table || link.busy) return;
  const double a = link.legA->Bar.Close;
  const double b = link.legB->Bar.Close;
  if (a == 0 || b == 0) {
    // A leg without a price yet: continue today's stored spread bar (once, not per tick).
    if (!link.loaded && link.table->Bar.Minutes == 0)
      registry_.Host().BarStore().LoadLastBar(*link.table);
    // Set even when nothing was loaded, because a bar already under way must not be replaced by a
    // stored one later.
    link.loaded = true;
    return;
  }
  if (link.legA->Bar.Minutes != link.legB->Bar.Minutes) return;  // wait for the other leg
  // With closes 110 and 50 and a ratio of 2, the spread is 110 - 50 * 2 = 10.
  const double value = RoundSpread8(a - b * static_cast<double>(spreads_[index].RATIO));
  link.table->Output.Loaded = true;
  UpdateBar(index, link.legB->Bar.Minutes, value);
}

void TSpreads::UpdateBar(std::size_t index, std::int32_t minute, double value) {
  TLink& link = links_[index];
  TQuote& bar = link.table->Bar;
  IFeedHost& host = registry_.Host();
  if (minute < bar.Minutes) return;  // a late bar of the legs never moves the spread back
  if (bar.Minutes < minute) {
    // Minutes 0 means there is no earlier bar to store. The store reads the table's own bar, so it
    // must run before the fields below are overwritten.
    if (bar.Minutes > 0) {
      if (host.TraceEnabled())
        for (const std::string& line : bar.DumpLines(host.Locale())) host.Trace(line);
      host.BarStore().StoreBar(*link.table, false);  // kept and retried when the database is busy
    }
    bar.Open = value;
    // Out-of-range starts let the first value set both ends: 10 is above -999999 and below
    // 9999999, so High and Low both become 10.
    bar.High = kResetHigh;
    bar.Low = kResetLow;
    bar.NewBar = true;
  }
  if (bar.High < value) bar.High = value;
  if (bar.Low > value) bar.Low = value;
  bar.Close = value;
  bar.Volume = 0;
  bar.Minutes = minute;
  // BindOutput leaves a spread table's source unset, so the first computed bar attaches it here.
  if (!link.table->Output.Bar.Source) link.table->Output.Bar.Source = &bar;
  link.busy = true;
  registry_.SendToOutputs(*link.table);
  link.busy = false;
}

bool TSpreads::CheckStart(TQuoteDatabase& db, TSpread& spread, std::int32_t wanted,
                          const Ask& ask) const {
  const auto common = FirstCommonMinute(db, spread.FT, spread.ST, wanted);
  if (!common) {
    const auto& locale = registry_.Host().Locale();
    ask(102, platform::FormatDateTime(locale.shortDateFormat + " " + locale.timeFormat,
                                      DateTimeOfMinuteKey(wanted), locale));
    return false;
  }
  if (wanted < common->Minute && !ask(103, "")) return false;
  // This ratio makes the spread start near zero: closes 110 and 50 give 2.2, and 110 - 50 * 2.2 =
  // 0.
  spread.RATIO = RoundSpread10(common->CloseA / common->CloseB);
  spread.START = static_cast<std::int32_t>(common->Minute);
  return true;
}

bool TSpreads::Rebuild(TQuoteDatabase& db, const std::string& name) {
  const TSpread* spread = Find(name);
  TTableItem* table = registry_.Table(name);
  if (!spread || !table) return false;
  db.EmptyTableIfExists(name);
  IBarStore& store = registry_.Host().BarStore();
  platform::sql::Transaction transaction(db.Sql());
  std::int64_t stored = 0;
  ForEachSpreadBar(db, *spread, [&](const TQuote& q) {
    // StoreBar takes the table, not a quote, so each historical bar passes through the live bar,
    // which ends up holding the last one.
    Assign(table->Bar, q);
    if (store.StoreBar(*table, true)) ++stored;
    return true;
  });
  transaction.commit();
  table->Bar.NewBar = false;  // the last bar's row exists: a live update continues it
  return stored > 0;
}

}  // namespace qavix
