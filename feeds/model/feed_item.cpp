// The feed item: settings, symbols, connect/advise dispatch and the tick path (ReceiveQuote ->
// ApplyQuoteRecord -> StoreQuote -> SendToOutputs). File layouts in feed_item.h.
#include "app/commons.h"
#include "feeds/model/feed_item.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <strings.h>

#include "feeds/model/feed_registry.h"
#include "platform/ini/ini_file.h"
#include "platform/locale/float_text.h"
#include "platform/secret/secret_box.h"

namespace qavix {
namespace {

constexpr char kSection[] = "TFeedItem";

// Finds the first entry whose key matches in full, ignoring letter case. The fallback stands in
// only for a missing key: a key that is present with an empty value returns the empty text. With
// the default fallback a section without TABLE reads as "0", which SetupSymbols takes as not
// stored.
std::string ValueOf(const std::vector<std::pair<std::string, std::string>>& values,
                    std::string_view key, std::string_view fallback = "0") {
  for (const auto& [k, v] : values)
    if (k.size() == key.size() && strncasecmp(k.data(), key.data(), key.size()) == 0) return v;
  return std::string(fallback);
}

std::string DateTimeText(TDateTime dt, const platform::TLocaleSettings& locale) {
  return platform::FormatDateTime(locale.shortDateFormat + " " + locale.timeFormat, dt, locale);
}

constexpr int kMaxDecimals = 8;

}  // namespace

// Looks back from the end for the last point or comma and counts the digits that follow it,
// trailing zeros included, up to kMaxDecimals. "1.10300" gives 5, "1,234.5" gives 1, "12" gives 0
// and "1.5E3" gives 1.
int PriceDecimals(std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* sep = end;
  while (sep != begin && sep[-1] != '.' && sep[-1] != ',') --sep;
  if (sep == begin) return 0;
  int digits = 0;
  for (const char* p = sep; p != end && *p >= '0' && *p <= '9'; ++p) ++digits;
  return std::min(digits, kMaxDecimals);
}

// Pads with zeros but never cuts: at 4 decimals 1.1 becomes 1.1000, while 1.10305 keeps its five.
// Zero and texts with an exponent come back unpadded, since zeros appended after an exponent would
// change the number.
std::string GridPriceText(double price, int decimals, const platform::TLocaleSettings& locale) {
  std::string text = platform::FloatToStr(price, locale);
  if (decimals <= 0 || price == 0 || text.find_first_of("eE") != std::string::npos) return text;
  const std::size_t sep = text.find(locale.decimalSeparator);
  const int shown = sep == std::string::npos ? 0 : static_cast<int>(text.size() - sep - 1);
  if (sep == std::string::npos) text += locale.decimalSeparator;
  if (shown < decimals) text.append(static_cast<std::size_t>(decimals - shown), '0');
  return text;
}

namespace {
constexpr std::uint64_t kFnvBasis = 14695981039346656037ULL;
// Continues from the hash passed in, so hashing several pieces one after the other gives the same
// result as hashing their joined text. The lookup by TSymbolKey depends on this.
std::uint64_t Fnv(std::uint64_t hash, std::string_view text) {
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return hash;
}
// Short texts compared in place, from the end: that is where symbols differ.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = a.size(); i-- > 0;)
    if (a.data()[i] != b.data()[i]) return false;
  return true;
}
}  // namespace

std::size_t TFeedItem::TTextHash::operator()(std::string_view text) const {
  return Fnv(kFnvBasis, text);
}

// Must give the same value as the text hash of code, underscore and symbol joined, or lookups in
// SymbolMap would miss. The key is hashed piece by piece, so no joined string is built for a tick.
std::size_t TFeedItem::TTextHash::operator()(const TSymbolKey& key) const noexcept {
  return Fnv(Fnv(Fnv(kFnvBasis, key.code), "_"), key.symbol);
}

bool TFeedItem::TTextEqual::operator()(std::string_view a, const TSymbolKey& b) const noexcept {
  const std::size_t n = b.code.size(), m = b.symbol.size();
  // The length test comes first because it guarantees that index n exists. For code DDE and symbol
  // EURUSD, n is 3 and m is 6, so only a text of 10 characters with an underscore at index 3 goes
  // on to the comparison.
  return a.size() == n + 1 + m && a.data()[n] == '_' &&
         SameText({a.data() + n + 1, m}, b.symbol) && SameText({a.data(), n}, b.code);
}

