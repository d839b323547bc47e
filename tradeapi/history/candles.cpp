// Candles of one instrument and interval (see candles.h).
#include "tradeapi/history/candles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/locale/date_time.h"

namespace kestrix {

namespace {

// Keeps the price history of one instrument and interval, as ticks for interval 0 and as candles
// otherwise, and writes it out as XML text. Live prices enter through Fold, which extends the last
// candle or starts the next one with PeriodEnd and PeriodLength. Server replies enter through
// LoadReply, which parses and sorts them into local lists before it takes the lock and replaces
// the stored list. HistoryText joins the two: it fetches and loads a reply when too few entries
// are held, then formats the newest ones. lock_ guards the lists and the capacity and is not
// recursive, so no method may call a locking one while holding it.
constexpr long long kMsPerMinute = 60'000;
constexpr long long kMsPerHour = 60 * kMsPerMinute;

// Times are days as a double, and a time such as 10:05 has no exact binary fraction. Rounding to
// whole milliseconds keeps it from landing just below a period boundary.
long long ToMs(TDateTime t) { return std::llround(t * platform::kMsPerDay); }
TDateTime FromMs(long long ms) { return static_cast<double>(ms) / platform::kMsPerDay; }

// Returns -1 for text that is too short or holds a non-digit; a successful read is never negative,
// so callers test for less than 0.
int ReadDigits(std::string_view text, std::size_t from, std::size_t count) {
  if (text.size() < from + count) return -1;
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

template <class T>
void Widen(T& low, T& high, T value) {
  low = std::min(low, value);
  high = std::max(high, value);
}

}  // namespace

int IntervalSlot(int interval) {
  for (int i = 0; i < kSlotCount; ++i)
    if (kIntervals[i] == interval) return i;
  return -1;
}

// The value is a code, not always a number of minutes: 30 is half an hour (30 / 1440 of a day),
// while 24, 7 and 31 stand for 1, 7 and 30 days.
double PeriodLength(int interval) {
  switch (interval) {
    case 1: case 5: case 10: case 15: case 30: case 60: case 120: case 240:
      return interval / 1440.0;
    case 24: return 1;
    case 7: return 7;
    case 31: return 30;
  }
  return 0;
}

TDateTime PeriodEnd(int interval, TDateTime t) {
  const long long ms = ToMs(t);
  // The double modulo rounds down for times before day zero too: -1 ms gives the start of the day
  // before, not day zero.
  const long long day = ms - ((ms % platform::kMsPerDay) + platform::kMsPerDay) % platform::kMsPerDay;
  switch (interval) {
    case 1: case 5: case 10: case 15: case 30: {
      const long long hour = ms - ms % kMsPerHour;
      const long long minute = (ms - hour) / kMsPerMinute;
      // A time on a boundary belongs to the period that starts there. For interval 5, 10:07 gives
      // 7 - 2 + 5 = 10, so 10:10, and 10:05 gives 10:10 too. A result of 60 minutes simply runs
      // into the next hour.
      return FromMs(hour + (minute - minute % interval + interval) * kMsPerMinute);
    }
    case 60: case 120: case 240: {
      const long long step = interval / 60;
      const long long hour = (ms - day) / kMsPerHour;
      // Hour periods count from midnight: for 240, 13:20 gives 13 - 1 + 4 = 16:00, and 22:00 gives
      // hour 24, the next midnight.
      return FromMs(day + (hour - hour % step + step) * kMsPerHour);
    }
    case 24: return FromMs(day + platform::kMsPerDay);
    case 7: {
      const TDateTime date = FromMs(day);
      const int sinceMonday = (platform::DayOfWeek(date) + 5) % 7;
      return date - sinceMonday + 7;
    }
    case 31: {
      const auto d = platform::DecodeDate(FromMs(day));
      return d.month == 12 ? platform::EncodeDate(d.year + 1, 1, 1)
                           : platform::EncodeDate(d.year, d.month + 1, 1);
    }
  }
  // Ticks and unknown intervals have no period, so the time comes back unchanged.
  return t;
}

std::optional<TDateTime> ParseServerTime(std::string_view text) {
  const int year = ReadDigits(text, 0, 4), month = ReadDigits(text, 5, 2),
            day = ReadDigits(text, 8, 2), hour = ReadDigits(text, 11, 2),
            minute = ReadDigits(text, 14, 2), second = ReadDigits(text, 17, 2);
  // Digits are read at fixed positions; the characters between them are not compared. Ranges such
  // as month 13 are left to the TryEncode calls.
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
  const auto date = platform::TryEncodeDate(year, month, day);
  const auto time = platform::TryEncodeTime(hour, minute, second, 0);
  if (!date || !time) return std::nullopt;
  return *date + *time;
}

std::optional<double> ParseServerNumber(std::string_view text) {
  std::string s(text);
  std::replace(s.begin(), s.end(), ',', '.');
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole text must be used up: "1,234.5" becomes "1.234.5", reading stops at the second point
  // and the text is refused. from_chars also accepts "inf" and "nan", hence the isfinite test.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<TCandle> CandleFromElement(const pugi::xml_node& e) {
  // A missing attribute reads as empty text, which ParseServerNumber refuses, so missing and
  // unreadable attributes are handled alike.
  auto number = [&](const char* name) { return ParseServerNumber(e.attribute(name).value()); };
  const auto hb = number("highbid"), lb = number("lowbid"), ob = number("openbid"),
             cb = number("closebid"), ha = number("highask"), la = number("lowask"),
             oa = number("openask"), ca = number("closeask"), vol = number("vol");
  const auto start = ParseServerTime(e.attribute("starttime").value());
  const auto end = ParseServerTime(e.attribute("endtime").value());
  if (!hb || !lb || !ob || !cb || !ha || !la || !oa || !ca || !vol || !start || !end) return std::nullopt;
  // The volume bounds also keep the later cast to 32 bits defined; a fractional volume is cut off
  // there.
  if (*end < *start || *lb > *hb || *la > *ha || *vol < 0 || *vol > INT32_MAX) return std::nullopt;
  TCandle c;
  c.BidHigh = static_cast<float>(*hb);
  c.BidLow = static_cast<float>(*lb);
  c.BidOpen = static_cast<float>(*ob);
  c.BidClose = static_cast<float>(*cb);
  c.AskHigh = static_cast<float>(*ha);
  c.AskLow = static_cast<float>(*la);
  c.AskOpen = static_cast<float>(*oa);
  c.AskClose = static_cast<float>(*ca);
  c.Start = *start;
  c.End = *end;
  c.Volume = static_cast<std::int32_t>(*vol);
  return c;
}

std::int32_t TCandles::Capacity() const {
  std::lock_guard g(lock_);
  return capacity_;
}

std::size_t TCandles::Size() const {
  std::lock_guard g(lock_);
  return interval_ == 0 ? ticks_.size() : candles_.size();
}

std::vector<TCandle> TCandles::Candles() const {
  std::lock_guard g(lock_);
  return {candles_.begin(), candles_.end()};
}

std::vector<TTick> TCandles::Ticks() const {
  std::lock_guard g(lock_);
  return {ticks_.begin(), ticks_.end()};
}

// The caller must hold lock_. A capacity of 0 or less means no limit, and it has to be tested
// before the cast, which would turn a negative value into a huge one.
void TCandles::Trim() {
  if (capacity_ <= 0) return;
  const auto cap = static_cast<std::size_t>(capacity_);
  while (ticks_.size() > cap) ticks_.pop_front();
  while (candles_.size() > cap) candles_.pop_front();
}

bool TCandles::Fold(TDateTime t, float bid, float ask, bool* isNew) {
  std::lock_guard g(lock_);
  // Ticks raise no candle event, and *isNew stays unset here, as it does for an empty candle list.
  // Callers may read it only after a true result.
  if (interval_ == 0) {
    ticks_.push_back({t, bid, ask});
    Trim();
    return false;
  }
  // A candle list needs a first candle from LoadReply or SetOpenCandle; until then live prices are
  // dropped.
  if (candles_.empty()) return false;
  TCandle& last = candles_.back();
  // A price stamped exactly at End still counts to the last candle. Periods without a price get no
  // candle, since the new one is placed by the time of the price.
  if (t > last.End) {
    TCandle c;
    c.End = PeriodEnd(interval_, t);
    // Start is counted back from End, so a month candle ending 2027-01-01 starts 30 days earlier,
    // on 2026-12-02.
    c.Start = c.End - PeriodLength(interval_);
    c.BidHigh = c.BidLow = c.BidOpen = c.BidClose = bid;
    c.AskHigh = c.AskLow = c.AskOpen = c.AskClose = ask;
    c.Volume = 1;
    candles_.push_back(c);
    Trim();
    *isNew = true;
  } else {
    ++last.Volume;
    last.BidClose = bid;
    last.AskClose = ask;
    Widen(last.BidLow, last.BidHigh, bid);
    Widen(last.AskLow, last.AskHigh, ask);
    *isNew = false;
  }
  // Only reports that an event is due; the caller raises it after lock_ is released.
  return subscribed_;
}

void TCandles::Clear() {
  std::lock_guard g(lock_);
  candles_.clear();
  ticks_.clear();
}

void TCandles::SetOpenCandle(const TCandle& candle) {
  std::lock_guard g(lock_);
  // Leaves exactly one candle, which the following Fold calls then extend.
  candles_.assign(1, candle);
}

bool TCandles::LoadReply(std::string_view xml, double spread, std::string* error) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size())) return *error = "the reply is not XML", false;
  const pugi::xml_node root = doc.document_element();
  std::vector<TCandle> candles;
  std::vector<TTick> ticks;
  for (pugi::xml_node e : root.children()) {
    if (e.type() != pugi::node_element) continue;
    if (interval_ == 0) {
      const auto time = ParseServerTime(e.attribute("timestamp").value());
      const auto rate = ParseServerNumber(e.attribute("rate").value());
      if (!time || !rate) return *error = "a tick of the reply does not read", false;
      // The server's rate is the ask: 1.2347 with a spread of 0.0002 gives a bid of 1.2345.
      ticks.push_back({*time, static_cast<float>(*rate - spread), static_cast<float>(*rate)});
    } else {
      const auto c = CandleFromElement(e);
      if (!c) return *error = "a candle of the reply does not read", false;
      candles.push_back(*c);
    }
  }
  // Oldest first; of two entries of one start the later in the reply stays.
  auto byStart = [](const TCandle& a, const TCandle& b) { return a.Start < b.Start; };
  // The sort must be stable: entries of equal start keep the reply's order, so erasing the earlier
  // neighbour below keeps the later one. After an erase the index stays, because the next entry
  // has moved into its place.
  std::stable_sort(candles.begin(), candles.end(), byStart);
  for (std::size_t i = 1; i < candles.size();) {
    if (candles[i].Start == candles[i - 1].Start) candles.erase(candles.begin() + (i - 1));
    else ++i;
  }
  // Ticks of the same time all stay, in the order of the reply.
  std::stable_sort(ticks.begin(), ticks.end(), [](const TTick& a, const TTick& b) { return a.Time < b.Time; });

  std::lock_guard g(lock_);
  if (interval_ == 0) {
    ticks_.assign(ticks.begin(), ticks.end());
  } else {
    // The live candle, when it is newer than the reply's last, stays the last one.
    const std::optional<TCandle> kept = candles_.empty() ? std::nullopt : std::optional(candles_.back());
    candles_.assign(candles.begin(), candles.end());
    // If the reply ends at 10:10 and the live candle at 10:15, the live one is appended. With
    // equal ends the reply's version replaces it, and an empty reply still leaves the live candle.
    if (kept && (candles_.empty() || candles_.back().End < kept->End)) candles_.push_back(*kept);
  }
  // Trimming comes after the live candle is back, so the oldest entries go and not that one.
  Trim();
  return true;
}

