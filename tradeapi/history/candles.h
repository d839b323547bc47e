// Candles of one instrument and interval (TCandles), built from the live prices and from the
// trading server's history replies, and their XML text.
//
// Intervals (value: period): 0 ticks, 1 5 10 15 30 minutes, 60 120 240 minutes as hours, 24 a day,
// 7 a week (from Monday 00:00), 31 a month (30 days back from the first day of the next month).
//
// History text, one line per entry, oldest first (bid values, or ask values when asked for):
//    <Candle starttime="2026-12-14 10:05:00.0" endtime="2026-12-14 10:10:00.0" open="1.2345"
//            min="1.234" max="1.235" last="1.2347" vol="12"/>
//    <Tick timestamp="2026-12-14 10:05:01.250" rate="1.2347"/>
// Times "YYYY-MM-DD HH:NN:SS.Z" (milliseconds without leading zeros), prices "#.####" with the
// locale's decimal separator.
//
// A server reply (history or open candles) holds one element per entry with the attributes
// highbid lowbid openbid closebid highask lowask openask closeask starttime endtime vol (candles;
// times "YYYY-MM-DD HH:NN:SS") or timestamp rate (ticks, the rate being the ask). Numbers may
// carry "." or "," as decimal separator.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "platform/locale/locale_settings.h"

namespace kestrix {

using TDateTime = double;

inline constexpr int kIntervals[] = {0, 1, 5, 10, 15, 30, 60, 120, 240, 24, 7, 31};
inline constexpr int kSlotCount = 12;
// The slot of an interval value, or -1 when it is none of the table's.
int IntervalSlot(int interval);
// The length of a period in days (0 for ticks).
double PeriodLength(int interval);
// The end of the period of `interval` that holds `t`.
TDateTime PeriodEnd(int interval, TDateTime t);

struct TCandle {
  float BidHigh = 0, BidLow = 0, BidOpen = 0, BidClose = 0;
  float AskHigh = 0, AskLow = 0, AskOpen = 0, AskClose = 0;
  TDateTime Start = 0, End = 0;
  std::int32_t Volume = 0;
};

struct TTick {
  TDateTime Time = 0;
  float Bid = 0, Ask = 0;
};

// "YYYY-MM-DD HH:NN:SS" as the server sends it; nullopt unless it is a real date and time.
std::optional<TDateTime> ParseServerTime(std::string_view text);
// A number with "." or "," as decimal separator; nullopt when the text is not one.
std::optional<double> ParseServerNumber(std::string_view text);
// A candle from a reply element; nullopt when an attribute is missing or unusable, or the
// candle ends before it starts or its low lies above its high.
std::optional<TCandle> CandleFromElement(const pugi::xml_node& e);

class TCandles {
 public:
  // Called (under no lock of the history) for every candle started or updated while subscribed:
  // interval, isNewCandle.
  using TCandleEvent = std::function<void(int interval, bool isNewCandle)>;
  // Asks the server for the last `count` entries; the reply document's text, or nullopt.
  using TFetch = std::function<std::optional<std::string>(int interval, int count)>;

  TCandles(int interval, std::int32_t capacity) : interval_(interval), capacity_(capacity) {}

  int Interval() const { return interval_; }
  bool Subscribed() const { return subscribed_; }
  void SetSubscribed(bool on) { subscribed_ = on; }
  std::int32_t Capacity() const;
  std::size_t Size() const;
  std::vector<TCandle> Candles() const;
  std::vector<TTick> Ticks() const;

  // Folds a price in. Returns whether a candle event is due (subscribed and a candle list):
  // *isNew tells a started candle from an updated one.
  bool Fold(TDateTime t, float bid, float ask, bool* isNew);
  void Clear();
  // Replaces the list by the one candle of an open-candles element.
  void SetOpenCandle(const TCandle& candle);
  // Loads a history reply (see the file comment). Entries out of order are sorted, a later
  // entry of the same start replaces an earlier one; a reply that is not XML or holds
  // an entry that does not read is refused and leaves the list as it was; a reply without
  // entries is an empty history. `spread` (ask - bid of
  // the instrument now) gives the bid of ticks. False with *error when refused.
  bool LoadReply(std::string_view xml, double spread, std::string* error);
  // The history text of the last `count` entries (0: all), the ask values when `ask`. When the
  // list holds fewer than `count`, `fetch` is asked first (when given). False with *error when
  // that fails.
  bool HistoryText(std::int32_t count, bool ask, const platform::TLocaleSettings& locale,
                   const TFetch& fetch, double spread, std::string* out, std::string* error);

 private:
  void Trim();

  const int interval_;
  std::int32_t capacity_;
  std::atomic<bool> subscribed_{false};  // set by the client, read by the poll thread
  mutable std::mutex lock_;
  // Oldest first; the oldest go from the front when the capacity is reached.
  std::deque<TCandle> candles_;
  std::deque<TTick> ticks_;
};

// Appends a time as "YYYY-MM-DD HH:NN:SS.Z" and a price as "#.####".
void AppendHistoryTime(std::string& out, TDateTime t);
void AppendHistoryPrice(std::string& out, double price, char decimalSeparator);

}  // namespace kestrix