// Joins the parts in the order of the letters. With a delimiter only its first character is used
// and blanks inside parts stay; without one the blanks are removed. Parts "EUR USD" and "X" give
// "EUR USD;X" with a semicolon and "EURUSDX" with none. Nothing is put in front while the result
// is still empty, so an empty first part leaves no leading delimiter.
std::string ComposeFeedSymbol(std::string_view letters, std::string_view delimiter,
                              const std::function<std::string(char letter)>& part) {
  std::string symbol;
  for (char letter : letters) {
    std::string p = part(letter);
    if (!delimiter.empty()) {
      if (!symbol.empty()) symbol += delimiter[0];
    } else {
      std::erase(p, ' ');
    }
    symbol += p;
  }
  return symbol;
}

TFeedItem::TFeedItem(TFeedRegistry& registry, std::string code, bool endOfDay, int index)
    : Code(std::move(code)), EndOfDay(endOfDay), Index(index), TimerIndex(index + 100),
      registry_(registry) {
  GUIFile = registry.FeedsFolder() + "/" + Code + "/GUI.ini";
  SymbolsFile = registry.FeedsFolder() + "/" + Code + "/symbols.ini";
}

// Has to run before SetupSymbols, which copies SymbolKeys and SymbolDelimiter into each symbol and
// composes the feed symbols from them.
void TFeedItem::LoadSettings() {
  platform::IniFile gui(GUIFile);
  User = gui.readString("LOGIN", "U", "0");
  ReadPassword();
  ServerKey = gui.readString("LOGIN", "S", "0");
  ConnectionType = static_cast<std::int32_t>(gui.readInteger("DEFAULT", "CT", 0));
  // A lookup in two steps: the S value of [LOGIN] is itself the key to read in [SERVER].
  Server = gui.readString("SERVER", ServerKey, "0");
  Host = gui.readString("LOGIN", "H", "0");
  Port = gui.readString("LOGIN", "PT", "0");
  ClientNumber = static_cast<std::int32_t>(gui.readInteger("LOGIN", "I", 0));
  StampOnReceipt = ConnectionType == 1;
  SymbolMap.clear();
  SymbolKeys = gui.readString("DEFAULT", "SYMB", "0");
  SymbolDelimiter = gui.readString("DEFAULT", "SYMBDELIMITER", "");
  // Clamped while still a long long, so the cast cannot overflow: the upper bound of 366 days is
  // 31,622,400 seconds. A negative setting becomes 0.
  MaxAheadSeconds = static_cast<std::int32_t>(
      std::clamp<long long>(gui.readInteger("DEFAULT", "MAXAHEAD", kDefaultMaxAhead), 0, 86400 * 366));
}

// A stored text that cannot be revealed leaves the password empty and is logged, and loading goes
// on. If protecting a plain password fails, that is logged too, and the password just read stays
// in use for this run.
void TFeedItem::ReadPassword() {
  platform::IniFile gui(GUIFile);
  std::string stored = gui.readString("LOGIN", "P", "");
  std::string keyPath = registry_.Host().SecretKeyPath();
  platform::SecretBox box(keyPath.empty() ? platform::SecretBox::DefaultKeyPath() : keyPath);
  std::string error;
  auto clear = box.Reveal(stored, &error);
  if (!clear) {
    Password.clear();
    registry_.Host().LogFailure(kSection, "LoadSettings", 1,
                                "password of feed " + Code + " not readable: " + error);
    return;
  }
  Password = std::move(*clear);
  if (!Password.empty() && !platform::SecretBox::IsProtected(stored)) {
    // A plain password from an older file: keep it protected from now on.
    auto sealed = box.Protect(Password, &error);
    if (!sealed || !gui.writeString("LOGIN", "P", *sealed, &error))
      registry_.Host().LogFailure(kSection, "LoadSettings", 2,
                                  "password of feed " + Code + " stays unprotected: " + error);
  }
}

