// Tests of date-time encoding, formatting and parsing and of the float texts, under a German-like
// and an English-like locale.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "platform/locale/append_text.h"
#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"
#include "platform/locale/locale_settings.h"

using namespace platform;

namespace {
// Fixed settings shared by the tests below, so their results do not depend on the locale of the
// machine.
const TLocaleSettings kDe = TLocaleSettings::germanLike();
const TLocaleSettings kEn = TLocaleSettings::englishLike();
}  // namespace

TEST(DateTime, EncodesDaysSince18991230) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1970, 1, 1), kUnixEpochDate);
  // 2000-01-01 is day 36526; 31 days of January and 28 of February lead to 36585.
  EXPECT_EQ(EncodeDate(2000, 2, 29), 36585.0);
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0));
  // One whole day after the base date plus half a day for noon.
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 31, 12, 0, 0), 1.5);
  // Before the base date the time is the absolute fraction.
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0), -1.25);
  // The whole part, -1, is the day before the base date, and the fraction 0.25 counts forward as 6
  // hours, not backward.
  DateParts d = DecodeDate(-1.25);
  TimeParts t = DecodeTime(-1.25);
  EXPECT_EQ(d.day, 29);
  EXPECT_EQ(t.hour, 6);
  // Days of the week count from 1 for Sunday.
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 13)), 1);  // a Sunday
}

TEST(DateTime, DecodingRoundsToTheMillisecond) {
  // 23:59:59.9996 rounds up into the next day.
  double dt = EncodeDate(2026, 12, 13) + (kMsPerDay - 0.4) / kMsPerDay;
  // Date and time are decoded by separate calls that must round alike. If only the time rounded
  // up, the result would be midnight of the 13th, a whole day early.
  DateParts d = DecodeDate(dt);
  TimeParts t = DecodeTime(dt);
  EXPECT_EQ(d.day, 14);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.ms, 0);
}

