// The bridge output with the real libhalvex.so and the stand-in client object: real-time bars of
// a replayed feed reach the client with their stamps, history is played as last prices, and the
// on/off switch follows the bridge's answers.
#include "outputs/orv/orv_target.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "program/replay/replay.h"
#include "platform/locale/date_time.h"
#include "quotes/db/quote_database.h"
#include "bridge/testing/orvane/orvane_standin.h"
#include "platform/testing/support/temp_dir.h"

namespace qavix {
namespace {

using orvane_standin::Call;
using testing_support::WriteFile;

struct OrvFixture : ::testing::Test {
  testing_support::TempDir home{"orv"};
  std::ostringstream log;
  std::unique_ptr<TReplaySession> session;
  orvane_standin::Recorder* rec = nullptr;

  void SetUp() override {
    // Each test has its own temporary home, so the registry file is written anew and the
    // environment variable, which outlasts a test, is overwritten with the new path.
    WriteFile(home / "components.ini", "[{9F5B9722-E3DE-3B14-A974-977E021C215C}]\nLibrary=" +
                                           std::string(ORVANE_STANDIN_LIBRARY) + "\n");
    ::setenv("QAVIX_COM_REGISTRY", (home / "components.ini").c_str(), 1);
    // A process holds one copy of a library opened by the same path, so the recorder looked up
    // here is the one that a client created from the path in components.ini reports to.
    void* standin = ::dlopen(ORVANE_STANDIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(standin, nullptr);
    rec = reinterpret_cast<orvane_standin::RecorderFn>(
        ::dlsym(standin, orvane_standin::kRecorderSymbol))();
    // The recorder outlives a single test, so the calls and replies of an earlier one must not be
    // left in it.
    rec->Reset();
    WriteFile(home / "feeds/feeds.ini", "[RTFEEDS]\nF1=Feed one\n[EODFEEDS]\n");
    WriteFile(home / "feeds/F1/GUI.ini", "[DEFAULT]\nCT=2\nSYMB=A\n");
    // The feed's name .GDAXI maps to the table DAX, which is why ticks of .GDAXI arrive at the
    // client as 'DAX'.
    WriteFile(home / "feeds/F1/symbols.ini", "[DAX]\nA=.GDAXI\nTABLE=DAX\nPRIORITY=1\nMAXIDLE=60\n");
    WriteFile(home / "init/output.ini", "[DAX]\nActive=1\nCompression=1\nMode=0\n");
  }
  // With orv set, the session owns the target and connects it while opening. Without it nothing
  // reaches the client, and the test builds a TOrvTarget of its own.
  bool Open(bool orv) {
    TReplaySession::Options o;
    o.home = home.path().string();
    o.code = "F1";
    o.locale = platform::TLocaleSettings::englishLike();
    o.orv = orv;
    o.orvLibrary = HALVEX_LIBRARY;
    o.trace = true;
    o.log = &log;
    session = std::make_unique<TReplaySession>(o);
    std::string error;
    EXPECT_TRUE(session->Open(&error)) << error;
    session->Database().CreateSymbolTable("DAX");
    session->Database().RefreshTables();
    return error.empty();
  }
  // Gives each recorded call as its slot number and arguments, such as "17 1". From 1 skips the
  // connecting call when the session made it.
  std::vector<std::string> Calls(std::size_t from = 0) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < rec->calls.size(); ++i) {
      std::string line = std::to_string(rec->calls[i].slot);
      for (const auto& a : rec->calls[i].args) line += " " + a;
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(OrvFixture, ReplayedTicksReachTheClientAsLastAskAndBidWithTheirOwnStamps) {
  ASSERT_TRUE(Open(true));
  ASSERT_EQ(Calls(), (std::vector<std::string>{"17 1"}));  // Connected(1) switched it on
  session->ReplayLine(".GDAXI;A;100.5;3;12/13/2026;13:05:07", 1);
  // The mid is (100.5 + 100.25) / 2 = 100.375 and its volume 3 + 4 = 7.
  session->ReplayLine(".GDAXI;B;100.25;4;12/13/2026;13:05:09", 2);
  // The first ask alone: the bid takes its price, without volume. Every tick moves the date and
  // time of both sides. Then the bid: last = mid 100.375 with the volumes of both sides.
  EXPECT_EQ(Calls(1), (std::vector<std::string>{
                          "23 'DAX' 100.5 3 '20261213130507'",
                          "8 'DAX' 100.5 3 '20261213130507'",
                          "12 'DAX' 100.5 0 '20261213130507'",
                          "23 'DAX' 100.375 7 '20261213130509'",
                          "8 'DAX' 100.5 3 '20261213130509'",
                          "12 'DAX' 100.25 4 '20261213130509'",
                      }));
  EXPECT_NE(log.str().find("DAX 100.375 7 20261213130509\nRTError: 0\nAskError: 0\nBidError: 0\n"),
            std::string::npos)
      << log.str();
}

TEST_F(OrvFixture, FailedPlaybackCallsAreTracedAndTheNextDispatchStillRuns) {
  ASSERT_TRUE(Open(true));
  // Slot 23, the last price, now answers -1, while ask and bid keep their default reply.
  rec->replies[23] = orvane_standin::Reply{0, true, -1, 0, {}};
  session->ReplayLine(".GDAXI;A;100.5;3;12/13/2026;13:05:07", 1);
  session->ReplayLine(".GDAXI;A;101;2;12/13/2026;13:05:08", 2);
  // Two ticks of three calls each: a failed last price holds back neither the ask and bid of its
  // own tick nor the next tick.
  EXPECT_EQ(Calls(1).size(), 6u);
  EXPECT_NE(log.str().find("RTError: -1\nAskError: 0\nBidError: 0\n"), std::string::npos);
}

TEST_F(OrvFixture, HistoryIsPlayedAsFourLastPricesPerBarAtThePeriodEnd) {
  ASSERT_TRUE(Open(false));
  auto key = [](int h, int m) {
    return MinuteKeyOf(platform::EncodeDateTime(2026, 12, 13, h, m, 0, 0));
  };
  for (auto [minute, o, h, l, c, v] : {std::tuple{5, 1.1, 1.3, 1.0, 1.2, 50},
                                       std::tuple{6, 2.1, 2.3, 2.0, 2.2, 60}}) {
    TQuote bar;
    bar.Minutes = static_cast<std::int32_t>(key(13, minute));
    bar.Open = o, bar.High = h, bar.Low = l, bar.Close = c, bar.Volume = v;
    bar.NewBar = true;
    ASSERT_TRUE(session->Database().StoreBar("DAX", bar));
  }
  TOrvTarget target(*session, platform::TLocaleSettings::englishLike());
  target.SetLibraryPath(HALVEX_LIBRARY);
  std::vector<bool> lamp;
  auto running = [&](bool on) { lamp.push_back(on); };
  // Missing or misordered dates: no call.
  EXPECT_EQ(ExportToOrv(session->Database(), target, {"DAX", -1, key(13, 10)}, running).errorNumber, 103);
  // The start lies after the end here, which has its own number, 104; the missing start above
  // gives 103.
  EXPECT_EQ(ExportToOrv(session->Database(), target, {"DAX", key(13, 10), key(13, 0)}, running).errorNumber, 104);
  EXPECT_TRUE(rec->calls.empty());
  TOrvExportResult r = ExportToOrv(session->Database(), target, {"DAX", key(13, 0), key(13, 10)}, running);
  EXPECT_EQ(r.error, "");
  // Open, high, low and close go out in this order, and only the close carries the bar's volume,
  // so it is counted once. Prices have up to 17 significant digits: 1.1 shows its binary
  // remainder, 1.3 does not.
  const std::vector<std::string> first = {"23 'DAX' 1.1000000000000001 0 '20261213130500'",
                                          "23 'DAX' 1.3 0 '20261213130500'",
                                          "23 'DAX' 1 0 '20261213130500'",
                                          "23 'DAX' 1.2 50 '20261213130500'"};
  const std::vector<std::string> second = {"23 'DAX' 2.1000000000000001 0 '20261213130600'",
                                           "23 'DAX' 2.2999999999999998 0 '20261213130600'",
                                           "23 'DAX' 2 0 '20261213130600'",
                                           "23 'DAX' 2.2000000000000002 60 '20261213130600'"};
  // Neither 17 nor 39 is expected: the export plays its prices without switching the target on or
  // off.
  std::vector<std::string> expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(Calls(), expected);  // every stored row once, the last one too
  // One on and one off in total, so the two refused exports never touched the lamp.
  EXPECT_EQ(lamp, (std::vector<bool>{true, false}));
}

// Switch returns whether the attempt could be carried out, while On tells the resulting state; the
// two differ when the bridge answers with something other than 0.
TEST_F(OrvFixture, TheSwitchFollowsTheBridgesAnswersAndAMissingLibraryIsRefused) {
  ASSERT_TRUE(Open(false));
  TOrvTarget target(*session, platform::TLocaleSettings::englishLike());
  target.SetLibraryPath((home / "nowhere/libhalvex.so"));
  std::string error;
  EXPECT_FALSE(target.Switch(&error));
  EXPECT_NE(error.find("nowhere/libhalvex.so: no such file"), std::string::npos) << error;
  EXPECT_FALSE(target.On());

  target.SetLibraryPath(HALVEX_LIBRARY);
  rec->replies[17] = orvane_standin::Reply{0, true, 1, 0, {}};
  EXPECT_TRUE(target.Switch(&error));
  EXPECT_FALSE(target.On());  // Connected answered 1
  rec->replies[17].integer = 0;
  EXPECT_TRUE(target.Switch(&error));
  EXPECT_TRUE(target.On());
  // Slot 39 is TearDown; a nonzero answer leaves the target on, although Switch itself succeeds.
  rec->replies[39] = orvane_standin::Reply{0, true, 2, 0, {}};
  EXPECT_TRUE(target.Switch(&error));
  EXPECT_TRUE(target.On());  // TearDown answered 2
  // The bridge has let its client go all the same, so the next TearDown has nothing to call.
  EXPECT_TRUE(target.Switch(&error));
  EXPECT_FALSE(target.On());
  // Five switches leave three calls: the missing library and the last switch off never reach the
  // client.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"17 1", "17 1", "39"}));
}

}  // namespace
}  // namespace qavix