// Rebuilds all symbols from the sections of symbols.ini. A symbol without a usable table or with
// an empty feed symbol still keeps its place in Symbols, because positions in that list identify
// the symbols of ticks.
void TFeedItem::SetupSymbols() {
  IFeedHost& host = registry_.Host();
  // The tables hold plain pointers to the symbols, so the old ones are taken out of Sources before
  // Symbols.clear() destroys them. Otherwise ElectPriority would read freed memory.
  for (auto& old : Symbols) {
    if (!old->Table) continue;
    auto& src = old->Table->Sources;
    src.erase(std::remove(src.begin(), src.end(), old.get()), src.end());
  }
  Symbols.clear();
  SymbolMap.clear();  // positions of the old symbols mean nothing any more
  platform::IniFile file(SymbolsFile);
  for (const std::string& name : file.sectionNames()) {
    auto sym = std::make_unique<TFeedSymbol>();
    // This reference outlives the move below and later growth of Symbols, because the list holds
    // pointers and the symbol itself does not move.
    TFeedSymbol& s = *sym;
    Symbols.push_back(std::move(sym));
    s.Name = name;
    s.SymbolsFile = SymbolsFile;
    s.SymbolKeys = SymbolKeys;
    s.SymbolDelimiter = SymbolDelimiter;
    s.EndOfDay = EndOfDay;
    const auto values = file.sectionValues(name);
    // Each letter of SymbolKeys names a key of the section. With SYMB=A and the line A=EURUSD the
    // feed symbol is EURUSD. A missing key adds an empty part.
    s.FeedSymbol = ComposeFeedSymbol(SymbolKeys, SymbolDelimiter, [&](char letter) {
      return ValueOf(values, std::string_view(&letter, 1), "");
    });
    s.TableName = ValueOf(values, "TABLE");
    if (s.TableName != "0") {
      s.Priority = static_cast<std::int32_t>(
          platform::TryStrToInt64(ValueOf(values, "PRIORITY")).value_or(0));
      // A missing or unreadable value becomes 0. ElectPriority then never picks this symbol, as no
      // idle count is below 0, and CheckIdle takes the table from it at its next check; MarkStale
      // does not show it as idle.
      s.MaxIdle = static_cast<std::int32_t>(
          platform::TryStrToInt64(ValueOf(values, "MAXIDLE")).value_or(0));
      if (s.EndOfDay)
        s.DailyBarTime = platform::TryStrToTime(ValueOf(values, "O"), host.Locale()).value_or(0);
      s.Table = registry_.Table(s.TableName);
      if (!s.Table) {
        host.LogFailure("TFeedSymbol", "LoadSettings", 4,
                        "symbol " + name + " of feed " + Code + ": table " + s.TableName +
                            " does not exist");
      } else {
        // A bar in memory is newer than the stored one; only an idle table continues its row.
        if (!s.EndOfDay && s.Table->Bar.Minutes == 0) host.BarStore().LoadLastBar(*s.Table);
        s.Table->BindOutput();
        // From here on ElectPriority can consider this symbol for the table when the current owner
        // stops delivering.
        s.Table->Sources.push_back(&s);
      }
    }
    if (s.FeedSymbol.empty()) host.ShowError("FrmRTFeeds", 101, name);
  }
}

// Returning from here does not mean that the source was reached: with an adapter, Connected is the
// adapter's to set. Without one it is cleared here.
void TFeedItem::Connect() {
  IFeedHost& host = registry_.Host();
  if (host.TraceEnabled())
    host.Trace(ConnectionType == 1 ? "ConnectDataFeed: " + Code : "ConnectDataFeed " + Code);
  if (IFeedAdapter* adapter = registry_.Adapter(ConnectionType)) {
    adapter->Connect(*this);
    return;
  }
  Connected = false;
  host.ShowError(kSection, 101, std::to_string(ConnectionType));
}

void TFeedItem::Disconnect() {
  IFeedHost& host = registry_.Host();
  if (host.TraceEnabled()) host.Trace("DisConnectDataFeed " + Code);
  if (IFeedAdapter* adapter = registry_.Adapter(ConnectionType)) {
    adapter->Disconnect(*this);
  } else {
    Connected = false;
    host.ShowError(kSection, 101, std::to_string(ConnectionType));
  }
  // Runs whether or not an adapter was found, so the tables of this feed are free for other
  // sources in either case.
  ReleaseTables();
  registry_.StoreCurrentBars(this);
}

void TFeedItem::ReleaseTables() {
  // A feed that no longer delivers counts as idle at once: the tables it owns go to the sources
  // that still deliver (or to the next one that ticks).
  for (auto& sym : Symbols) {
    TFeedSymbol& s = *sym;
    // Raising the count to MaxIdle makes ElectPriority pass this symbol over, and the maximum
    // keeps a count that is already higher.
    s.IdleCount = std::max(s.IdleCount, s.MaxIdle);
    // A later symbol of this same feed may be elected here if it shares the table at a lower
    // priority. Its own turn in the loop then passes the table on.
    if (s.Table && s.Table->ActivePriority == s.Priority) ElectPriority(*s.Table, s.Priority);
  }
}