// The local date-time of an instant keeps the fields of the last second asked for: around the
// changes to and from daylight-saving time every second must still get its own offset, in the
// order a clock asks (each second twice, with other milliseconds) and after the zone is switched.
TEST(DateTime, LocalDateTimeFollowsDaylightSavingChanges) {
  const std::string old = std::getenv("TZ") ? std::getenv("TZ") : "";
  const bool hadOld = std::getenv("TZ") != nullptr;
  auto utc = [](int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d;
    tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s;
    return static_cast<std::int64_t>(timegm(&tm));
  };
  struct Case {
    const char* zone;
    std::int64_t secs;
    int ms;
    TDateTime local;
  };
  const Case cases[] = {
      // Berlin: 2027-03-28 01:00 UTC the clocks go from 02:00 to 03:00 ...
      {"Europe/Berlin", utc(2027, 3, 28, 0, 59, 59), 0, EncodeDateTime(2027, 3, 28, 1, 59, 59, 0)},
      {"Europe/Berlin", utc(2027, 3, 28, 0, 59, 59), 999,
       EncodeDateTime(2027, 3, 28, 1, 59, 59, 999)},
      {"Europe/Berlin", utc(2027, 3, 28, 1, 0, 0), 0, EncodeDateTime(2027, 3, 28, 3, 0, 0, 0)},
      {"Europe/Berlin", utc(2027, 3, 28, 1, 0, 0), 1, EncodeDateTime(2027, 3, 28, 3, 0, 0, 1)},
      // ... and on 2027-10-31 01:00 UTC from 03:00 back to 02:00, the hour that comes twice.
      {"Europe/Berlin", utc(2027, 10, 31, 0, 59, 59), 500,
       EncodeDateTime(2027, 10, 31, 2, 59, 59, 500)},
      {"Europe/Berlin", utc(2027, 10, 31, 0, 59, 59), 999,
       EncodeDateTime(2027, 10, 31, 2, 59, 59, 999)},
      {"Europe/Berlin", utc(2027, 10, 31, 1, 0, 0), 0, EncodeDateTime(2027, 10, 31, 2, 0, 0, 0)},
      {"Europe/Berlin", utc(2027, 10, 31, 1, 0, 0), 250,
       EncodeDateTime(2027, 10, 31, 2, 0, 0, 250)},
      // Back to the second before: the entry kept is the later one.
      {"Europe/Berlin", utc(2027, 10, 31, 0, 59, 59), 0,
       EncodeDateTime(2027, 10, 31, 2, 59, 59, 0)},
      // The same second in another zone (a rule string, no zone file): tzset() is followed.
      {"EST5EDT,M3.2.0,M11.1.0", utc(2027, 10, 31, 0, 59, 59), 0,
       EncodeDateTime(2027, 10, 30, 20, 59, 59, 0)},
      // New York: 2027-03-14 07:00 UTC from 02:00 EST to 03:00 EDT; local midnight in between.
      {"EST5EDT,M3.2.0,M11.1.0", utc(2027, 3, 14, 4, 59, 59), 999,
       EncodeDateTime(2027, 3, 13, 23, 59, 59, 999)},
      {"EST5EDT,M3.2.0,M11.1.0", utc(2027, 3, 14, 5, 0, 0), 0,
       EncodeDateTime(2027, 3, 14, 0, 0, 0, 0)},
      {"EST5EDT,M3.2.0,M11.1.0", utc(2027, 3, 14, 6, 59, 59), 999,
       EncodeDateTime(2027, 3, 14, 1, 59, 59, 999)},
      {"EST5EDT,M3.2.0,M11.1.0", utc(2027, 3, 14, 7, 0, 0), 0,
       EncodeDateTime(2027, 3, 14, 3, 0, 0, 0)},
      {"UTC0", utc(2027, 3, 14, 7, 0, 0), 0, EncodeDateTime(2027, 3, 14, 7, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    EXPECT_EQ(LocalDateTime(c.secs, c.ms), c.local) << c.zone << " " << c.secs << "." << c.ms;
  }
  if (hadOld)
    setenv("TZ", old.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(DateTime, IncMonthClipsTheDay) {
  // February 2025 has 28 days, so the 29th is clipped; the next case goes back over a year's end
  // into a 30-day month.
  EXPECT_EQ(IncMonth(EncodeDate(2024, 2, 29), 12), EncodeDate(2025, 2, 28));
  EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31), -2), EncodeDate(2023, 11, 30));
}

TEST(DateTime, FormatsDelphiLetters) {
  // Day 13 cannot pass for a month, hour 13 tells 12-hour from 24-hour output, and 9 seconds and
  // 45 milliseconds show the zero padding.
  const double dt = EncodeDateTime(2026, 12, 13, 13, 27, 9, 45);
  struct Case {
    const char* format;
    const char* de;
    const char* en;
  } cases[] = {
      {"ddmmyyy_hhmmss", "13122026_132709", "13122026_132709"},  // three y: four-digit year
      {"ddmmyy", "131226", "131226"},
      {"d/m/yyyy", "13.12.2026", "13/12/2026"},
      {"hh:nn:ss.zzz", "13:27:09.045", "13:27:09.045"},
      {"h:m", "13:27", "13:27"},  // m after h is minutes
      {"ddddd", "13.12.2026", "12/13/2026"},
      {"c", "13.12.2026 13:27:09", "12/13/2026 13:27:09"},
      {"ddd dddd mmm mmmm", "So Sonntag Dez Dezember", "Sun Sunday Dec December"},
      {"hh:nn am/pm", "01:27 pm", "01:27 pm"},
      {"\"dd\" 'mm' yyyy", "dd mm 2026", "dd mm 2026"},
      {"t", "13:27", "13:27"},
  };
  // An unquoted '/' comes out as the locale's date separator, "ddddd" as its short date and "t" as
  // its short time, so those rows depend on the settings passed in.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDateTime(c.format, dt, kDe), c.de) << c.format;
    EXPECT_EQ(FormatDateTime(c.format, dt, kEn), c.en) << c.format;
  }
  // With a time of exactly midnight, "c" writes the date alone.
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2026, 1, 2), kDe), "02.01.2026");
}

