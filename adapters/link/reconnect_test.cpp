// Reconnecting by itself: the pause doubles from the first one up to the maximum and starts again
// after a connection held; the settings of GUI.ini with their defaults and bounds.
#include <gtest/gtest.h>

#include "adapters/link/reconnect.h"
#include "platform/loop/epoll_event_loop.h"
#include "platform/testing/support/temp_dir.h"

namespace qavix {
namespace {

using namespace std::chrono_literals;

// Drives the reconnect timer on a hand-moved clock and reads its settings from small ini files, so
// pauses of up to a minute are checked without waiting. A retry runs only when the loop is pumped
// after the clock has passed its due time.
TEST(Reconnect, PauseGrowsFromOneSecondToTheMaximum) {
  platform::ManualClock clock;
  platform::EpollEventLoop loop(clock);
  TReconnectTimer timer(loop);
  TReconnectSettings s;  // 1 s up to 60 s
  int tries = 0;
  std::vector<int> pauses;
  for (int i = 0; i < 9; ++i) {
    const int pause = timer.Schedule(s, [&] { ++tries; });
    pauses.push_back(pause);
    // Stopping 1 ms short and pumping shows that the retry is not early; the last millisecond then
    // makes it due.
    clock.advance(std::chrono::seconds(pause) - 1ms);
    loop.pump(0ms);
    EXPECT_EQ(tries, i) << "too early after " << pause << " s";
    clock.advance(1ms);
    loop.pump(0ms);
    EXPECT_EQ(tries, i + 1);
    EXPECT_FALSE(timer.Pending());
  }
  // Doubling 32 would give 64, so the pause is held at the maximum of 60 from there on.
  EXPECT_EQ(pauses, (std::vector<int>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
  timer.Reset();
  EXPECT_EQ(timer.Schedule(s, [&] { ++tries; }), 1);
  timer.Cancel();
  clock.advance(10s);
  loop.pump(0ms);
  // Still the nine tries of the loop: the one scheduled after Reset was cancelled and stays silent
  // after 10 s.
  EXPECT_EQ(tries, 9);
}

TEST(Reconnect, SettingsComeFromGuiIniWithDefaults) {
  testing_support::TempDir dir("reconnect");
  struct Case {
    std::string section;
    bool autoOn;
    int first, max, silence;
  };
  // A first pause below 1 becomes 1, and a maximum below the first pause is raised to it: 10 with
  // 5 gives 10 and 10.
  const Case cases[] = {
      {"", true, 1, 60, 30},
      {"[RECONNECT]\nAUTO=0\n", false, 1, 60, 30},
      {"[RECONNECT]\nPAUSE=5\nMAXPAUSE=20\nSILENCE=0\n", true, 5, 20, 0},
      {"[RECONNECT]\nPAUSE=0\nMAXPAUSE=-3\nSILENCE=x\n", true, 1, 1, 30},  // bounds, defaults
      {"[RECONNECT]\nPAUSE=10\nMAXPAUSE=5\n", true, 10, 10, 30},
  };
  for (const Case& c : cases) {
    const std::string gui = testing_support::WriteFile(dir / "GUI.ini", "[DEFAULT]\nCT=2\n" + c.section);
    const TReconnectSettings s = TReconnectSettings::Read(gui);
    EXPECT_EQ(s.Auto, c.autoOn) << c.section;
    EXPECT_EQ(s.FirstPause, c.first) << c.section;
    EXPECT_EQ(s.MaxPause, c.max) << c.section;
    EXPECT_EQ(s.Silence, c.silence) << c.section;
  }
}

}  // namespace
}  // namespace qavix