void TFeedItem::StartAdvise() {
  IFeedHost& host = registry_.Host();
  if (!Connected) {
    host.ShowError("GLOBAL", 4, "");
    return;
  }
  IFeedAdapter* adapter = registry_.Adapter(ConnectionType);
  if (adapter && adapter->CanAdvise()) {
    adapter->StartAdvise(*this);
  } else {
    Advising = false;
    host.ShowError(kSection, 101, "");
  }
  host.Timers().SetEnabled(TimerIndex, true);
  // The rebuild also fills SymbolMap, which LoadSettings and SetupSymbols leave empty. Until then
  // a tick that needs a lookup is rejected as an unknown symbol.
  registry_.RebuildQuoteGrid();
}

void TFeedItem::StopAdvise() {
  IFeedHost& host = registry_.Host();
  IFeedAdapter* adapter = registry_.Adapter(ConnectionType);
  if (adapter && adapter->CanAdvise()) {
    adapter->StopAdvise(*this);
  } else {
    host.ShowError(kSection, 101, "");
  }
  ReleaseTables();
  registry_.RebuildQuoteGrid();
}

// Keeps the reason in lastError_ and returns the result, so that a check can refuse a tick in one
// statement. Accepted and ignored ticks leave the last reason in place.
TFeedItem::TickResult TFeedItem::Reject(std::string text) {
  lastError_ = std::move(text);
  return TickResult::kRejected;
}

TFeedItem::TickResult TFeedItem::ReceiveQuote(std::span<const std::string> tickList) {
  std::array<std::string_view, 6> views;
  // An empty span is passed on so that the overload for views reports the wrong count, and the
  // copy below never runs past the six views.
  if (tickList.size() != views.size()) return ReceiveQuote(std::span<const std::string_view>());
  std::copy(tickList.begin(), tickList.end(), views.begin());
  return ReceiveQuote(std::span<const std::string_view>(views));
}

namespace {
// The usual price text, up to 15 digits with at most one decimal separator of the locale between
// them: its value as platform::TryStrToFloat gives it (the whole number of its digits divided by
// a power of ten, both exact), and its decimals as PriceDecimals counts them. False for any other
// text, which the full conversion then decides.
bool ReadUsualPrice(std::string_view text, char separator, double& value, int& decimals) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  // Sixteen characters are 15 digits and a separator. That keeps the digits below 10^15, which a
  // double holds exactly, and the index into kPow10 within the table.
  if (text.size() > 16) return false;
  const char* p = text.data();
  const char* const end = p + text.size();
  std::uint64_t digits = 0;
  unsigned d;
  const char* const whole = p;
  // The subtraction is unsigned, so a character below '0' wraps to a large number and one
  // comparison with 10 rejects both sides of the digit range.
  for (; p != end && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p) digits = digits * 10 + d;
  // A text that starts with a sign, a blank or the separator has no leading digits and is left to
  // the full conversion.
  if (p == whole) return false;
  std::size_t fraction = 0;
  if (p != end) {
    if (*p != separator) return false;
    const char* const point = ++p;
    for (; p != end && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p) digits = digits * 10 + d;
    // Refuses both "1." and "1.2x": there must be a digit after the separator and nothing after
    // the digits.
    if (p != end || p == point) return false;
    fraction = static_cast<std::size_t>(end - point);
  } else if (text.size() > 15) {
    return false;
  }
  // "1.1030" gives digits 11030 and fraction 4, so the value is 11030 / 10^4 = 1.103 with 4
  // decimals.
  value = static_cast<double>(digits) / kPow10[fraction];
  decimals = separator == '.' || separator == ',' ? std::min(static_cast<int>(fraction), kMaxDecimals) : 0;
  return true;
}
}  // namespace