TEST(DateTime, ParsesInTheLocaleFormats) {
  const double dec13 = EncodeDate(2026, 12, 13);
  // The result is an optional compared with a plain value; an empty one is never equal, so this
  // checks success and value at once.
  EXPECT_EQ(TryStrToDate("13.12.2026", kDe), dec13);
  // Blanks around the text are skipped and the two-digit year 26 is read as 2026; 75 further down
  // becomes 1975.
  EXPECT_EQ(TryStrToDate(" 13.12.26 ", kDe), dec13);
  EXPECT_FALSE(TryStrToDate("13.12.2026", kEn));  // wrong separator for the English-like locale
  EXPECT_EQ(TryStrToDate("12/13/2026", kEn), dec13);
  EXPECT_FALSE(TryStrToDate("13/12/2026", kEn));  // month 13
  // The text fits the format, but February has no 31st day.
  EXPECT_FALSE(TryStrToDate("31.02.2026", kDe));
  EXPECT_FALSE(TryStrToDate("13.12.2026x", kDe));
  EXPECT_FALSE(TryStrToDate("", kDe));
  EXPECT_EQ(TryStrToDate("1.1.75", kDe), EncodeDate(1975, 1, 1));

  EXPECT_DOUBLE_EQ(*TryStrToTime("13:27:09", kDe), *TryEncodeTime(13, 27, 9, 0));
  EXPECT_DOUBLE_EQ(*TryStrToTime("13:27", kEn), *TryEncodeTime(13, 27, 0, 0));
  EXPECT_DOUBLE_EQ(*TryStrToTime("1:27:09 PM", kEn), *TryEncodeTime(13, 27, 9, 0));
  // Twelve in the morning is hour 0, not hour 12.
  EXPECT_DOUBLE_EQ(*TryStrToTime("12:00 am", kEn), 0.0);
  // The fraction of a second follows the locale's decimal separator: ",5" is 500 ms.
  EXPECT_DOUBLE_EQ(*TryStrToTime("13:27:09,5", kDe), *TryEncodeTime(13, 27, 9, 500));
  // Refused are an hour without minutes, an hour or minute past its range, an unknown marker, a
  // missing hour and digits without a separator.
  for (const char* bad : {"13", "24:00", "13:60", "13:27:09 XM", "13 PM", ":27", "1327"}) {
    EXPECT_FALSE(TryStrToTime(bad, kDe)) << bad;
  }
  EXPECT_DOUBLE_EQ(*TryStrToDateTime("13.12.2026 13:27:09", kDe),
                   EncodeDateTime(2026, 12, 13, 13, 27, 9));
  // A time without a date has day 0, so the value is just the fraction of the day.
  EXPECT_DOUBLE_EQ(*TryStrToDateTime("13:27", kDe), *TryEncodeTime(13, 27, 0, 0));
  // Round trip through the locale's own formats.
  for (const auto* loc : {&kDe, &kEn}) {
    // Day and month are both below 13, so exchanging them would still parse, and only the
    // comparison of the values would show it.
    double dt = EncodeDateTime(2031, 7, 4, 9, 5, 7);
    std::string text = FormatDateTime(loc->shortDateFormat + " " + loc->timeFormat, dt, *loc);
    EXPECT_DOUBLE_EQ(*TryStrToDateTime(text, *loc), dt) << text;
  }
}

TEST(FloatText, GeneralFormatUsesFifteenDigitsAndTheLocaleSeparator) {
  struct Case {
    double value;
    const char* de;
    const char* en;
  } cases[] = {
      {1.5, "1,5", "1.5"},
      {0.1 + 0.2, "0,3", "0.3"},
      {-1234.5678, "-1234,5678", "-1234.5678"},
      {100, "100", "100"},
      {0, "0", "0"},
      {0.00001, "0,00001", "0.00001"},
      {0.000001, "1E-6", "1E-6"},
      {1.25e-7, "1,25E-7", "1.25E-7"},
      {123456789012345.0, "123456789012345", "123456789012345"},
      {1234567890123456.0, "1,23456789012346E15", "1.23456789012346E15"},
      {1e20, "1E20", "1E20"},
      {1.0 / 3, "0,333333333333333", "0.333333333333333"},
      // 15 digits read back exactly; 16 and 17 are rounded to 15, with a carry where it comes
      {1.00000000000001, "1,00000000000001", "1.00000000000001"},
      {-0.000012345, "-0,000012345", "-0.000012345"},
      {std::nextafter(10.0, 0.0), "10", "10"},
      {1.0000000000000002, "1", "1"},
      {0.99999999999999989, "1", "1"},
      {9.2955577570586944e-310, "9,29555775705869E-310", "9.29555775705869E-310"},  // subnormal
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStr(c.value, kDe), c.de);
    EXPECT_EQ(FloatToStr(c.value, kEn), c.en);
  }
}