void AppendHistoryTime(std::string& out, TDateTime t) {
  const auto d = platform::DecodeDate(t);
  const auto h = platform::DecodeTime(t);
  char text[40];
  const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%d", d.year, d.month,
                              d.day, h.hour, h.minute, h.second, h.ms);
  out.append(text, static_cast<std::size_t>(n));
}

void AppendHistoryPrice(std::string& out, double price, char decimalSeparator) {
  // "#.####": at most four decimals, no trailing zeros, no zero before the separator.
  const long long scaled = std::llround(std::fabs(price) * 10000);
  // A price that rounds to zero, such as 0.00004, writes nothing; leaving before the sign also
  // avoids a lone "-".
  if (scaled == 0) return;
  if (price < 0) out += '-';
  const long long whole = scaled / 10000;
  long long fraction = scaled % 10000;
  if (whole > 0) out += std::to_string(whole);
  // A whole price ends without a separator. The loop below relies on this exit too, as it would
  // never end for a fraction of 0.
  if (fraction == 0) return;
  int digits = 4;
  while (fraction % 10 == 0) fraction /= 10, --digits;
  char text[8];
  // The width restores leading zeros: 0.05 is scaled to 500, stripped to 5 with two digits left,
  // and written as ".05".
  std::snprintf(text, sizeof text, "%0*lld", digits, fraction);
  out += decimalSeparator;
  out += text;
}

