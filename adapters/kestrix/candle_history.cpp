// Reading the library's candle history text (see candle_history.h).
#include "adapters/kestrix/candle_history.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include <pugixml.hpp>

#include "platform/locale/date_time.h"
#include "quotes/records/quote_records.h"

namespace qavix::kx {

namespace {

// Reads one price attribute. from_chars knows only "." as the decimal separator and takes no
// locale, so a comma is turned into a point first: "1,45" gives 1.45 and ".9123" gives 0.9123.
std::optional<double> Price(std::string_view text) {
  std::string s(text);
  std::replace(s.begin(), s.end(), ',', '.');
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text has to be used up, so "1.2x" is refused. from_chars accepts "nan" and "inf" as
  // numbers, which is why isfinite is asked as well.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) || v <= 0)
    return std::nullopt;
  return v;
}

// Reads exactly n digits at a fixed place, or gives -1 when the text is too short or holds another
// character; signs and blanks therefore never pass as part of a number.
int Digits(std::string_view t, std::size_t from, std::size_t n) {
  if (t.size() < from + n) return -1;
  int v = 0;
  for (std::size_t i = from; i < from + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return -1;
    v = v * 10 + (t[i] - '0');
  }
  return v;
}

// "YYYY-MM-DD HH:NN:SS" with any fraction after it.
std::optional<TDateTime> Time(std::string_view t) {
  const auto date = platform::TryEncodeDate(Digits(t, 0, 4), Digits(t, 5, 2), Digits(t, 8, 2));
  const int h = Digits(t, 11, 2), m = Digits(t, 14, 2), s = Digits(t, 17, 2);
  // The order of the tests matters: s >= 0 proves at least 19 characters, so t[4] and t[10] are
  // read only when they exist.
  if (!date || h < 0 || m < 0 || s < 0 || t[4] != '-' || t[10] != ' ') return std::nullopt;
  const auto time = platform::TryEncodeTime(h, m, s, 0);
  if (!time) return std::nullopt;
  return *date + *time;
}

}  // namespace

bool ParseCandleHistory(std::string_view xml, std::vector<TCandleRow>* out, std::string* error) {
  out->clear();
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size())) return *error = "the history is not XML", false;
  const pugi::xml_node root = doc.document_element();
  if (std::string_view(root.name()) == "error")
    return *error = root.attribute("message").value(), false;
  if (std::string_view(root.name()) != "Candles") return *error = std::string("no candles: ") + root.name(), false;
  for (pugi::xml_node e : root.children("Candle")) {
    const auto start = Time(e.attribute("starttime").value());
    const auto open = Price(e.attribute("open").value()), low = Price(e.attribute("min").value()),
               high = Price(e.attribute("max").value()), close = Price(e.attribute("last").value());
    // A candle without a vol attribute gets -1 here and is refused below, as a negative volume is.
    const long long vol = e.attribute("vol").as_llong(-1);
    if (!start || !open || !low || !high || !close || vol < 0 || vol > INT32_MAX || *low > *high ||
        *open < *low || *open > *high || *close < *low || *close > *high)
      return out->clear(), *error = "a candle of the history does not read", false;
    out->push_back({MinuteKeyOf(*start), *open, *high, *low, *close, static_cast<std::int32_t>(vol)});
  }
  // The sort must be stable: equal minutes keep their text order, and the loop below relies on
  // that to let the later one win.
  std::stable_sort(out->begin(), out->end(),
                   [](const TCandleRow& a, const TCandleRow& b) { return a.Minutes < b.Minutes; });
  // Of two candles of one minute the later in the text stays.
  std::vector<TCandleRow> unique;
  for (const TCandleRow& c : *out) {
    if (!unique.empty() && unique.back().Minutes == c.Minutes) unique.back() = c;
    else unique.push_back(c);
  }
  *out = std::move(unique);
  return true;
}

}  // namespace qavix::kx