// Converts without judging: a text that is no number, date or time leaves its value empty, and
// ReceiveQuote rejects it later with the matching reason. The caller must have checked that there
// are six texts.
void TFeedItem::TTickValues::Convert(std::span<const std::string_view> t, TTickStamp& stamp,
                                     const platform::TLocaleSettings& locale) {
  double value;
  if (ReadUsualPrice(t[2], locale.decimalSeparator, value, priceDecimals)) {
    price = value;
  } else {
    price = platform::TryStrToFloat(t[2], locale);
    priceDecimals = PriceDecimals(t[2]);
  }
  volume = platform::TryStrToInt64(t[3]);
  when = stamp.Convert(t[4], t[5], locale);
  // Makes ReceiveQuote find the symbol by its text. A caller that already knows the position can
  // set it in the values and spare the lookup.
  symbolPosition = kLookUp;
}

int TFeedItem::SymbolPosition(std::string_view symbol) const {
  const auto it = SymbolMap.find(TSymbolKey{Code, symbol});
  return it == SymbolMap.end() ? -1 : it->second;
}

TFeedItem::TickResult TFeedItem::ReceiveQuote(std::span<const std::string_view> t) {
  if (t.size() != 6) return Reject("a tick list holds six texts");
  values_.Convert(t, stamp_, registry_.Host().Locale());
  return ReceiveQuote(t, values_);
}

// Takes values that are already converted; the texts then serve for the side, the symbol and the
// error messages. It checks the count itself because it can be called without the overload above.
TFeedItem::TickResult TFeedItem::ReceiveQuote(std::span<const std::string_view> t,
                                              const TTickValues& values) {
  if (t.size() != 6) return Reject("a tick list holds six texts");
  std::uint8_t kind;
  if (t[1] == "A") {
    kind = kAskTick;
  } else if (t[1] == "B") {
    kind = kBidTick;
  } else if (t[1] == "M") {
    kind = kMidTick;
  } else if (t[1] == "-") {
    // Decided before any other value is looked at, so a tick with side "-" is ignored even when
    // its price or date is unreadable.
    return TickResult::kIgnored;
  } else {
    return Reject("side '" + std::string(t[1]) + "' is not A, B, M or -");
  }
  const int position =
      values.symbolPosition != TTickValues::kLookUp ? values.symbolPosition : SymbolPosition(t[0]);
  // Covers the -1 of a failed lookup as well as a position from the caller that lies outside the
  // list, since AcceptQuote indexes Symbols without a check.
  if (position < 0 || position >= static_cast<int>(Symbols.size()))
    return Reject("symbol '" + std::string(t[0]) + "' is not a symbol of feed " + Code +
                  " that delivers quotes");
  const auto& price = values.price;
  if (!price || !IsSanePrice(*price))
    return Reject("price '" + std::string(t[2]) + "' is not a number of at most 1E12");
  const auto& volume = values.volume;
  // The range is tested on the 64-bit value, before the cast to 32 bits below could change it.
  if (!volume || *volume < INT32_MIN || *volume > INT32_MAX)
    return Reject("volume '" + std::string(t[3]) + "' is not an integer");
  const TTickStamp::Parts& when = values.when;
  if (!when.date) return Reject("date '" + std::string(t[4]) + "' is not a date");
  if (!when.time) return Reject("time '" + std::string(t[5]) + "' is not a time");
  if (!IsSaneDateTime(when.stamp))
    return Reject("date '" + std::string(t[4]) + "' is not from 1970 to 2199");
  // A tick from the future would hold the table's bar until that time comes. A daily bar may
  // carry a later time of today (its configured bar time).
  if (when.stamp > LatestAccepted(registry_.Host().CorrectedNow()))
    return Reject("tick dated " + std::string(t[4]) + " " + std::string(t[5]) +
                  " is more than " + std::to_string(MaxAheadSeconds) +
                  " s ahead of the clock");
  // The record is filled only after every check has passed, so a rejected tick leaves no mixture
  // of old and new fields in it.
  record_.SymbolIndex = position;
  record_.Symbol = t[0];
  record_.Kind = kind;
  record_.Date = *when.date;
  record_.Time = *when.time;
  record_.Price = *price;
  record_.Volume = static_cast<std::int32_t>(*volume);
  record_.MinuteKey = when.minuteKey;
  AcceptQuote(record_, values.priceDecimals);
  return TickResult::kAccepted;
}

void TFeedItem::AcceptQuote(const TQuoteRecord& tick, int priceDecimals) {
  TFeedSymbol& symbol = *Symbols[static_cast<std::size_t>(tick.SymbolIndex)];
  // The decimals only grow. After 1.1030 has set 4, a tick of 1.1 leaves them at 4 and the grid
  // shows 1.1000.
  if (priceDecimals > symbol.Decimals) symbol.Decimals = priceDecimals;
  ApplyQuoteRecord(tick);
}

