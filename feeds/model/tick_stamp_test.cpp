// The tick stamp cache: repeated texts give the same parts, a changed text is converted anew, and
// a text that does not convert leaves its part empty without spoiling the next pair.
#include "feeds/model/tick_stamp.h"

#include <gtest/gtest.h>

#include <string>

namespace qavix {
namespace {

constexpr TDateTime kDay = 46370;  // 14.12.2026: 46023 days to 1.1.2026, then 334 to December
constexpr double kSecond = 1.0 / 86400;

TEST(TickStamp, ConvertsEachDistinctPairAndKeepsItsParts) {
  const auto de = platform::TLocaleSettings::germanLike();
  TTickStamp stamp;
  struct Case {
    const char* date;
    const char* time;
    std::optional<TDateTime> day, time_;
  } cases[] = {
      {"14.12.2026", "12:30:00", kDay, 45000 * kSecond},
      {"14.12.2026", "12:30:00", kDay, 45000 * kSecond},  // repeated
      {"14.12.2026", "12:30:01", kDay, 45001 * kSecond},  // the second moves on
      {"15.12.2026", "12:30:01", kDay + 1, 45001 * kSecond},  // the day moves on
      {"31.02.2026", "12:30:01", std::nullopt, 45001 * kSecond},
      {"15.12.2026", "12:30:01", kDay + 1, 45001 * kSecond},  // a good pair after a bad one
      {"15.12.2026", "25:00:00", kDay + 1, std::nullopt},
      {"15.12.2026", "00:00:00", kDay + 1, 0.0},
      {"15.12.2026", "00:00:00 and a text too long to be kept", kDay + 1, std::nullopt},
      {"15.12.2026", "00:00:00 and a text too long to be kept", kDay + 1, std::nullopt},
      {"15.12.2026", "00:00:00", kDay + 1, 0.0},
      {"16.12.2026 ", "00:00:00", kDay + 2, 0.0},  // one character more
      {"15.12.2026", "00:00:00", kDay + 1, 0.0},
  };
  for (const auto& c : cases) {
    // Texts in fresh buffers: the cache compares contents, not addresses.
    const std::string date = c.date, time = c.time;
    const auto& parts = stamp.Convert(date, time, de);
    SCOPED_TRACE(date + " " + time);
    ASSERT_EQ(parts.date.has_value(), c.day.has_value());
    ASSERT_EQ(parts.time.has_value(), c.time_.has_value());
    if (c.day) EXPECT_EQ(*parts.date, *c.day);
    if (c.time_) EXPECT_NEAR(*parts.time, *c.time_, 1e-9);
    if (c.day && c.time_) {
      EXPECT_NEAR(parts.stamp, *c.day + *c.time_, 1e-9);
    } else {
      EXPECT_EQ(parts.stamp, 0);
    }
  }
}

}  // namespace
}  // namespace qavix
