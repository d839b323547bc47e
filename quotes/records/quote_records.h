// The quote classes: a tick on its way into a feed (TQuoteRecord), the latest bid and ask of a feed
// symbol (TBidAskQuote), the current one-minute bar of a table (TQuote), an output's bar
// (TCompressedQuote), a bar being imported (THistQuote), yearly and 52-week extremes
// (TSimpleQuote, TQuoteStatistics), one scraped web page (TWebQuote) and a spread (TSpread).
// Date-times are days since 1899-12-30 (time of day as fraction), all local; a minute key is
// trunc(Unix seconds / 60) of a local date-time. Quote objects are created once and live as long
// as their owners (feed symbols, table items, outputs).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/locale/date_time.h"
#include "platform/locale/locale_settings.h"
#include "platform/loop/event_loop.h"

namespace qavix {

using platform::TDateTime;

// The colour of mid values from the DDE feed (trend colours: TCommons::TrendColour).
constexpr std::int32_t kColourDdeMid = 15780518;

// Short names of the common date conversions (TCommons), as the quote database code uses them.
std::int64_t UnixSecondsOf(TDateTime dt);
std::int64_t MinuteKeyOf(TDateTime dt);
TDateTime DateTimeOfMinuteKey(std::int64_t minuteKey);

// Bounds of what comes in from outside (ticks, imports): a price must be finite and within
// kMaxPrice either way (its text must also fit the 16 characters of a price column); a date-time
// must lie from 01.01.1970 (minute key 0) to before 01.01.2200, which the 32-bit minute key of a
// bar and the event clock (64-bit nanoseconds, good to 2262) can both hold.
constexpr double kMaxPrice = 1e12;
constexpr TDateTime kFirstDateTime = 25569;   // 01.01.1970
constexpr TDateTime kEndDateTime = 109575;    // 01.01.2200, not included
inline bool IsSanePrice(double price) { return price >= -kMaxPrice && price <= kMaxPrice; }
inline bool IsSaneDateTime(TDateTime dt) { return dt >= kFirstDateTime && dt < kEndDateTime; }

// a + b held at the bounds of 32 bits instead of overflowing (volume sums).
inline std::int32_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  const std::int64_t sum = a + b;
  return static_cast<std::int32_t>(sum < INT32_MIN ? INT32_MIN : sum > INT32_MAX ? INT32_MAX : sum);
}

// What a tick carries.
enum TQuoteKind : std::uint8_t { kAskTick = 13, kBidTick = 14, kMidTick = 15 };

struct TQuoteRecord {
  std::int32_t SymbolIndex = 0;  // position of the symbol in its feed item's symbol array
  std::string_view Symbol;       // feed-side name, valid while the tick is applied
  std::uint8_t Kind = 0;         // TQuoteKind
  TDateTime Date = 0;            // only the date part counts
  TDateTime Time = 0;            // only the time part counts
  double Price = 0;
  std::int32_t Volume = 0;
  // The minute key of the tick's date and time when the sender worked it out ahead (a tick path
  // converts each distinct date and time once), else -1.
  std::int64_t MinuteKey = -1;
};

// The latest two-sided state of one feed symbol.
struct TBidAskQuote {
  double BidPrice = 0;
  std::int32_t BidColour = 0;
  std::int32_t BidVolume = 0;
  TDateTime BidDate = 0;
  TDateTime BidTime = 0;
  std::int64_t BidMinutes = 0;
  double AskPrice = 0;
  std::int32_t AskColour = 0;
  std::int32_t AskVolume = 0;
  TDateTime AskDate = 0;
  TDateTime AskTime = 0;
  std::int64_t AskMinutes = 0;

  // Applies one tick: ask, bid, or mid (both sides from one price, the volume split between them);
  // for every kind both sides take the tick's date and time. False for an unknown kind (ignored).
  bool Apply(const TQuoteRecord& record);
  void ComputeMinutes();
  // True once the current minute (of the time service) has reached the ask's minute.
  bool IsDue(std::int64_t currentMinuteKey) const { return currentMinuteKey >= AskMinutes; }
};

// The current one-minute bar of a storage table.
struct TQuote {
  static constexpr double kInitialHigh = -9999999.0;
  static constexpr double kInitialLow = 9999999.0;

