/*
 * Turns single ticks into the latest two-sided price of a symbol and folds that state into the
 * current one-minute bar of a table. A tick goes through Apply first, which sets both sides'
 * prices, times and minute keys; UpdateFromBidAsk then reads that shared state and changes the
 * bar. StartBar and Reset put a bar back to values from which the first price sets high and low.
 * The rest sets starting values for yearly and 52-week extremes and builds text lines for dumps.
 */
#include "quotes/records/quote_records.h"

#include <algorithm>
#include <cmath>

#include "app/commons.h"
#include "platform/locale/float_text.h"

namespace qavix {

std::int64_t UnixSecondsOf(TDateTime dt) { return TCommons::UnixSeconds(dt); }
std::int64_t MinuteKeyOf(TDateTime dt) { return TCommons::MinuteKey(dt); }
TDateTime DateTimeOfMinuteKey(std::int64_t minuteKey) {
  return TCommons::DateTimeFromMinuteKey(minuteKey);
}

namespace {
std::string DateTimeText(TDateTime dt, const platform::TLocaleSettings& locale) {
  return platform::FormatDateTime(locale.shortDateFormat + " " + locale.timeFormat, dt, locale);
}
}  // namespace

// In each case the colour is taken before the price is overwritten, because TrendColour compares
// the new price with the old one. An unknown kind returns before the dates are touched, so the
// state stays as it was.
bool TBidAskQuote::Apply(const TQuoteRecord& r) {
  switch (r.Kind) {
    case kAskTick:
      AskColour = TCommons::TrendColour(r.Price, AskPrice);
      AskPrice = r.Price;
      AskVolume = r.Volume;
      break;
    case kBidTick:
      BidColour = TCommons::TrendColour(r.Price, BidPrice);
      BidPrice = r.Price;
      BidVolume = r.Volume;
      break;
    case kMidTick:
      BidColour = TCommons::TrendColour(r.Price, BidPrice);
      BidPrice = r.Price;
      AskColour = TCommons::TrendColour(r.Price, AskPrice);
      AskPrice = r.Price;
      // The ask side takes the remainder, so the two parts add up to the tick's volume: 7 gives
      // bid 3 and ask 4.
      BidVolume = r.Volume / 2;  // C++ division rounds toward zero
      AskVolume = r.Volume - BidVolume;
      break;
    default:
      return false;
  }
  BidDate = AskDate = r.Date;
  BidTime = AskTime = r.Time;
  // A key of -1 means the sender worked none out; 0 is a valid key, the first minute of 1970.
  if (r.MinuteKey >= 0)
    BidMinutes = AskMinutes = r.MinuteKey;  // what ComputeMinutes gives for one date and time
  else
    ComputeMinutes();
  return true;
}

void TBidAskQuote::ComputeMinutes() {
  BidMinutes = TCommons::MinuteKey(TCommons::CombineDateTime(BidTime, BidDate));
  AskMinutes = AskTime == BidTime && AskDate == BidDate  // a mid tick sets both alike
                   ? BidMinutes
                   : TCommons::MinuteKey(TCommons::CombineDateTime(AskTime, AskDate));
}

void TQuote::Reset() {
  Open = 0;
  High = kInitialHigh;
  Low = kInitialLow;
  Close = 0;
  Volume = LastVolume = 0;
  Minutes = 0;
  LastTick = 0;
  NewBar = false;
  Source = std::make_shared<TBidAskQuote>();
}

// Open 0 marks the bar as not opened yet, which UpdateFromBidAsk tests. High can start at 0
// because only mids above 0 are folded in. Unlike Reset, this keeps Source and Minutes.
void TQuote::StartBar() {
  Open = 0;
  High = 0;
  Low = kInitialLow;
  Close = 0;
  Volume = LastVolume = 0;
  NewBar = true;
}

std::vector<std::string> TQuote::DumpLines(const platform::TLocaleSettings& locale) const {
  return {"-------------- Quote --------------",
          "Open\t" + platform::FloatToStr(Open, locale),
          "High\t" + platform::FloatToStr(High, locale),
          "Low\t" + platform::FloatToStr(Low, locale),
          "Close\t" + platform::FloatToStr(Close, locale),
          "DateTime\t" + DateTimeText(TCommons::DateTimeFromMinuteKey(Minutes), locale)};
}

// Works on the shared state itself, so a side filled in here stays filled for later calls. When no
// price is usable the bar may already have been restarted, but its minute key has not moved, so
// the next call starts it again.
bool UpdateFromBidAsk(TQuote& bar, const std::shared_ptr<TBidAskQuote>& state) {
  TBidAskQuote& s = *state;
  // A smaller ask minute key than the bar's (a late tick) never starts a new bar.
  if (bar.Minutes < s.AskMinutes) bar.StartBar();
  // With one side known, the other takes its price, so the mid equals that price instead of half
  // of it.
  if (s.AskPrice == 0) s.AskPrice = s.BidPrice;
  if (s.BidPrice == 0) s.BidPrice = s.AskPrice;
  // Written as negated comparisons so that NaN is refused as well as zero and negative prices.
  if (!(s.AskPrice > 0) || !(s.BidPrice > 0)) return false;
  const double mid = (s.BidPrice + s.AskPrice) / 2;
  if (bar.Open == 0) bar.Open = mid;
  bar.High = std::max(bar.High, mid);
  bar.Low = std::min(bar.Low, mid);
  bar.Close = mid;
  // Widened before adding, since two large 32-bit volumes could overflow; SaturatingAdd then holds
  // the bar's total at the 32-bit bounds.
  const std::int64_t ticks = static_cast<std::int64_t>(s.BidVolume) + s.AskVolume;
  bar.LastVolume = SaturatingAdd(s.BidVolume, s.AskVolume);
  bar.Volume = SaturatingAdd(bar.Volume, ticks);
  // The bar's key only grows: a late tick of an earlier minute is folded in without moving it back.
  bar.Minutes = static_cast<std::int32_t>(std::max<std::int64_t>(bar.Minutes, s.AskMinutes));
  bar.LastTick = TCommons::CombineDateTime(s.AskTime, s.AskDate);
  if (bar.Source != state) bar.Source = state;  // mostly the same: no reference counting
  return true;
}

// The extremes start at 0 and kInitialLow so that the first ordinary bar replaces them. Their
// dates start at now, not 0, so UpdateStatistics does not take them for values older than a year.
TQuoteStatistics::TQuoteStatistics(const std::string& symbol, TDateTime now)
    : ActYear(platform::DecodeDate(now).year), Symbol(symbol) {
  const std::int64_t nowSeconds = TCommons::UnixSeconds(now);
  Limit52Weeks = TCommons::UnixSeconds(platform::IncMonth(now, -12));
  High52Weeks = {0, nowSeconds};
  Low52Weeks = {kInitialLow, nowSeconds};
  YearHigh = {0, nowSeconds};
  YearLow = {kInitialLow, nowSeconds};
}

std::vector<std::string> TWebQuote::DumpLines(const platform::TLocaleSettings& locale) const {
  return {"-------------- WebQuote " + Name + " --------------",
          "AskPrice\t" + platform::FloatToStr(AskPrice, locale),
          "AskVol\t\t" + std::to_string(AskVolume),
          "AskDateTime\t" + DateTimeText(AskDateTime, locale),
          "BidPrice\t" + platform::FloatToStr(BidPrice, locale),
          "BidVol\t\t" + std::to_string(BidVolume),
          "BidDateTime\t" + DateTimeText(BidDateTime, locale)};
}

}  // namespace qavix