void TFeedItem::ApplyQuoteRecord(const TQuoteRecord& record) {
  TFeedSymbol& symbol = *Symbols[static_cast<std::size_t>(record.SymbolIndex)];
  // A record that the state does not take is neither stored nor shown, and it does not reset the
  // idle count either.
  if (!symbol.State->Apply(record)) return;
  StoreQuote(symbol);
  RefreshQuoteGrid(symbol);
}

// Applies the ownership rule of a table with several sources. With priorities 1 and 5, the first
// tick of 5 takes the table at once, and ticks of 1 then reach the grid but not the bar, until 5
// falls idle and ElectPriority hands the table down.
void TFeedItem::StoreQuote(TFeedSymbol& symbol) {
  // Reset before the early returns, so that a symbol without a table, or one that does not own it,
  // still counts as delivering.
  symbol.IdleCount = 0;
  TTableItem* table = symbol.Table;
  if (!table) return;  // TABLE=0 or an unknown table: the symbol is not stored
  TTableItem& t = *table;
  if (t.ActivePriority < symbol.Priority) t.ActivePriority = symbol.Priority;
  if (t.ActivePriority != symbol.Priority) return;  // a higher priority source owns the table
  IBarStore& store = registry_.Host().BarStore();
  if (symbol.EndOfDay) {
    if (UpdateFromBidAsk(t.Bar, symbol.State)) registry_.SendToOutputs(t);
    if (t.Bar.Minutes > 0) {
      platform::IniFile file(symbol.SymbolsFile);
      const long long last = file.readInteger(symbol.Name, "OL", 0);
      // OL in symbols.ini holds the minute key of the last daily bar, so the choice between a new
      // row and an update survives a restart. The same key again means an update, a different one
      // a new bar.
      t.Bar.NewBar = last != t.Bar.Minutes;
      file.writeInteger(symbol.Name, "OL", t.Bar.Minutes);
      store.StoreBar(t, false);
    }
    return;
  }
  // Stores the finished bar before UpdateFromBidAsk works on the same object. With the bar at
  // minute 100, a tick of minute 100 stores nothing, and the first one of minute 101 stores it. A
  // bar that fails to store is kept by the store for its next attempt, so the result is not needed
  // here.
  if (t.Bar.Minutes > 0 &&
      (t.Bar.Minutes < symbol.State->BidMinutes || t.Bar.Minutes < symbol.State->AskMinutes))
    store.StoreBar(t, false);
  if (UpdateFromBidAsk(t.Bar, symbol.State)) registry_.SendToOutputs(t);
}

void TFeedItem::RefreshQuoteGrid(TFeedSymbol& s) {
  IQuoteGrid* grid = registry_.Host().QuoteGrid();
  // Row 0 is the header, so a row below 1 means that the symbol has none in the grid.
  if (!grid || s.GridRow < 1) return;
  if (s.Stale != IQuoteGrid::kFresh) {
    s.Stale = IQuoteGrid::kFresh;
    grid->SetRowStale(s.GridRow, s.Stale);
  }
  const auto& locale = registry_.Host().Locale();
  const TBidAskQuote& q = *s.State;
  // The first price of a side does not flash, because there is no earlier one to compare with.
  // After 1.1028, a price of 1.1030 flashes upwards.
  auto flash = [&](int column, double now, double& shown) {
    if (shown > 0 && now != shown) grid->FlashCell(s.GridRow, column, now > shown ? 1 : -1);
    shown = now;
  };
  if (q.AskPrice > 0) {
    flash(3, q.AskPrice, s.ShownAsk);
    grid->SetCell(s.GridRow, 3, GridPriceText(q.AskPrice, s.Decimals, locale));
    grid->SetCellColour(s.GridRow, 3, q.AskColour);
    grid->SetCell(s.GridRow, 4, DateTimeText(TCommons::CombineDateTime(q.AskTime, q.AskDate), locale));
  }
  if (q.BidPrice > 0) {
    flash(5, q.BidPrice, s.ShownBid);
    grid->SetCell(s.GridRow, 5, GridPriceText(q.BidPrice, s.Decimals, locale));
    grid->SetCellColour(s.GridRow, 5, q.BidColour);
    grid->SetCell(s.GridRow, 6, DateTimeText(TCommons::CombineDateTime(q.BidTime, q.BidDate), locale));
  }
  if (q.AskPrice > 0 && q.BidPrice > 0)
    grid->SetCell(s.GridRow, 7,
                  std::to_string(static_cast<std::int64_t>(q.BidVolume) + q.AskVolume));
  // The change is measured from the bid, and from the ask only while there is no bid.
  const double last = q.BidPrice > 0 ? q.BidPrice : q.AskPrice;
  if (s.HasPreviousClose && last > 0 && s.PreviousClose != 0) {
    // To the instrument's decimals: 1.1030 - 1.1 is 0.0030, not 0.0030000000000001137.
    const double scale = std::pow(10.0, s.Decimals);
    const double change = std::round((last - s.PreviousClose) * scale) / scale;
    // Rounds to two decimals of a percent: 1.1030 after a close of 1.1000 is 27.27 hundredths,
    // rounded to 27 and shown as +0.27 %.
    const double percent = std::round((last - s.PreviousClose) / s.PreviousClose * 10000) / 100;
    grid->SetCell(s.GridRow, kChangeColumn,
                  (change > 0 ? "+" : "") + GridPriceText(change, s.Decimals, locale));
    grid->SetCell(s.GridRow, kChangePercentColumn,
                  (percent > 0 ? "+" : "") + GridPriceText(percent, 2, locale) + " %");
  }
  grid->SetCell(s.GridRow, kAgeColumn, "0 s");
}