  double Open = 0;
  double High = kInitialHigh;
  double Low = kInitialLow;
  double Close = 0;
  std::int32_t Volume = 0;
  std::int32_t LastVolume = 0;
  std::int32_t Minutes = 0;  // minute key of the bar
  TDateTime LastTick = 0;
  bool NewBar = false;  // storing inserts a row (true) or updates the existing one (false)
  std::shared_ptr<TBidAskQuote> Source = std::make_shared<TBidAskQuote>();

  void Reset();
  // A new minute begins: prices and volumes start again, the minute key and last tick stay.
  void StartBar();
  // Console dump: a title line, open, high, low, close, and the bar's date-time.
  std::vector<std::string> DumpLines(const platform::TLocaleSettings& locale) const;
};

// Folds the symbol's latest state into the bar; false when there is no usable price yet.
bool UpdateFromBidAsk(TQuote& bar, const std::shared_ptr<TBidAskQuote>& state);

// One price with its date (Unix seconds).
struct TSimpleQuote {
  double Price = 0;
  std::int64_t Date = 0;  // Unix seconds
};

// One bar being imported.
struct THistQuote {
  std::string TableName;
  std::int32_t Minutes = 0;
  double Open = 0, High = 0, Low = 0, Close = 0;
  std::int32_t Volume = 0;
};

// Yearly and 52-week extremes of one table, as created at load time `now` (a local date-time).
struct TQuoteStatistics {
  static constexpr double kInitialLow = 1000000.0;

  TQuoteStatistics(const std::string& symbol, TDateTime now);
  std::int32_t ActYear = 0;
  std::string Symbol;
  std::int64_t Limit52Weeks = 0;  // Unix seconds of now minus one year
  TSimpleQuote High52Weeks, Low52Weeks, YearHigh, YearLow;
};

// A bar of an output's period, built from one-minute bars.
struct TCompressedQuote {
  static constexpr double kCreatedHigh = -999999.0;
  static constexpr double kCreatedLow = 999999.0;
  static constexpr double kPeriodHigh = -999999.0;
  static constexpr double kPeriodLow = 9999999.0;  // differs from kCreatedLow on purpose

  std::string Symbol;
  std::int32_t TableIndex = -1;
  std::int32_t Compression = 0;  // minutes
  const TQuote* Source = nullptr;
  std::int32_t PeriodStart = 0;
  std::int32_t PeriodEnd = 0;
  std::int32_t LastSourceMinutes = 0;
  TDateTime LastTick = 0;
  bool NewPeriod = false;
  bool HistoryMode = false;
  double Open = 0;
  double High = kCreatedHigh;
  double Low = kCreatedLow;
  double Close = 0;
  std::int32_t Volume = 0;
  std::string TargetFolder;          // set by the MT4 writer
  std::int32_t RolledPeriodEnd = 0;  // the latest period end written to the MT4 history
};

// The state of one web page scraped for quotes.
struct TWebQuote {
  std::string PageText;
  std::string PreviousPageText;
  double AskPrice = 0;
  double BidPrice = 0;
  std::int32_t AskVolume = 0;
  std::int32_t BidVolume = 0;
  TDateTime AskDateTime = 0;
  TDateTime BidDateTime = 0;
  std::vector<std::string> TickList;
  std::string Name;
  std::string SymbolKey;
  std::int32_t FeedIndex = 0;
  platform::EventLoop::TimerId Timer = 0;
  std::string Address;
  std::map<std::string, std::string> RealTimeRules;  // A_D, A_DF, A_T ... B_VF
  bool EndOfDay = false;
  std::map<std::string, std::string> EndOfDayRules;  // ACT, O, H, L, C, V, VU, VF

  // Console dump: a title line with the name, then ask price, volume, date-time and the same of
  // the bid.
  std::vector<std::string> DumpLines(const platform::TLocaleSettings& locale) const;
};

// One spread between two tables; its computation belongs to the spread module.
struct TSpread {
  std::string Name;        // the spread table
  std::string FT;          // first table
  std::string ST;          // second table
  std::int32_t START = 0;  // start minute key
  long double RATIO = 1;
  TQuote Bar;
  std::int32_t TableItemIndex = -1;
};

}  // namespace qavix
