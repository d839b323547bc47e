// Apply rules of the quote stream: entry creation, day roll, session choice and the update of
// quote, sessions, book and cumulative-volume table by message kind.
#include "streamfeed/messages/market_store.h"

#include <algorithm>

#include "streamfeed/messages/prices.h"

namespace pavondo {

SymbolEntry* MarketStore::find(std::string_view symbol) {
  auto it = entries_.find(symbol);
  return it == entries_.end() ? nullptr : &it->second;
}

const SymbolEntry* MarketStore::find(std::string_view symbol) const {
  auto it = entries_.find(symbol);
  return it == entries_.end() ? nullptr : &it->second;
}

SymbolEntry& MarketStore::findOrCreate(std::string_view symbol) {
  auto it = entries_.find(symbol);
  if (it == entries_.end()) {
    it = entries_.emplace(std::string(symbol), SymbolEntry{}).first;
    // Taken from the map's own key, not from the argument, whose text belongs to the caller.
    it->second.symbol = it->first;
    it->second.symbolType = SymbolType(symbol);
  }
  return it->second;
}

namespace {

using K = MessageKind;

// Relies on the order of the enumerators: a kind inserted between these two would be treated as an
// update too.
bool IsSohUpdate(K k) { return k >= K::ElementUpdate && k <= K::TradeBidAsk; }
// Only these kinds may start a quote; a trade or bid/ask for a symbol without one is ignored.
bool CreatesQuote(K k) { return k == K::Refresh || k == K::QuoteSnapshot || k == K::QuoteXml; }
bool CreatesBook(K k) { return k == K::BookSnapshot || k == K::BookXml; }
bool IsBookKind(K k) { return k == K::BookUpdate || CreatesBook(k); }
bool IsVolumeKind(K k) { return k == K::VolumeTable || k == K::VolumeTableXml; }

struct Context {
  const StreamRecord& r;
  SymbolEntry& entry;
  DateTime serverTime;  // as received
  DateTime stamp;       // for the update kinds: an hour later for equities, indices and funds
};

// ---- cumulative-volume table ----------------------------------------------------------------

void VolumeDayCheck(VolumeTableRecord& t, char dayCode) {
  const int day = DayFromCode(dayCode);
  // An unknown day code leaves the table alone, as does a record of the day it already holds.
  if (day == 0 || day == t.date.dayOfMonth) return;
  const int old = t.date.dayOfMonth;
  t.lastPrice = 0;
  t.lastSize = 0;
  t.lastVolume = 0;
  t.volumes.clear();
  t.date.dayOfMonth = day;
  // Only the day of the month is known, so a lower number is taken as the next month: the 31st
  // followed by the 1st moves month0 on, and from December also the year.
  if (day <= old && ++t.date.month0 > 11) {
    t.date.month0 = 0;
    ++t.date.yearSince1900;
  }
  RecomputeWeekAndYearDay(t.date);
}

void VolumeTrade(SymbolEntry& e, char dayCode, float price, uint32_t size) {
  // A trade never creates the table; counting starts once a volume message has delivered one.
  if (!e.volumeTable) return;
  VolumeTableRecord& t = *e.volumeTable;
  VolumeDayCheck(t, dayCode);
  // Adds up the trades made in a row at one price and has to be worked out before lastPrice
  // changes: 100 and 50 at 10.0 give 150, then 20 at 11.0 gives 20.
  t.lastVolume = price == t.lastPrice ? t.lastVolume + size : size;
  t.lastPrice = price;
  t.lastSize = size;
  t.addVolume(price, size);
}

void VolumeFull(const StreamRecord& r, VolumeTableRecord& t) {
  if (t.unitCode == 0) t.unitCode = r.unitCode;
  t.source.assign(r.source);
  t.lastPrice = r.last;
  t.lastSize = r.lastSize;
  t.lastVolume = r.lastVolume;
  t.tickIncrement = r.tickIncrement;
  t.date = r.timestamp;
  // One entry per price in ascending order; a price sent twice keeps its later volume.
  t.volumes.assign(r.volumes.begin(), r.volumes.end());
  // The sort has to be stable: it keeps equal prices in the order they were sent, so the later
  // volume comes last and wins below.
  std::stable_sort(t.volumes.begin(), t.volumes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Compacts in place; everything before `out` is finished. (10, 5), (11, 3), (10, 7) sorts to
  // (10, 5), (10, 7), (11, 3) and ends as (10, 7), (11, 3).
  auto out = t.volumes.begin();
  for (auto it = t.volumes.begin(); it != t.volumes.end(); ++it) {
    if (out != t.volumes.begin() && (out - 1)->first == it->first) {
      (out - 1)->second = it->second;
    } else {
      *out++ = *it;
    }
  }
  // Drops the leftovers behind the last entry kept.
  t.volumes.erase(out, t.volumes.end());
}

// ---- books ----------------------------------------------------------------------------------

void BookUpdate(const StreamRecord& r, BookRecord& b) {
  if (b.unitCode == 0) b.unitCode = r.unitCode;
  b.source.assign(r.source);
  b.askCount = r.askCount;
  b.bidCount = r.bidCount;
  // The counts are used as array bounds without a check here, so the parser has to keep them
  // within the arrays.
  for (size_t i = 0; i < r.askCount; ++i) {
    // In an update a size of 0 means that the level did not change; the stored price and size
    // stay.
    if (r.askSizes[i] == 0) continue;
    b.askPrices[i] = r.askPrices[i];
    b.askSizes[i] = r.askSizes[i];
  }
  for (size_t i = 0; i < r.bidCount; ++i) {
    if (r.bidSizes[i] == 0) continue;
    b.bidPrices[i] = r.bidPrices[i];
    b.bidSizes[i] = r.bidSizes[i];
  }
}

void BookSnapshot(const StreamRecord& r, BookRecord& b) {
  if (b.unitCode == 0) b.unitCode = r.unitCode;
  b.source.assign(r.source);
  b.askCount = r.askCount;
  b.bidCount = r.bidCount;
  // A snapshot copies each level it counts, zero sizes included. Levels beyond the count keep old
  // values and must not be read.
  std::copy_n(r.askPrices.begin(), r.askCount, b.askPrices.begin());
  std::copy_n(r.askSizes.begin(), r.askCount, b.askSizes.begin());
  std::copy_n(r.bidPrices.begin(), r.bidCount, b.bidPrices.begin());
  std::copy_n(r.bidSizes.begin(), r.bidCount, b.bidSizes.begin());
}

// ---- quotes ---------------------------------------------------------------------------------

QuoteRecord NewQuote(std::string_view symbol, const DateTime& serverTime) {
  QuoteRecord q;
  q.symbol = MakeSymbolField(symbol);
  q.timestamp = serverTime;
  SessionRecord s;
  s.timestamp = serverTime;
  // Both sessions exist from the start, so the first record can fill in the previous day's values
  // as well as the current ones.
  q.sessions[pvdCombined] = s;
  q.sessions[pvdPrevious] = s;
  return q;
}

SessionRecord& SessionOf(QuoteRecord& q, uint16_t type) { return q.sessions[type]; }

// Fields of the record that updated the quote last.
void TakeRecordFields(const StreamRecord& r, QuoteRecord& q, char element, char modifier) {
  q.record = r.record;
  q.subrecord = r.subrecord;
  // An exchange of 0 means that the record names none, so the known one is kept. The unit code
  // below works the other way round: the first non-zero value stays.
  if (r.exchange != 0) q.exchange = r.exchange;
  q.element = element;
  q.modifier = modifier;
  if (q.unitCode == 0) q.unitCode = r.unitCode;
  q.source.assign(r.source);
}

void DayRoll(SymbolEntry& e, char recordDay) {
  QuoteRecord& q = *e.quote;
  SessionRecord* combined = q.session(pvdCombined);
  // A combined session whose day is not known yet (a new quote, or one filled by a snapshot)
  // is not an older day: it takes the record's day instead of being pushed to the previous one,
  // which would throw away the previous day's close, volume and open interest.
  if (!combined || DayFromCode(combined->day) == 0) return;
  // Positive when the record belongs to a later day than the combined session, negative when it
  // belongs to an earlier one.
  const int8_t d = DayDifference(combined->day, recordDay);
  if (d > 0) {
    // The copy has to come before the reset. The new combined session then gets its day from the
    // record in ChooseSession().
    q.sessions[pvdPrevious] = *combined;
    q.sessions[pvdCombined] = SessionRecord{};
    // The volume table moves to the new day with the sessions, even if the record that causes the
    // roll is not a trade.
    if (e.volumeTable) VolumeDayCheck(*e.volumeTable, recordDay);
  } else if (d < 0 && !q.session(pvdPrevious)) {
    // Gives a late record of an earlier day a session to go to instead of being dropped for want
    // of one.
    q.sessions[pvdPrevious] = SessionRecord{};
  }
}

struct Target {
  SessionRecord* session = nullptr;   // the session the record updates, if any
  SessionRecord* other = nullptr;     // the previous session when the target is the combined one
  SessionRecord* combined = nullptr;
  bool isCombined = false;
};

Target ChooseSession(QuoteRecord& q, const StreamRecord& r) {
  Target t;
  t.combined = q.session(pvdCombined);
  SessionRecord* previous = q.session(pvdPrevious);
  // A session without a day accepts any record and takes over the record's day below.
  auto matches = [&](const SessionRecord* s) { return s && (s->day == 0 || s->day == r.day); };
  // The combined session is tried first. A record that fits only the previous one leaves `other`
  // null and isCombined false, which keeps it away from the current bid and ask. If neither fits,
  // `session` stays null and the callers skip the session values.
  if (matches(t.combined)) {
    t.session = t.combined;
    t.other = previous;
    t.isCombined = true;
  } else if (matches(previous)) {
    t.session = previous;
  }
  if (t.session) {
    if (t.session->day == 0) t.session->day = r.day;
    if (t.session->session == 0) t.session->session = r.session;
  }
  return t;
}

// Modifier '1' goes with the ask and '2' with the bid, so the flag tells which side a price came
// from; anything else gives a blank.
char ModifierFlag(char modifier) { return modifier == '1' ? 'a' : modifier == '2' ? 'b' : ' '; }

void ElementUpdate(const Context& c, QuoteRecord& q) {
  const StreamRecord& r = c.r;
  TakeRecordFields(r, q, r.element, r.modifier);
  const Target t = ChooseSession(q, r);
  // The record fields above have been taken by now, so they describe this record even if no
  // session accepts it.
  if (!t.session) return;
  const float price = r.price;
  const uint32_t value = r.rawValue;
  const char el = r.element;
  const char mod = r.modifier;
  // Bid, ask and the quote's time describe the current market, so a record for the previous day
  // must not change them.
  if (t.isCombined) {
    q.timestamp = c.stamp;
    if (el == '0' && mod == '<') q.bidSize = value;
    if (el == '0' && mod == '=') q.askSize = value;
    if (el == '1') {
      q.ask = price;
      // A price of 0 means that this side has no quote, so its size must not be left standing.
      if (price == 0) q.askSize = 0;
    }
    if (el == '2') {
      q.bid = price;
      if (price == 0) q.bidSize = 0;
    }
    if ((el == '3' || el == '4') && mod == '1') q.ask = price;
    if ((el == '3' || el == '4') && mod == '2') q.bid = price;
  }
  SessionRecord& s = *t.session;
  const bool lastModifier = mod == '0' || mod == '1' || mod == '2';
  switch (el) {
    case '0':
      if (lastModifier) {
        s.timestamp = c.stamp;
        s.setLast(price);
        s.flags[kFlagLast] = ModifierFlag(mod);
      } else if (mod == '>') {
        s.lastSize = value;
        s.volume = value + (t.combined ? t.combined->volume : 0);
      }
      break;
    case '3':
      s.timestamp = c.stamp;
      s.setLast(price);
      s.close1 = price;
      s.flags[kFlagLast] = 'c';
      break;
    case '4':
      s.timestamp = c.stamp;
      s.setLast(price);
      s.close2 = price;
      if (t.combined) t.combined->flags[kFlagLast] = 'c';
      break;
    case '5':
      if (!t.combined) break;
      if (mod == '0' || mod == '2') {
        s.timestamp = c.stamp;
        t.combined->flags[kFlagHigh] = mod == '0' ? ' ' : 'b';
      }
      t.combined->high = price;
      break;
    case '6':
      if (mod == '0' || mod == '1') {
        s.timestamp = c.stamp;
        s.flags[kFlagLow] = mod == '0' ? ' ' : 'a';
      }
      s.low = price;
      break;
    case '7':
      // Modifier '1' carries the previous day's volume. `other` is set only when the target is the
      // combined session, so a late record cannot reach it.
      if (mod == '1' && t.other) t.other->volume = value;
      if (mod == '6') s.volume = value;
      break;
    case 'A':
      if (lastModifier) {
        s.timestamp = c.stamp;
        s.setLast(price);
        s.open1 = price;
        // High and low are filled only while they are still 0: an opening price must not replace
        // extremes already reported.
        if (s.high == 0) s.high = price;
        if (s.low == 0) s.low = price;
      }
      // The clearing comes first because the next line sets the open and last flags again for
      // modifiers '0' to '2'.
      s.flags.fill(0);
      if (lastModifier) s.flags[kFlagOpen] = s.flags[kFlagLast] = ModifierFlag(mod);
      break;
    case 'C':
      if (mod == '1' && t.other) t.other->openInterest = value;
      break;
    case 'D':
      if (mod == '0') {
        s.timestamp = c.stamp;
        s.setLast(price);
        s.flags[kFlagLast] = 's';
      }
      break;
    case 'E':
      if (t.other) {
        t.other->setLast(price);
        // Uses the time as received, not the shifted stamp that the other elements store.
        t.other->timestamp = c.serverTime;
      }
      break;
    default: break;
  }
}

// Rule R: an absent field clears the target, a zero leaves it, any other value is stored.
template <typename T>
void RuleR(const OptionalValue& f, T& target, T value) {
  // With a stored ask of 10.5, an absent field gives 0, a field of 0 keeps 10.5 and a field of
  // 10.6 gives 10.6.
  if (!f.present) {
    target = 0;
  } else if (value != 0) {
    target = value;
  }
}

void RuleRLast(const OptionalValue& f, SessionRecord& s) {
  // Same rule, but through setLast(), the way this code changes a last price everywhere.
  if (!f.present) {
    s.setLast(0);
  } else if (f.price != 0) {
    s.setLast(f.price);
  }
}

void Refresh(const Context& c, QuoteRecord& q) {
  using F = StreamRecord;
  const StreamRecord& r = c.r;
  const auto& v = r.refresh;
  TakeRecordFields(r, q, 0, 0);
  const Target t = ChooseSession(q, r);
  // Ask and bid follow rule R only for the current day; a refresh of the previous day leaves them
  // alone.
  if (t.isCombined) {
    q.timestamp = c.stamp;
    RuleR(v[F::kAsk], q.ask, v[F::kAsk].price);
    RuleR(v[F::kBid], q.bid, v[F::kBid].price);
  }
  if (SessionRecord* s = t.session) {
    if (r.subrecord == '1' || r.subrecord == '6') s->timestamp = c.stamp;
    RuleR(v[F::kOpen], s->open1, v[F::kOpen].price);
    RuleR(v[F::kOpen2], s->open2, v[F::kOpen2].price);
    RuleR(v[F::kHigh], s->high, v[F::kHigh].price);
    RuleR(v[F::kLow], s->low, v[F::kLow].price);
    RuleR(v[F::kClose], s->close1, v[F::kClose].price);
    RuleR(v[F::kClose2], s->close2, v[F::kClose2].price);
    RuleR(v[F::kVolume], s->volume, v[F::kVolume].raw);
    const OptionalValue& settlement = v[F::kSettlement];
    const OptionalValue& last = v[F::kLast];
    // A settlement price stands for the last; else the last field by rule R ("-" clears, 0
    // keeps), and without settlement the last flag goes back to blank.
    if (settlement.present && settlement.price != 0) {
      s->setLast(settlement.price);
      s->flags[kFlagLast] = 's';
    } else {
      RuleRLast(last, *s);
      // A settlement that is present but 0 keeps the flag, just as a 0 keeps a value.
      if (!settlement.present) s->flags[kFlagLast] = ' ';
    }
    if (r.day != 0) s->day = r.day;
    if (r.session != 0) s->session = r.session;
  }
  SessionRecord* previous = q.session(pvdPrevious);
  // If the refresh updated the previous session itself, its "previous" fields must not overwrite
  // what was just stored there.
  if (previous && previous != t.session) {
    RuleR(v[F::kPreviousVolume], previous->volume, v[F::kPreviousVolume].raw);
    RuleR(v[F::kPreviousOpenInterest], previous->openInterest, v[F::kPreviousOpenInterest].raw);
    RuleRLast(v[F::kPreviousLast], *previous);
  }
}

void Trade(const Context& c, QuoteRecord& q) {
  const StreamRecord& r = c.r;
  TakeRecordFields(r, q, 0, 0);
  const Target t = ChooseSession(q, r);
  if (!t.session) return;
  SessionRecord& s = *t.session;
  s.timestamp = c.stamp;
  // The quote's bid and ask stay as they are; a record of this kind brings only the trade.
  s.setLast(r.last);
  s.lastSize = r.lastSize;
  s.volume = r.lastSize + (t.combined ? t.combined->volume : 0);
  if (t.isCombined) q.timestamp = c.stamp;
  VolumeTrade(c.entry, r.day, r.last, r.lastSize);
}

void TakeBidAsk(const Context& c, QuoteRecord& q) {
  q.timestamp = c.stamp;
  q.ask = c.r.ask;
  q.askSize = c.r.askSize;
  q.bid = c.r.bid;
  q.bidSize = c.r.bidSize;
}

void BidAsk(const Context& c, QuoteRecord& q) {
  TakeRecordFields(c.r, q, 0, 0);
  // Choosing a session matters even though no session price changes: it can give a session without
  // a day the record's day, and it keeps bid and ask of an older day out.
  const Target t = ChooseSession(q, c.r);
  if (t.isCombined) TakeBidAsk(c, q);
}

void TradeBidAsk(const Context& c, QuoteRecord& q) {
  const StreamRecord& r = c.r;
  TakeRecordFields(r, q, 0, 0);
  const Target t = ChooseSession(q, r);
  if (!t.session) return;
  if (t.isCombined) TakeBidAsk(c, q);
  SessionRecord& s = *t.session;
  s.timestamp = c.stamp;
  s.setLast(r.last);
  s.lastSize = r.lastSize;
  // This record brings the day's total itself, so it is stored as it is; Trade() has to add the
  // trade size to a running total instead.
  s.volume = r.volume;
  VolumeTrade(c.entry, r.day, r.last, r.lastSize);
}

int32_t PermissionOf(char mode) {
  switch (mode) {
    case 'R': return pvdRealTime;
    case 'S': return pvdRealTimeSnapshot;
    case 'I': return pvdDelayed;
    default: return pvdUnknown;
  }
}

void TakeSnapshotFields(const StreamRecord& r, QuoteRecord& q) {
  TakeRecordFields(r, q, 0, 0);
  // Set once: a later snapshot with another mode does not change a permission that is already
  // known.
  if (q.permission == pvdUnknown) q.permission = PermissionOf(r.subrecord);
  q.ask = r.ask;
  q.askSize = r.askSize;
  q.bid = r.bid;
  q.bidSize = r.bidSize;
}

void QuoteSnapshot(const StreamRecord& r, QuoteRecord& q) {
  TakeSnapshotFields(r, q);
  q.timestamp = r.timestamp;
  SessionRecord& combined = SessionOf(q, pvdCombined);
  combined.timestamp = r.timestamp;
  combined.open1 = r.open;
  combined.high = r.high;
  combined.low = r.low;
  // A non-zero lastIfClosed changes the meaning of lastOrClose. With 10.2 and 10.0 the last is
  // 10.2 and the close 10.0; with 0 and 10.0 the last is 10.0 and the close stays untouched.
  if (r.lastIfClosed != 0) {
    combined.setLast(r.lastIfClosed);
    combined.close1 = r.lastOrClose;
    combined.flags[kFlagLast] = 'c';
  } else {
    combined.setLast(r.lastOrClose);
  }
  combined.volume = r.volume;
  SessionRecord& previous = SessionOf(q, pvdPrevious);
  // The message has one time for both sessions. It sets no day code on either, so DayRoll() does
  // not push a session filled only from here to the previous day.
  previous.timestamp = r.timestamp;
  previous.openInterest = r.previousOpenInterest;
  previous.volume = r.previousVolume;
  previous.setLast(r.previousLast);
}

void QuoteXml(const StreamRecord& r, QuoteRecord& q) {
  TakeSnapshotFields(r, q);
  q.timestamp = r.combined.present ? r.combined.timestamp : DateTime{};
  // A session missing from the message keeps its stored values; only the quote's own time is reset
  // when the combined one is absent.
  if (r.combined.present) {
    const XmlSession& x = r.combined;
    SessionRecord& s = SessionOf(q, pvdCombined);
    s.day = x.day;
    s.timestamp = x.timestamp;
    s.open1 = x.open;
    s.open2 = x.open2;
    s.high = x.high;
    s.low = x.low;
    s.setLast(x.last);
    s.volume = x.volume;
    s.close1 = x.close;
    s.close2 = x.close2;
    s.flags[kFlagLast] = r.flags;
  }
  if (r.previous.present) {
    const XmlSession& x = r.previous;
    SessionRecord& s = SessionOf(q, pvdPrevious);
    s.day = x.day;
    // The previous session gets the combined session's time, so q.timestamp has to be set before
    // this block.
    s.timestamp = q.timestamp;
    s.openInterest = x.openInterest;
    s.volume = x.volume;
    s.setLast(x.last);
  }
}

}  // namespace

ApplyResult ApplyRecord(const StreamRecord& r, MarketStore& store) {
  ApplyResult res;
  res.kind = r.kind;
  const K k = r.kind;
  if (k == K::None || k == K::Other) return res;
  if (k == K::Timestamp) {
    // Later records are stamped with this time, since updates carry only a day code and no time of
    // their own.
    store.setServerTime(r.timestamp);
    res.change = StoreChange::Timestamp;
    res.timestamp = r.timestamp;
    return res;
  }
  if (r.record == '2' && r.subrecord == '4') return res;
  // Without a valid day code neither DayRoll() nor ChooseSession() could place the record.
  if (IsSohUpdate(k) && DayFromCode(r.day) == 0) return res;
  // The stored source is the whole message; one too long for its record's form is refused.
  if (r.source.size() > (IsVolumeKind(k) ? kMaxVolumeSource : kMaxQuoteSource)) return res;
  if (r.symbol.empty() || r.symbol.size() > kSymbolField) return res;

  SymbolEntry* e = store.find(r.symbol);
  if (!e) {
    // Checked before anything is created: updates and volume tables for an unknown symbol must not
    // use up room in the store.
    if (!CreatesQuote(k) && !CreatesBook(k)) return res;
    if (store.full()) {
      // Symbols already stored go on being updated when the store is full; only new ones are
      // refused, and counted.
      store.countDroppedNewSymbol();
      return res;
    }
    e = &store.findOrCreate(r.symbol);
  }
  if (CreatesQuote(k) && !e->quote) e->quote = NewQuote(r.symbol, store.serverTime());
  if (CreatesBook(k) && !e->book) {
    e->book.emplace();
    e->book->symbol = MakeSymbolField(r.symbol);
  }
  // The entry exists at this point, so a volume table can be added only to a symbol that a quote
  // or book message has introduced.
  if (IsVolumeKind(k) && !e->volumeTable) {
    e->volumeTable.emplace();
    e->volumeTable->symbol = MakeSymbolField(r.symbol);
  }

  // Both times start out equal; only the three symbol types tested below move the stamp by an
  // hour.
  Context c{r, *e, store.serverTime(), store.serverTime()};
  if (e->symbolType == pvdEquity || e->symbolType == pvdIndex || e->symbolType == pvdMutualFund)
    c.stamp = AddSeconds(c.serverTime, 3600);

  auto changed = [&](StoreChange what) {
    res.change = what;
    res.entry = e;
    res.symbol = e->symbol;
    return res;
  };
  if (IsBookKind(k)) {
    // A book update that arrives before the first snapshot has nothing to change and is dropped.
    if (!e->book) return res;
    if (k == K::BookUpdate) {
      BookUpdate(r, *e->book);
    } else {
      BookSnapshot(r, *e->book);
    }
    return changed(StoreChange::Book);
  }
  if (IsVolumeKind(k)) {
    VolumeFull(r, *e->volumeTable);
    return changed(StoreChange::VolumeTable);
  }
  if (!e->quote) return res;
  QuoteRecord& q = *e->quote;
  // The roll has to come before the handlers: ChooseSession() would otherwise compare a new day's
  // record with yesterday's combined session and find no match. For QuoteXml it saves the old
  // combined session before the message overwrites it.
  if (IsSohUpdate(k) || k == K::QuoteXml) DayRoll(*e, r.day);
  switch (k) {
    case K::ElementUpdate: ElementUpdate(c, q); break;
    case K::Refresh: Refresh(c, q); break;
    case K::Trade: Trade(c, q); break;
    case K::BidAsk: BidAsk(c, q); break;
    case K::TradeBidAsk: TradeBidAsk(c, q); break;
    case K::QuoteSnapshot: QuoteSnapshot(r, q); break;
    case K::QuoteXml: QuoteXml(r, q); break;
    // `change` is still unset here, so the caller sees that nothing was stored.
    default: return res;
  }
  return changed(StoreChange::Quote);
}

ApplyResult StreamDecoder::decodeAndApply(std::string_view message, MarketStore& store,
                                          const DateTime& localNow) {
  parse(message, localNow);
  return apply(store);
}

MessageKind StreamDecoder::parse(std::string_view message, const DateTime& localNow) {
  // The same record_ and scratch_ serve each message, so a parsed record has to be applied before
  // the next parse.
  return ParseMessage(message, localNow, record_, scratch_);
}

}  // namespace pavondo