void TFeedItem::MarkStale() {
  IQuoteGrid* grid = registry_.Host().QuoteGrid();
  if (!grid) return;
  for (auto& sym : Symbols) {
    TFeedSymbol& s = *sym;
    if (s.GridRow < 1) continue;
    // The age of the last tick, as the idle check counts it (a second per check).
    if (s.State->BidMinutes > 0 || s.State->AskMinutes > 0) {
      // Whole units, rounded down: 59 shows as 59 s, 60 as 1 min, 3599 as 59 min and 3600 as 1 h.
      const std::int32_t a = s.IdleCount;
      grid->SetCell(s.GridRow, kAgeColumn,
                    a < 60     ? std::to_string(a) + " s"
                    : a < 3600 ? std::to_string(a / 60) + " min"
                               : std::to_string(a / 3600) + " h");
    }
    // A lost connection outranks idleness. End-of-day symbols and those with MaxIdle 0 are not
    // marked idle, however long they are silent.
    const std::int32_t stale = !Connected ? IQuoteGrid::kDisconnected
                               : !s.EndOfDay && s.MaxIdle > 0 && s.IdleCount >= s.MaxIdle
                                   ? IQuoteGrid::kIdle
                                   : IQuoteGrid::kFresh;
    // The grid is told only of changes. RefreshQuoteGrid sets the row back to fresh with the next
    // tick that is applied.
    if (stale == s.Stale) continue;
    s.Stale = stale;
    grid->SetRowStale(s.GridRow, stale);
  }
}

void TFeedItem::CheckIdle() {
  if (!Advising) return;
  for (auto& sym : Symbols) {
    TFeedSymbol& s = *sym;
    if (s.EndOfDay) {
      if (IFeedAdapter* adapter = registry_.Adapter(ConnectionType))
        adapter->PollEndOfDay(*this, s);
      continue;
    }
    // Counted before the test, so with MaxIdle 60 the table is released at the sixtieth check
    // after the last stored or shown tick.
    ++s.IdleCount;
    if (s.Table && s.IdleCount >= s.MaxIdle && s.Table->ActivePriority == s.Priority)
      ElectPriority(*s.Table, s.Priority);
  }
  MarkStale();
}

void TFeedItem::ElectPriority(TTableItem& table, std::int32_t priority) {
  // Only a source that still delivers takes over; with none, the next source that ticks owns the
  // table, whatever its priority (0 and below included).
  std::int32_t best = TTableItem::kNoOwner;
  // Only lower priorities are candidates. If 5 falls idle while 3 and 1 deliver, 3 takes over.
  // Another source of priority 5 is not elected here, but its next tick claims the table in
  // StoreQuote.
  for (const TFeedSymbol* s : table.Sources)
    if (s->IdleCount < s->MaxIdle && s->Priority < priority) best = std::max(best, s->Priority);
  table.ActivePriority = best;
}

}  // namespace qavix
