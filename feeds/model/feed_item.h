// TFeedItem: one quote source (a feed code) with its settings, its symbols and the tick path;
// TFeedSymbol: one symbol of a feed, mapped to the table it feeds.
//
// feeds/<code>/GUI.ini (below the Qavix home):
//   [DEFAULT] CT=<connection type> SYMB=<letters> SYMBDELIMITER=<char or empty>
//             MAXAHEAD=<seconds a tick may be dated ahead of the corrected clock; default 300>
//   [LOGIN]   U=<user> P=<password, protected: qvxenc1:...; a plain value is accepted and then
//             stored protected> S=<server key> H=<host> PT=<port> I=<client number>
//   [SERVER]  <key>=<address>
// feeds/<code>/symbols.ini, one section per symbol:
//   [<name>] <letters of SYMB>=<parts of the feed-side symbol> TABLE=<table, 0 = not stored>
//            PRIORITY=<int> MAXIDLE=<seconds> O=<time of the daily bar, end-of-day feeds>
//            OL=<minute key of the last stored daily bar, written by the program>
//
// A tick list is six texts: feed-side symbol; A ask, B bid, M mid or - (ignored); price in the
// locale's float format; volume (integer); date (locale short date); time (locale time).
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "feeds/model/tick_stamp.h"
#include "quotes/records/quote_records.h"

namespace qavix {

class TFeedRegistry;
class TTableItem;

// The feed-side symbol of a symbol section: the parts named by the SYMB letters, joined with the
// first character of the delimiter, or without one (blanks removed) when it is empty.
std::string ComposeFeedSymbol(std::string_view letters, std::string_view delimiter,
                              const std::function<std::string(char letter)>& part);

// How many decimals a price text shows ("1.1030" 4, "12" 0), with either separator.
int PriceDecimals(std::string_view text);
// A price as the grid shows it: at least `decimals` decimals ("1.103" with 4 is "1.1030").
std::string GridPriceText(double price, int decimals, const platform::TLocaleSettings& locale);

class TFeedSymbol {
 public:
  std::string SymbolsFile;
  std::string Name;
  std::string SymbolKeys;
  std::string SymbolDelimiter;
  std::string FeedSymbol;
  std::string TableName;
  int GridRow = -1;
  std::int32_t IdleCount = 0;
  std::int32_t MaxIdle = 0;
  std::int32_t Priority = 0;
  // The most decimals a price of this symbol came with: the grid shows every price with as many.
  std::int32_t Decimals = 0;
  // What the grid shows of the quote's freshness (IQuoteGrid::TStale).
  std::int32_t Stale = 0;
  double ShownAsk = 0, ShownBid = 0;  // the prices the grid shows, to flash a change
  // The table's close before today, for the grid's change (read when the grid is built).
  double PreviousClose = 0;
  bool HasPreviousClose = false;
  std::shared_ptr<TBidAskQuote> State = std::make_shared<TBidAskQuote>();
  TTableItem* Table = nullptr;
  bool EndOfDay = false;
  TDateTime DailyBarTime = 0;
};

class TFeedItem {
 public:
  enum class TickResult { kAccepted, kIgnored, kRejected };

  TFeedItem(TFeedRegistry& registry, std::string code, bool endOfDay, int index);
  TFeedItem(const TFeedItem&) = delete;
  TFeedItem& operator=(const TFeedItem&) = delete;

  // Reads GUI.ini (login, connection type, server, symbol keys). The password is kept protected
  // at rest: a plain one is accepted and written back protected.
  void LoadSettings();
  TFeedRegistry& Registry() { return registry_; }
  // Creates the symbols anew from symbols.ini and attaches them to their tables.
  void SetupSymbols();
  void Connect();
  // Disconnects, hands the tables this feed owns to the sources that still deliver, and stores
  // the current bars of the tables this feed updates.
  void Disconnect();
  void StartAdvise();
  // Stops the delivery; the tables this feed owns go to the sources that still deliver.
  void StopAdvise();

