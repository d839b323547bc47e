// Tests of the output dispatcher: settings file, target order and switches, failing targets,
// compression 0 and end-of-period sending with a lagging feed clock.
#include "app/commons.h"
#include "feeds/output/output.h"

#include <gtest/gtest.h>

#include "platform/ini/ini_file.h"
#include "platform/loop/epoll_event_loop.h"
#include "platform/testing/support/temp_dir.h"

using namespace std::chrono_literals;

namespace qavix {
namespace {

struct Recorder final : TOutputTarget {
  std::string name;
  std::vector<std::string>* calls = nullptr;
  std::string failure;  // non-empty: the target fails with this text
  bool SendBar(TOutput& output, std::string* error) override {
    calls->push_back(name + "@" + std::to_string(output.Bar.PeriodEnd));
    if (failure.empty()) return true;
    *error = failure;
    return false;
  }
};

struct OutputFixture : ::testing::Test, IOutputHost {
  testing_support::TempDir home{"output"};
  std::string homePath = home.path().string();
  platform::ManualClock clock;
  platform::EpollEventLoop loop{clock};
  TDateTime now = platform::EncodeDateTime(2026, 12, 13, 13, 4, 50);
  std::vector<std::string> calls, failures;
  Recorder dde, com, orv, mt4, w59, ami, askBid;
  TOutputTargets targets{&dde, &com, &orv, &mt4, &w59, &ami, &askBid};
  TQuote quote;
  TOutput out{*this};

  platform::EventLoop& Loop() override { return loop; }
  TDateTime CorrectedNow() const override { return now; }
  const std::string& HomeFolder() const override { return homePath; }
  const TOutputTargets& Targets() const override { return targets; }
  void LogFailure(std::string_view sender, std::string_view op, int step,
                  std::string_view text) override {
    failures.push_back(std::string(op) + ": " + std::string(text));
  }

  void SetUp() override {
    std::filesystem::create_directories(home.path() / "init");
    int i = 0;
    for (Recorder* r : {&dde, &com, &orv, &mt4, &w59, &ami, &askBid}) {
      r->name = std::vector<std::string>{"DDE", "COM", "Orv", "MT4", "W59", "Ami", "AskBid"}[i++];
      r->calls = &calls;
    }
  }
  void Configure(const std::string& section, int compression, int mode) {
    testing_support::WriteFile(home / "init/output.ini",
                               "[" + section + "]\nActive=1\nUTCDiff=-2\nCompression=" +
                                   std::to_string(compression) + "\nMode=" + std::to_string(mode) +
                                   "\n");
  }
  void Attach() {
    out.ResetOutput("DAX", 0);
    out.Bar.Source = &quote;
  }
  // A tick at feed time t (the table's bar already updated with it).
  void Tick(TDateTime t, double price, int volume = 1) {
    quote.Minutes = static_cast<std::int32_t>(TCommons::MinuteKey(t));
    quote.LastTick = t;
    quote.Close = price;
    quote.LastVolume = volume;
    out.SendQuote();
  }
  void AllOn() {
    out.SendToDDE = out.SendToCOM = out.SendToOrvDLL = out.SendToMT4 = out.SendToW59 =
        out.SendToAmiBroker = true;
  }
  void Seconds(int n) {
    for (int i = 0; i < n; ++i) {
      clock.advance(1000ms);
      loop.pump(0ms);
    }
  }
};

TEST_F(OutputFixture, TableWithoutSectionHasDefaultsAndSendsNoBar) {
  Attach();
  EXPECT_TRUE(out.Loaded);
  EXPECT_FALSE(out.Active);
  EXPECT_EQ(out.UTCDiff, 0);
  EXPECT_EQ(out.Compression, 0);
  EXPECT_EQ(out.Mode, TOutput::kModeRT);
  AllOn();
  Tick(now, 1.5);
  EXPECT_EQ(calls, std::vector<std::string>{"AskBid@0"});  // no bar, only the ask/bid
  EXPECT_EQ(out.Bar.Open, 0);
}

TEST_F(OutputFixture, RealTimeCallsSwitchedOnTargetsInFixedOrder) {
  Configure("DAX", 5, 0);
  Attach();
  EXPECT_TRUE(out.Active);
  EXPECT_EQ(out.UTCDiff, -2);
  AllOn();
  Tick(now, 1.5);
  const std::int32_t end = static_cast<std::int32_t>(TCommons::MinuteKey(now) / 5 * 5 + 5);
  const std::string e = "@" + std::to_string(end);
  EXPECT_EQ(calls, (std::vector<std::string>{"DDE" + e, "COM" + e, "Orv" + e, "MT4" + e,
                                             "W59" + e, "Ami" + e, "AskBid" + e}));
  EXPECT_EQ(out.Bar.Open, 1.5);
  calls.clear();
  out.SendToCOM = out.SendToDDE = out.SendToAmiBroker = false;
  Tick(now + 5.0 / 86400, 1.6);
  EXPECT_EQ(calls, (std::vector<std::string>{"Orv" + e, "MT4" + e, "W59" + e}));
  EXPECT_EQ(out.Bar.High, 1.6);
  EXPECT_EQ(out.Bar.Volume, 2);
}

TEST_F(OutputFixture, FailingTargetIsLoggedOnceAndOthersStillReceive) {
  Configure("DAX", 1, 0);
  Attach();
  AllOn();
  orv.failure = "bridge down";
  Tick(now, 1.5);
  Tick(now, 1.6);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](auto& c) { return c.starts_with("W59"); }),
            2);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "SendQuote: OrvDLL DAX: bridge down");
  orv.failure.clear();
  Tick(now, 1.7);
  orv.failure = "bridge down";
  Tick(now, 1.8);
  EXPECT_EQ(failures.size(), 2u);  // logged again after a success in between
}