bool TCandles::HistoryText(std::int32_t count, bool ask, const platform::TLocaleSettings& locale,
                           const TFetch& fetch, double spread, std::string* out, std::string* error) {
  // For an empty list the count stays 0, so nothing is fetched and the call succeeds without
  // output.
  if (count == 0) count = static_cast<std::int32_t>(Size());
  if (Size() < static_cast<std::size_t>(count) && fetch) {
    {
      std::lock_guard g(lock_);
      // Set before the reply is loaded, because LoadReply trims to the capacity. The new value
      // also stays for later live prices. The lock ends with this block since fetch may take long
      // and LoadReply locks for itself.
      capacity_ = count;
    }
    const std::optional<std::string> reply = fetch(interval_, count);
    std::string why;
    // The reason from LoadReply is not passed on; a failed fetch and a refused reply give the same
    // text, and *out is still untouched.
    if (!reply || !LoadReply(*reply, spread, &why)) return *error = "Internal: Just got items not found.", false;
  }
  const char sep = locale.decimalSeparator;
  std::lock_guard g(lock_);
  if (interval_ == 0) {
    // Skips the older entries: 10 held and 3 wanted start at index 7. When even the fetch brought
    // fewer than count, all are written.
    const std::size_t from = ticks_.size() > static_cast<std::size_t>(count) ? ticks_.size() - count : 0;
    for (std::size_t i = from; i < ticks_.size(); ++i) {
      out->append(" <Tick timestamp=\"");
      AppendHistoryTime(*out, ticks_[i].Time);
      out->append("\" rate=\"");
      AppendHistoryPrice(*out, ask ? ticks_[i].Ask : ticks_[i].Bid, sep);
      out->append("\"/>\r\n");
    }
    return true;
  }
  const std::size_t from = candles_.size() > static_cast<std::size_t>(count) ? candles_.size() - count : 0;
  for (std::size_t i = from; i < candles_.size(); ++i) {
    const TCandle& c = candles_[i];
    out->append(" <Candle starttime=\"");
    AppendHistoryTime(*out, c.Start);
    out->append("\" endtime=\"");
    AppendHistoryTime(*out, c.End);
    out->append("\" open=\"");
    AppendHistoryPrice(*out, ask ? c.AskOpen : c.BidOpen, sep);
    out->append("\" min=\"");
    AppendHistoryPrice(*out, ask ? c.AskLow : c.BidLow, sep);
    out->append("\" max=\"");
    AppendHistoryPrice(*out, ask ? c.AskHigh : c.BidHigh, sep);
    out->append("\" last=\"");
    AppendHistoryPrice(*out, ask ? c.AskClose : c.BidClose, sep);
    out->append("\" vol=\"");
    out->append(std::to_string(c.Volume));
    out->append("\"/>\r\n");
  }
  return true;
}

}  // namespace kestrix
