// Numbers and texts of Dravel's models (see market_text.h).
#include "tradecore/market/market_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <mutex>

#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"
#include "tradecore/settings/settings_container.h"

namespace dravel {
namespace {
// Turns server and settings texts into numbers, and numbers back into display or wire text.
// ReadNumber is the common entry for decimals: SettingNumber passes the text from SettingValue
// through it, and the two shift functions build on that. The only state kept here is one locale,
// captured on first use and guarded by this mutex; FixedText asks for it on each call, so a
// changed locale shows in the next text.
std::mutex localeMutex;
// Hands out a mutable reference, so callers hold localeMutex. The static sits inside the function
// so that the capture waits for the first call.
platform::TLocaleSettings& LocaleSlot() {
  static platform::TLocaleSettings locale = platform::TLocaleSettings::capture();
  return locale;
}
}  // namespace

const platform::TLocaleSettings& DravelLocale() {
  std::lock_guard lk(localeMutex);
  return LocaleSlot();
}

void SetDravelLocale(const platform::TLocaleSettings& locale) {
  std::lock_guard lk(localeMutex);
  LocaleSlot() = locale;
}

std::optional<double> ReadNumber(std::string_view text) {
  // The plain decimals of the server first: read without allocating.
  if (auto v = platform::TryPlainDecimal(text, '.')) return v;
  // "1,25" fails the '.' pass above and is read here as 1.25.
  if (auto v = platform::TryPlainDecimal(text, ',')) return v;
  std::optional<double> v = SettingFloat(text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<std::int32_t> ReadInt(std::string_view text) {
  return SettingInt(text);
}

bool SameNoCase(std::string_view a, std::string_view b) {
  // The size test comes first because std::equal takes b's length on trust.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

std::string TrimmedUpper(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::optional<double> ServerTime(std::string_view millis) {
  auto ms = platform::TryStrToInt64(millis);
  if (!ms) return std::nullopt;
  // A whole day adds 1 and the time of day is the fraction: 43200000 ms is the epoch plus 0.5,
  // noon.
  return platform::kUnixEpochDate + static_cast<double>(*ms) / platform::kMsPerDay;
}

void FixedText(double value, int decimals, int digits, std::string* out) {
  // Also keeps log10 below from producing a value that cannot be cast to int.
  if (!std::isfinite(value)) value = 0;
  double magnitude = std::fabs(value);
  // 1234.5 has log10 of about 3.09, so 4 whole digits; anything below 1 counts as one digit.
  int whole = magnitude < 1 ? 1 : static_cast<int>(std::floor(std::log10(magnitude))) + 1;
  // With digits 12, a value of 1234567.891 has 7 whole digits, so 8 requested decimals become 5.
  // Whole digits are not cut, even beyond `digits`.
  if (decimals > digits - whole) decimals = std::max(0, digits - whole);
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) end = buffer;
  // "-0.00" is "0.00": a result that rounds to zero has no sign.
  if (buffer[0] == '-' && std::all_of(buffer + 1, end, [](char c) { return c == '0' || c == '.'; }))
    std::copy(buffer + 1, end--, buffer);
  // Swapped last, because the sign test above looks for '.'.
  char separator = DravelLocale().decimalSeparator;
  if (separator != '.')
    for (char* p = buffer; p != end; ++p)
      if (*p == '.') *p = separator;
  out->assign(buffer, end);
}

std::string FixedText(double value, int decimals, int digits) {
  std::string out;
  FixedText(value, decimals, digits, &out);
  return out;
}

std::string WireNumber(double value) {
  // Default settings instead of DravelLocale(), so the user's separator stays out of the wire
  // text.
  return platform::FloatToStr(value, platform::TLocaleSettings{});
}

double PipSizeByAfterPoint(std::uint32_t afterPoint) {
  static constexpr double kPips[] = {0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001};
  // The range test precedes the subtraction: 0 - 1 would wrap in unsigned arithmetic.
  return afterPoint >= 1 && afterPoint <= 6 ? kPips[afterPoint - 1] : 0;
}

// 0.00025 with afterPoint 4 gives q = 2.5, which rounds to 2 and returns 0.0002; 0.00035 gives
// 3.5, then 4, so 0.0004.
double RoundValueToPips(double value, std::int32_t afterPoint) {
  double pip = afterPoint < 0 ? 0 : PipSizeByAfterPoint(static_cast<std::uint32_t>(afterPoint));
  if (pip == 0 || !std::isfinite(value)) return 0;
  // Through the decimal count, so 0.00025 / 0.0001 is the half it is meant to be, not 2.4999...
  double q = std::nearbyint(std::round(value / pip * 1e6) / 1e6);  // FE_TONEAREST: half to even
  // Zero and negative values end up here too and return one pip.
  if (q < 1) q = 1;
  return pip * q;
}

std::string SettingValue(const std::string& name) {
  ComPtr<TSettingsContainer> settings = TSettingsContainer::Current();
  if (!settings) return {};
  ComPtr<ISetting> s;
  if (settings->GetByName(ComString(name), &s) != platform::com::S_OK || !s) return {};
  ComString v;
  s->get_SValue(&v);
  return v.str();
}

double SettingNumber(const std::string& name, double fallback) {
  // A missing setting arrives as "" and takes the fallback just as unreadable text does.
  return ReadNumber(SettingValue(name)).value_or(fallback);
}

double BuyShiftPoints() {
  return SettingNumber("TRADER_BUY_RATE_SHIFT", 0);
}

double SellShiftPoints() {
  return SettingNumber("TRADER_SELL_RATE_SHIFT", 0);
}

}  // namespace dravel