TEST_F(OutputFixture, EndOfPeriodSendsOnceTenSecondsAfterLaggingFeedReachesPeriodEnd) {
  Configure("DAX", 5, 1);
  Attach();
  EXPECT_TRUE(out.EoPTimerRunning());
  AllOn();
  Seconds(3);  // no quote yet: ClockSeconds 0, nothing is sent
  EXPECT_TRUE(calls.empty());
  const TDateTime feed = platform::EncodeDateTime(2026, 12, 13, 13, 4, 40);
  now = feed + 10.0 / 86400;  // the feed's clock is 10 s behind
  Tick(feed, 1.5);
  EXPECT_EQ(out.LagSeconds, 10);
  EXPECT_EQ(calls, std::vector<std::string>{"AskBid@" + std::to_string(out.Bar.PeriodEnd)});
  calls.clear();
  // The bar ending 13:05 holds the minute 13:05 too: the feed's own time leaves that minute after
  // 80 s, and the bar goes out 10 s later.
  EXPECT_EQ(out.Bar.PeriodEnd, TCommons::MinuteKey(platform::EncodeDateTime(2026, 12, 13, 13, 5, 0)));
  Seconds(89);
  EXPECT_TRUE(calls.empty());
  Seconds(1);
  const std::string e = "@" + std::to_string(out.Bar.PeriodEnd);
  EXPECT_EQ(calls, (std::vector<std::string>{"DDE" + e, "COM" + e, "Orv" + e, "MT4" + e,
                                             "W59" + e}));  // no AmiBroker, no ask/bid
  Seconds(30);
  EXPECT_EQ(calls.size(), 5u);  // once per period
}

TEST_F(OutputFixture, EndOfPeriodLosesNoTickAroundThePeriodEnd) {
  Configure("DAX", 5, 1);
  Attach();
  out.SendToMT4 = true;
  std::vector<double> closes;  // the close of each bar sent
  struct Closes final : TOutputTarget {
    std::vector<double>* into;
    bool SendBar(TOutput& o, std::string*) override {
      into->push_back(o.Bar.Close);
      return true;
    }
  } sink;
  sink.into = &closes;
  targets.MT4 = &sink;
  using platform::EncodeDateTime;
  now = EncodeDateTime(2026, 12, 13, 13, 4, 40);
  Tick(now, 1.5);
  now = EncodeDateTime(2026, 12, 13, 13, 5, 30);  // the last minute of the bar ending 13:05
  Tick(now, 1.7);
  Seconds(29);  // 13:05:59: that minute still runs
  EXPECT_TRUE(closes.empty());
  Seconds(1);
  EXPECT_EQ(closes, std::vector<double>{1.7});
  // A quote of the next period that arrives before the timer: the finished bar goes out first.
  now = EncodeDateTime(2026, 12, 13, 13, 9, 50);
  Tick(now, 1.8);
  now = EncodeDateTime(2026, 12, 13, 13, 10, 5);
  Tick(now, 1.9);
  now = EncodeDateTime(2026, 12, 13, 13, 11, 0);
  Tick(now, 2.0);
  EXPECT_EQ(closes, (std::vector<double>{1.7, 1.9}));
  EXPECT_EQ(out.Bar.Open, 2.0);
}

