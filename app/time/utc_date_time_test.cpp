// Tests of the time service: difference from the server, no answer, zone bias, minute key.
#include "app/time/utc_date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/loop/epoll_event_loop.h"
#include "platform/testing/sntp_peer/sntp_peer.h"

using namespace std::chrono_literals;
using qavix::ManualWallClock;
using qavix::TUTCDateTime;
using qavix::WallTime;

namespace {
// Pins the process time zone for one test.
class ZoneScope {
 public:
  // Saves the old TZ before replacing it. The value is copied into old_, because setenv may
  // invalidate the pointer that getenv returned.
  explicit ZoneScope(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
    setenv("TZ", tz, 1);
    // Makes the C library take over the new TZ; localtime_r, which the service uses, is not
    // required to do that itself.
    tzset();
  }
  // Runs on an early return from a failed ASSERT too, so the zone does not leak into the next
  // test.
  ~ZoneScope() {
    if (hadOld_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  // Tells an unset TZ from an empty one, which must be restored differently.
  bool hadOld_ = false;
};

// Builds an instant from UTC fields. tm counts years from 1900 and months from 0, so March 2026
// becomes 126 and 2. timegm ignores the local zone, unlike mktime, so ZoneScope has no effect
// here.
WallTime Utc(int year, int month, int day, int h, int m, int s) {
  std::tm tm{};
  tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day;
  tm.tm_hour = h, tm.tm_min = m, tm.tm_sec = s;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

// Returns hours, not a fraction: a date-time ending in .5 gives 12.0.
double DayFraction(double dateTime) {
  return (dateTime - std::floor(dateTime)) * 24.0;
}
}  // namespace

TEST(TUTCDateTime, ServerNinetySecondsAheadCorrectsTheClock) {
  ZoneScope zone("UTC0");
  platform::EpollEventLoop loop;
  testing_peers::SntpTestPeer peer(loop);
  ASSERT_TRUE(peer.start());
  peer.offsetSeconds = 90;
  TUTCDateTime service(loop);
  service.Initialise(peer.address());
  EXPECT_TRUE(service.Synchronised()) << service.QueryError();
  EXPECT_EQ(service.Difference(), 90);
  EXPECT_EQ(service.Direction(), 1);
  const double local = TUTCDateTime::LocalDateTime(std::chrono::system_clock::now());
  // Date-times are in days, hence the factor 86400. The local time is read after the tick, so two
  // seconds of slack are allowed.
  EXPECT_NEAR((service.CorrectedNow() - local) * 86400.0, 90.0, 2.0);
}

TEST(TUTCDateTime, NoAnswerLeavesTheLocalClock) {
  platform::ManualClock clock;
  platform::EpollEventLoop loop(clock);
  testing_peers::SntpTestPeer peer(loop);
  ASSERT_TRUE(peer.start());
  peer.behaviour = testing_peers::SntpTestPeer::Behaviour::kSilent;
  // This clock stands still, which lets the last check compare with wall.now() exactly.
  ManualWallClock wall(Utc(2026, 3, 2, 10, 0, 0));
  TUTCDateTime service(loop, wall);
  bool over = false;
  service.BeginInitialise(peer.address(), qavix::SntpClient::kDefaultTimeout, [&] { over = true; });
  loop.pumpUntil([&] { return peer.requests > 0; }, 5s);
  // The request has arrived, but the manual clock has not moved, so the query must still be open.
  EXPECT_FALSE(over);
  clock.advance(qavix::SntpClient::kDefaultTimeout);
  loop.pump(0ms);
  ASSERT_TRUE(over);
  EXPECT_FALSE(service.Synchronised());
  EXPECT_EQ(service.Difference(), -999999999);
  EXPECT_DOUBLE_EQ(service.CorrectedNow(), TUTCDateTime::LocalDateTime(wall.now()));
}

TEST(TUTCDateTime, ZoneOneHourEastShowsUtcOneHourEarlier) {
  ZoneScope zone("XXX-1");  // one hour east of UTC, no daylight saving
  platform::EpollEventLoop loop;
  ManualWallClock wall(Utc(2026, 7, 15, 12, 0, 0));  // 13:00 local
  TUTCDateTime service(loop, wall);
  service.Initialise("0");  // unset server: no query, local clock
  // The bias is what must be added to local time to get UTC: 13:00 minus 3600 seconds is 12:00.
  EXPECT_EQ(service.ZoneBias(), -3600);
  EXPECT_NEAR(DayFraction(service.CorrectedNow()), 13.0, 1e-6);
  EXPECT_NEAR(DayFraction(service.UtcNow()), 12.0, 1e-6);
}

TEST(TUTCDateTime, DaylightSavingInForceAtStartCounts) {
  // Winter time is one hour east, summer time two, from the last Sunday of March to the last
  // Sunday of October.
  ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(TUTCDateTime::ZoneBiasAt(Utc(2026, 7, 1, 12, 0, 0)), -7200);
  EXPECT_EQ(TUTCDateTime::ZoneBiasAt(Utc(2026, 1, 1, 12, 0, 0)), -3600);
}

TEST(TUTCDateTime, MinuteKeyOfCorrectedNowMayBelongToTheNextDay) {
  ZoneScope zone("UTC0");
  platform::EpollEventLoop loop;
  testing_peers::SntpTestPeer peer(loop);
  ASSERT_TRUE(peer.start());
  peer.offsetSeconds = 45;
  // The wall clock of the service stands at 23:59:30; the peer answers from the real clock, so
  // the service first learns +45 s against the real clock, then ticks from the manual one.
  ManualWallClock wall(std::chrono::system_clock::now());
  TUTCDateTime service(loop, wall);
  service.Initialise(peer.address());
  ASSERT_EQ(service.Difference(), 45);
  // Moved only after the query, as the peer's 45 seconds were measured against real time. 23:59:30
  // plus 45 seconds is 00:00:15 on 5 May.
  wall.set(Utc(2026, 5, 4, 23, 59, 30));
  std::vector<double> heard;
  // Added after Initialise, so the listener misses that first tick and hears exactly one.
  service.AddTickListener([&](double corrected, double) { heard.push_back(corrected); });
  service.Tick();
  // Minutes since 1970 at midnight; the 15 seconds past it do not change the key.
  const auto nextDay = static_cast<std::int64_t>(
      std::chrono::system_clock::to_time_t(Utc(2026, 5, 5, 0, 0, 0)) / 60);
  EXPECT_EQ(service.CurrentMinuteKey(), nextDay);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_DOUBLE_EQ(heard[0], service.CorrectedNow());
}