  // The one entry of the adapters. A tick whose symbol is unknown, whose texts do not convert or
  // that is dated more than MaxAheadSeconds ahead of the corrected clock is rejected (LastError
  // says why) and changes nothing.
  TickResult ReceiveQuote(std::span<const std::string_view> tickList);
  TickResult ReceiveQuote(std::span<const std::string> tickList);
  // The numbers and the date and time of a tick list, converted ahead (a replay converts them on
  // its reading thread); ReceiveQuote(tickList, values) does the rest as above.
  // Also the decimals of the price text, and the position SymbolMap holds for the symbol when
  // the caller looked it up ahead (a replay keeps them per symbol text; -1: not in SymbolMap).
  struct TTickValues {
    std::optional<double> price;
    std::optional<long long> volume;
    TTickStamp::Parts when;
    int priceDecimals = 0;
    static constexpr int kLookUp = INT_MIN;
    int symbolPosition = kLookUp;  // kLookUp: ReceiveQuote looks the symbol up
    void Convert(std::span<const std::string_view> tickList, TTickStamp& stamp,
                 const platform::TLocaleSettings& locale);
  };
  TickResult ReceiveQuote(std::span<const std::string_view> tickList, const TTickValues& values);
  // What ReceiveQuote does with a tick that passed all its checks, `tick.SymbolIndex` a position
  // in Symbols; for a caller that checked the tick list itself (a replay's usual ticks).
  void AcceptQuote(const TQuoteRecord& tick, int priceDecimals);
  const std::string& LastError() const { return lastError_; }
  // What SymbolMap holds for a feed-side symbol of this feed; -1 when it holds nothing.
  int SymbolPosition(std::string_view symbol) const;
  // The latest stamp ReceiveQuote accepts while the corrected clock shows `now`.
  TDateTime LatestAccepted(TDateTime now) const {
    if (MaxAheadSeconds != aheadSeconds_)  // the division once per setting, not per tick
      aheadSeconds_ = MaxAheadSeconds, aheadDays_ = MaxAheadSeconds / platform::kSecondsPerDay;
    return EndOfDay ? std::floor(now) + 1 + aheadDays_ : now + aheadDays_;
  }

  void ApplyQuoteRecord(const TQuoteRecord& record);
  void StoreQuote(TFeedSymbol& symbol);
  void RefreshQuoteGrid(TFeedSymbol& symbol);
  void CheckIdle();
  // Marks the grid rows whose quotes are stale: the feed lost its connection, or a symbol is idle
  // past its maximum idle time. Only changes reach the grid.
  void MarkStale();
  // The grid's columns after the volume: change and change in % against the previous day's
  // close, and the age of the last tick.
  static constexpr int kChangeColumn = 8, kChangePercentColumn = 9, kAgeColumn = 10;
  void ElectPriority(TTableItem& table, std::int32_t priority);

  std::string Code;
  bool EndOfDay;
  int Index;
  int TimerIndex;
  std::string GUIFile;
  std::string SymbolsFile;
  std::int32_t ConnectionType = 0;
  std::string User;
  std::string Password;
  std::string ServerKey;
  std::string Server;
  std::string Host;
  std::string Port;
  std::int32_t ClientNumber = 0;
  std::string SymbolKeys;
  std::string SymbolDelimiter;
  static constexpr std::int32_t kDefaultMaxAhead = 300;
  std::int32_t MaxAheadSeconds = kDefaultMaxAhead;  // later ticks are rejected
  bool StampOnReceipt = false;
  std::vector<std::unique_ptr<TFeedSymbol>> Symbols;
  // "<code>_<feed-side symbol>" as its two parts: every tick looks its symbol up by them,
  // without building the key.
  struct TSymbolKey {
    std::string_view code, symbol;
  };
  // FNV-1a over the bytes of the key, the same for a text and for its two parts. Not noexcept,
  // so that the map keeps each key's hash beside it and walks a bucket without hashing again.
  struct TTextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const;
    std::size_t operator()(const TSymbolKey& key) const noexcept;
  };
  struct TTextEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
    bool operator()(const TSymbolKey& a, std::string_view b) const noexcept { return (*this)(b, a); }
    bool operator()(std::string_view a, const TSymbolKey& b) const noexcept;
  };
  std::unordered_map<std::string, int, TTextHash, TTextEqual> SymbolMap;  // code_feedsymbol -> position
  bool Connected = false;
  bool Advising = false;

 private:
  TickResult Reject(std::string text);
  void ReleaseTables();
  void ReadPassword();

  TFeedRegistry& registry_;
  TQuoteRecord record_;  // reused by every tick
  TTickStamp stamp_;     // ticks of one second repeat their date and time texts
  TTickValues values_;   // of the tick lists converted here
  std::string lastError_;
  mutable std::int32_t aheadSeconds_ = 0;  // MaxAheadSeconds as aheadDays_ holds it in days
  mutable TDateTime aheadDays_ = 0;
};

}  // namespace qavix