// The kept texts are those of the value and separator asked for: the same value under the other
// locale, 0 and -0 (both "0"), and more values than entries (the oldest give way), in one running
// string.
TEST(FloatText, KeptTextsMatchTheValueAndTheSeparator) {
  FloatTexts texts;
  struct Case {
    double value;
    const TLocaleSettings* locale;
    const char* text;
  } cases[] = {
      {1.2345, &kDe, "1,2345"}, {1.2345, &kEn, "1.2345"}, {1.2345, &kDe, "1,2345"},
      {0.0, &kEn, "0"},         {-0.0, &kEn, "0"},        {0.0, &kEn, "0"},
      {1e20, &kDe, "1E20"},     {-1.5, &kDe, "-1,5"},     {2.0, &kDe, "2"},
      {3.0, &kDe, "3"},         {4.0, &kDe, "4"},         {5.0, &kDe, "5"},
      {1.2345, &kEn, "1.2345"}, {0.1 + 0.2, &kDe, "0,3"}, {1.2345, &kDe, "1,2345"},
      {-1.5, &kDe, "-1,5"},
  };
  std::string out = "x";
  std::string expected = "x";
  for (const Case& c : cases) {
    texts.Append(c.value, *c.locale, out);
    expected += c.text;
    EXPECT_EQ(out, expected) << c.text;
  }
}

// A GUI toolkit sets the user's locale for the C library too (setlocale(LC_ALL, "")): the texts
// stay the same under a C locale with a decimal comma.
TEST(FloatText, GeneralFormatIgnoresTheLocaleOfTheCLibrary) {
  char dir[] = "/tmp/qavix_locale_XXXXXX";
  ASSERT_TRUE(::mkdtemp(dir));
  const std::string folder = dir;
  const std::string make = "localedef -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << "localedef (Debian package locales) is needed";
  ::setenv("LOCPATH", folder.c_str(), 1);
  locale_t comma = ::newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
  ::unsetenv("LOCPATH");
  ASSERT_TRUE(comma);
  const locale_t before = ::uselocale(comma);  // this thread's C library locale
  char check[16];
  std::snprintf(check, sizeof check, "%.1f", 1.5);
  EXPECT_STREQ(check, "1,5");  // the C library does use the comma now
  EXPECT_EQ(FloatToStr(1.5, kDe), "1,5");
  EXPECT_EQ(FloatToStr(-1234.5678, kEn), "-1234.5678");
  EXPECT_EQ(FloatToStr(0.000001, kDe), "1E-6");
  EXPECT_EQ(FloatToStr(1.25e-7, kEn), "1.25E-7");
  EXPECT_EQ(FloatToStr(1234567890123456.0, kDe), "1,23456789012346E15");
  EXPECT_EQ(FloatToStr(1.0 / 3, kEn), "0.333333333333333");
  ::uselocale(before);
  ::freelocale(comma);
  std::system(("rm -rf " + folder).c_str());
}