TEST_F(OutputFixture, EndOfPeriodBarsAreSentPast2038) {
  Configure("DAX", 5, 1);
  Attach();
  out.SendToMT4 = true;
  using platform::EncodeDateTime;
  struct Case {
    TDateTime tick;
    int secondsUntilSent;  // to the end of the bar's last minute
  };
  const Case cases[] = {
      // The clock passes 03:14:07, the last second a signed 32-bit count holds, on the way to
      // 03:16:00, when the bar ending 03:15 is finished.
      {EncodeDateTime(2038, 1, 19, 3, 13, 50), 130},
      {EncodeDateTime(2040, 3, 1, 10, 4, 40), 80},  // bar ending 10:05
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::FormatDateTime("yyyy", c.tick, platform::TLocaleSettings::englishLike()));
    calls.clear();
    now = c.tick;
    Tick(c.tick, 1.5);
    Seconds(c.secondsUntilSent - 1);
    EXPECT_TRUE(calls.empty());
    Seconds(1);
    EXPECT_EQ(calls, std::vector<std::string>{"MT4@" + std::to_string(out.Bar.PeriodEnd)});
  }
}

TEST_F(OutputFixture, ResetKeepsWave59AmiBrokerAndDdeClientsAndSaveSwitchesTimer) {
  Configure("DAX", 5, 0);
  Attach();
  AllOn();
  out.SendToElwave = true;
  TDDERecord record;
  record.Connection = "Chart";
  out.DDEItems.push_back(record);  // a DDE client is connected
  out.ResetOutput("DAX", 0);  // loaded: nothing changes
  EXPECT_TRUE(out.SendToMT4);
  // A feed symbol attached later: the settings reload, the connected client keeps its items.
  out.Loaded = false;
  out.ResetOutput("DAX", 0);
  EXPECT_FALSE(out.SendToCOM || out.SendToOrvDLL || out.SendToMT4 || out.SendToElwave);
  EXPECT_TRUE(out.SendToW59 && out.SendToAmiBroker);
  EXPECT_TRUE(out.SendToDDE);
  ASSERT_EQ(out.DDEItems.size(), 1u);
  EXPECT_EQ(out.DDEItems[0].Connection, "Chart");

  out.Mode = TOutput::kModeEoP;
  out.Compression = 15;
  out.Active = false;
  ASSERT_TRUE(out.SaveSettings());
  EXPECT_TRUE(out.EoPTimerRunning());
  platform::IniFile ini(home / "init/output.ini");
  EXPECT_EQ(ini.readString("DAX", "Active", ""), "0");
  EXPECT_EQ(ini.readInteger("DAX", "Compression", 0), 15);
  EXPECT_EQ(ini.readInteger("DAX", "Mode", 0), 1);
  out.Mode = TOutput::kModeRT;
  ASSERT_TRUE(out.SaveSettings());
  EXPECT_FALSE(out.EoPTimerRunning());
}

TEST_F(OutputFixture, EveryTickOfAMinuteGoesIntoThePeriodOfThatMinute) {
  Configure("DAX", 5, 0);
  Attach();
  using platform::EncodeDateTime;
  Tick(EncodeDateTime(2026, 12, 13, 13, 3, 50), 1.5);
  const std::int32_t firstEnd = out.Bar.PeriodEnd;
  EXPECT_EQ(firstEnd, TCommons::MinuteKey(EncodeDateTime(2026, 12, 13, 13, 5, 0)));
  // No tick in 13:04; both ticks of 13:05 belong to the bar ending 13:05.
  Tick(EncodeDateTime(2026, 12, 13, 13, 5, 10), 1.7);
  Tick(EncodeDateTime(2026, 12, 13, 13, 5, 20), 1.4);
  EXPECT_EQ(out.Bar.PeriodEnd, firstEnd);
  EXPECT_EQ(out.Bar.Close, 1.4);
  EXPECT_EQ(out.Bar.High, 1.7);
  // 13:07 after a silent 13:06: the next bar, opened by its own first price.
  Tick(EncodeDateTime(2026, 12, 13, 13, 7, 1), 1.6);
  EXPECT_EQ(out.Bar.PeriodEnd, firstEnd + 5);
  EXPECT_TRUE(out.Bar.NewPeriod);
  EXPECT_EQ(out.Bar.Open, 1.6);
  EXPECT_EQ(out.Bar.Low, 1.6);
}

}  // namespace
}  // namespace qavix