TEST(FloatText, StrictParsingFollowsTheLocale) {
  EXPECT_EQ(TryStrToFloat("1,5", kDe), 1.5);
  // '.' is the German-like thousands separator, yet it is refused rather than skipped; otherwise
  // "1.5" would silently become 15.
  EXPECT_FALSE(TryStrToFloat("1.5", kDe));
  EXPECT_EQ(TryStrToFloat("1.5", kEn), 1.5);
  EXPECT_FALSE(TryStrToFloat("1,5", kEn));
  EXPECT_EQ(TryStrToFloat(" -2,5E3 ", kDe), -2500.0);
  EXPECT_EQ(TryStrToFloat(",5", kDe), 0.5);
  // "1e999" is well formed but too large for a double, and it fails instead of giving infinity.
  for (const char* bad : {"", "-", ",", "1,5,5", "1e", "1 000", "1e999", "abc"}) {
    EXPECT_FALSE(TryStrToFloat(bad, kDe)) << bad;
  }
  // Each text gives the double nearest to its decimal value (the compiler's literal), whether
  // it is a short plain decimal or not.
  const std::pair<const char*, double> exact[] = {
      {"0,1", 0.1},           {"99,75", 99.75},
      {"-123,45", -123.45},   {"+1,25", 1.25},
      {"0,0001", 0.0001},     {"999999999999,999", 999999999999.999},
      {"0,3", 0.3},           {"1234567890,12345", 1234567890.12345},
      {"1234567890123456", 1234567890123456.0},  // 16 digits
      {"0,30000000000000004", 0.30000000000000004},
      {"7", 7.0},             {"1,", 1.0}};
  for (const auto& [text, value] : exact) {
    auto parsed = TryStrToFloat(text, kDe);
    // Must stop the test here, since the next line dereferences the result.
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, value) << text;
  }
  // -0.0 compares equal to 0.0, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(*TryStrToFloat("-0", kDe)));
  EXPECT_EQ(TryStrToInt64(" -42 "), -42);
  EXPECT_EQ(TryStrToInt64("$FF"), 255);
  EXPECT_EQ(TryStrToInt64("0x10"), 16);
  EXPECT_EQ(TryStrToInt64("007"), 7);
  // Any 18-digit number fits in 64 bits, while one of 19 digits may not, so the cases on both
  // sides of that length matter.
  EXPECT_EQ(TryStrToInt64("123456789012345678"), 123456789012345678LL);   // 18 digits
  EXPECT_EQ(TryStrToInt64("9223372036854775807"), INT64_MAX);             // 19
  // The lowest value has a magnitude one above INT64_MAX: the same digits without the minus are in
  // the list of refused texts.
  EXPECT_EQ(TryStrToInt64("-9223372036854775808"), INT64_MIN);
  for (const char* bad : {"", "+", "4 2", "42a", "99999999999999999999", "--1",
                          "9223372036854775808", "1234567890123456x"}) {
    EXPECT_FALSE(TryStrToInt64(bad)) << bad;
  }
}

// The quick reader takes a text only when it gets the full conversion's value, and calls it
// canonical only when it is the general format's own text of that value: any other text must go
// to the slow path (nullopt) or be written anew (not canonical).
TEST(FloatText, PlainDecimalsReadAsTheFullConversionAndOnlyTheGeneralFormIsCanonical) {
  // Canonical and Plain are both read; Slow means nullopt. The canonical flag is a one-way
  // promise: "0,00001" is Plain here although FloatToStr writes exactly that text for the value.
  enum Verdict { Canonical, Plain, Slow };
  const std::pair<const char*, Verdict> cases[] = {
      {"0", Canonical},         {"1,2345", Canonical},      {"-42,5", Canonical},
      {"0,0001", Canonical},    {"-0,5", Canonical},        {"10", Canonical},
      {"123456789012345", Canonical}, {"0,000123456789012345", Canonical},
      {"99999,9999999999", Canonical},
      {"-0", Plain},            {"+1", Plain},              {"+0", Plain},
      {"00", Plain},            {"01,5", Plain},            {"05", Plain},            {"1,50", Plain},
      {"0,0", Plain},           {"0,00001", Plain},         {"1,0", Plain},
      {"000000000000000000001", Plain},  // 21 digits, one of them significant
      {"0,0000000000000000000001", Plain},  // 22 decimals
      {"", Slow},               {"-", Slow},                {",5", Slow},
      {"1,", Slow},             {"1.5", Slow},              {"1,5,5", Slow},
      {"1E5", Slow},            {" 1", Slow},               {"1 000", Slow},
      {"--1", Slow},            {"1234567890123456", Slow},  // 16 significant digits
      {"0,00000000000000000000001", Slow},  // 23 decimals
      {"1234567890,1234567", Slow}, {"99999999999999999999", Slow}};
  for (const auto& [text, verdict] : cases) {
    const auto r = ReadPlainDecimal(text, ',');
    ASSERT_EQ(r.has_value(), verdict != Slow) << text;
    if (!r) continue;
    EXPECT_EQ(r->canonical, verdict == Canonical) << text;
    // strtod is the reference and is given '.' as separator, so "1,5" is handed over as "1.5".
    std::string c(text);
    std::replace(c.begin(), c.end(), ',', '.');
    EXPECT_EQ(r->value, std::strtod(c.c_str(), nullptr)) << text;
    if (r->canonical) {
      // Writing the value again must give the same text, which is what lets a caller keep a
      // canonical text unchanged.
      EXPECT_EQ(FloatToStr(r->value, kDe), text);
    }
  }
  // The quick check agrees on every text of up to 16 bytes, whatever follows it in memory.
  for (const auto& [text, verdict] : cases) {
    char padded[32];
    // Filling the rest with digits exposes a read past the given size: "1,5" would then look like
    // "1,5000".
    std::memset(padded, '0', sizeof padded);
    const std::size_t size = std::strlen(text);
    std::memcpy(padded, text, size);
    // Above 16 bytes the answer is false even for a canonical text, such as the 20 bytes of
    // "0,000123456789012345".
    EXPECT_EQ(IsShortCanonicalDecimal(padded, size, ','), verdict == Canonical && size <= 16)
        << text;
  }
  EXPECT_TRUE(std::signbit(ReadPlainDecimal("-0", ',')->value));
  EXPECT_EQ(TryPlainDecimal("-123,45", ','), -123.45);
  EXPECT_FALSE(TryPlainDecimal("-123.45", ','));

  // Random digit strings of every length and separator place, each against strtod.
  std::mt19937_64 rng(11);
  // The generator has a fixed seed, so a failing text comes up again on the next run.
  for (int i = 0; i < 200000; ++i) {
    std::string text = (i % 3 == 0) ? "-" : "";
    const int digits = 1 + static_cast<int>(rng() % 24);
    const int at = static_cast<int>(rng() % (digits + 1));  // no separator when at == digits
    for (int d = 0; d < digits; ++d) {
      // Position 0 gives no separator either, so a text never starts with one here. With three
      // digits, 1 and 2 place it, while 0 and 3 leave it out.
      if (d == at && d > 0) text += '.';
      // About a third of the digits are zero (a quarter forced, plus a tenth of the rest), because
      // leading and trailing zeros decide whether a text is canonical.
      text += static_cast<char>('0' + (rng() % 4 == 0 ? 0 : rng() % 10));
    }
    // One text in eight gets a character overwritten, which yields signs, exponents and blanks in
    // odd places. The text has at least one digit, so the modulus is never zero.
    if (rng() % 8 == 0) text[rng() % text.size()] = "+-,e 0"[rng() % 6];
    char padded[32];
    for (char& b : padded) b = "0123456789.-"[rng() % 12];  // what follows must not matter
    // The longest text is a sign, 24 digits and a separator, 26 bytes, which fits the 32-byte
    // buffer.
    std::memcpy(padded, text.data(), text.size());
    const auto r = ReadPlainDecimal(text, '.');
    // Compared before the skip below, so texts that the reader refuses must be refused by the
    // short check too.
    ASSERT_EQ(IsShortCanonicalDecimal(padded, text.size(), '.'),
              r && r->canonical && text.size() <= 16)
        << text;
    if (!r) continue;
    ASSERT_EQ(r->value, std::strtod(text.c_str(), nullptr)) << text;
    if (r->canonical) {
      ASSERT_EQ(FloatToStr(r->value, kEn), text);
    }
  }
}

TEST(LocaleSettings, ConvertsStrftimeFormatsAndCapturesTheCLocale) {
  EXPECT_EQ(TLocaleSettings::fromStrftime("%d.%m.%Y"), "dd.mm.yyyy");
  EXPECT_EQ(TLocaleSettings::fromStrftime("%m/%d/%y"), "mm/dd/yy");
  EXPECT_EQ(TLocaleSettings::fromStrftime("%I:%M:%S %p"), "hh:nn:ss ampm");
  // The characters between the conversions are not ASCII letters, so they are copied without
  // quotes.
  EXPECT_EQ(TLocaleSettings::fromStrftime("%Y年%m月"), "yyyy年mm月");
  TLocaleSettings c = TLocaleSettings::fromLocaleName("C");
  EXPECT_EQ(c.decimalSeparator, '.');
  // The two-digit year differs from the default "mm/dd/yyyy", so this line proves that the locale
  // was read; the other expected values equal the defaults.
  EXPECT_EQ(c.shortDateFormat, "mm/dd/yy");
  EXPECT_EQ(c.dateSeparator, '/');
  EXPECT_EQ(c.timeFormat, "hh:nn:ss");
  EXPECT_EQ(c.timeSeparator, ':');
}
