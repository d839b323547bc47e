// The TaiPan feed against the stand-in real-time server: connect, registrations by symbol number,
// events turned into ticks that reach db.db59, status hints, and the failures that leave the feed
// unconnected.
#include "adapters/taipan/taipan_feed.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <sstream>

#include "program/replay/replay.h"
#include "platform/locale/date_time.h"
#include "quotes/db/quote_database.h"
#include "platform/testing/support/temp_dir.h"
#include "testing/taipan/taipan_standin.h"

namespace qavix {
namespace {

using platform::com::Date;
using platform::com::Variant;
using testing_support::WriteFile;

struct TaiPanFeed : ::testing::Test {
  testing_support::TempDir home{"taipan"};
  std::ostringstream log;
  std::unique_ptr<TReplaySession> session;
  std::unique_ptr<TFrmDF_TP> adapter;
  std::vector<int> hints;
  taipan_standin::Control* control = nullptr;
  TFeedItem* feed = nullptr;

  void SetUp() override {
    WriteFile(home / "components.ini",
              "[{3E5B1C0D-7A2F-4B8E-9C61-0D4F2A7B9E35}]\nProgID=Qavix.TaiPanStandIn.1\n"
              "VersionIndependentProgID=Qavix.TaiPanStandIn\nLibrary=" TAIPAN_STANDIN_LIBRARY "\n");
    ::setenv("QAVIX_COM_REGISTRY", (home / "components.ini").c_str(), 1);
    control = reinterpret_cast<taipan_standin::ControlFn>(
        ::dlsym(::dlopen(TAIPAN_STANDIN_LIBRARY, RTLD_NOW | RTLD_LOCAL), taipan_standin::kControlSymbol))();
    control->Reset();
    WriteFile(home / "feeds/feeds.ini", "[RTFEEDS]\nTP=TaiPan\n[EODFEEDS]\n");
    WriteFile(home / "feeds/TP/GUI.ini", "[DEFAULT]\nCT=6\nSYMB=A\n[TAIPAN]\nCLSID=Qavix.TaiPanStandIn\n");
    WriteFile(home / "feeds/TP/symbols.ini",
              "[SAP]\nA=846900\nTABLE=SAP\nPRIORITY=1\nMAXIDLE=600\n[BAD]\nA=x1\nTABLE=0\n");
    TReplaySession::Options o;
    o.home = home.path().string();
    o.code = "TP";
    o.locale = platform::TLocaleSettings::germanLike();
    o.log = &log;
    session = std::make_unique<TReplaySession>(o);
    std::string error;
    ASSERT_TRUE(session->Open(&error)) << error;
    session->Database().CreateSymbolTable("SAP");
    session->Database().RefreshTables();
    TFeedRegistry& registry = session->Registry();
    registry.SetTables(session->Database().TableNames());
    adapter = std::make_unique<TFrmDF_TP>(registry, [this](int hint) { hints.push_back(hint); });
    registry.RegisterAdapter(TFrmDF_TP::kConnectionType, adapter.get());
    feed = &registry.CreateFeedItem("TP", false);
    feed->SetupSymbols();
  }
  void Fire(int id, std::int32_t number, float price, float volume, int h, int m, int s) {
    const double at = platform::EncodeDateTime(2026, 12, 13, h, m, s);
    session->AdvanceTo(at);
    ASSERT_EQ(control->fire(id, std::vector<Variant>{Variant(number), Variant(price), Variant(volume), Variant(Date{at})}), 1);
  }
};

TEST_F(TaiPanFeed, EventsOfRegisteredNumbersBecomeTicksAndBarsInTheDatabase) {
  feed->Connect();
  ASSERT_TRUE(feed->Connected) << log.str();
  feed->StartAdvise();
  EXPECT_TRUE(feed->Advising);
  // Registrations are rebuilt by symbol number; a number that is not one registers 0.
  EXPECT_EQ(control->registered, (std::vector<std::int32_t>{846900, 1, 0, 1}));
  EXPECT_EQ(control->clears, 1);

  Fire(taipan::kBrief, 846900, 12.5f, 300.7f, 13, 5, 0);
  const TBidAskQuote& state = *feed->Symbols[0]->State;
  EXPECT_EQ(state.AskPrice, 12.5);
  EXPECT_EQ(state.AskVolume, 300);  // truncated toward zero
  EXPECT_EQ(state.AskMinutes, MinuteKeyOf(platform::EncodeDateTime(2026, 12, 13, 13, 5, 0)));
  Fire(taipan::kGeld, 846900, 12.3f, 4.9f, 13, 6, 0);
  EXPECT_EQ(state.BidPrice, 12.3);  // the float's own digits, not 12.300000190734863
  EXPECT_EQ(state.BidVolume, 4);
  Fire(taipan::kBezahlt, 846900, 12.4f, 10.0f, 13, 6, 30);
  EXPECT_EQ(state.AskPrice, 12.4);  // a trade moves both sides
  EXPECT_EQ(state.BidPrice, 12.4);
  Fire(taipan::kBrief, 999, 1.0f, 1.0f, 13, 6, 40);  // a number the feed does not have: no change
  EXPECT_EQ(state.AskPrice, 12.4);
  session->Registry().StoreCurrentBars();  // the bar of 13:06 is still open
  std::vector<TBarRow> rows;
  session->Database().ForEachBar("SAP", 0, INT64_MAX, [&](const TBarRow& r) {
    rows.push_back(r);
    return true;
  });
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Minutes, MinuteKeyOf(platform::EncodeDateTime(2026, 12, 13, 13, 5, 0)));
  EXPECT_EQ(rows[0].Close, "12,5");
  EXPECT_EQ(rows[0].Volume, 300);
  // 13:06: the bid makes the mid (12.3 + 12.5) / 2 = 12.4, then the trade at 12.4 (volume 5 + 5).
  EXPECT_EQ(rows[1].Open, "12,4");
  EXPECT_EQ(rows[1].Close, "12,4");
  EXPECT_EQ(rows[1].Volume, 300 + 4 + 10);

  // Every digit of a float that needs more than seven, and volumes no tick can hold (refused
  // whole: the price stays).
  Fire(taipan::kBrief, 846900, 16384.125f, 1.0f, 13, 6, 41);
  EXPECT_EQ(state.AskPrice, 16384.125);
  Fire(taipan::kBrief, 846900, 1234567.25f, 1.0f, 13, 6, 42);
  EXPECT_EQ(state.AskPrice, 1234567.25);
  for (float volume : {std::numeric_limits<float>::quiet_NaN(), 3e9f, -3e9f,
                       std::numeric_limits<float>::infinity()}) {
    Fire(taipan::kBrief, 846900, 99.5f, volume, 13, 6, 43);
    EXPECT_EQ(state.AskPrice, 1234567.25) << volume;
  }
  Fire(taipan::kBrief, 846900, 12.4f, 0.0f, 13, 6, 44);
  EXPECT_EQ(state.AskPrice, 12.4);

  feed->StopAdvise();
  EXPECT_TRUE(control->registered.empty());
  feed->Disconnect();
  EXPECT_FALSE(feed->Connected);
  EXPECT_EQ(control->fire(taipan::kBrief, {}), 0);  // the sink is gone
}

TEST_F(TaiPanFeed, StatusShowsTheHintOfItsNumber) {
  feed->Connect();
  ASSERT_TRUE(feed->Connected);
  EXPECT_EQ(control->fire(taipan::kStatus, std::vector<Variant>{Variant(std::int32_t(3))}), 1);
  EXPECT_EQ(hints, (std::vector<int>{105}));
}

TEST_F(TaiPanFeed, FailuresAreReportedAndLeaveTheFeedUnconnected) {
  feed->Disconnect();  // before any connect: only unconnected
  EXPECT_FALSE(feed->Connected);
  EXPECT_EQ(control->servers, 0);

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"no connection point", [&] { control->noConnectionPoint = true; }, "error FrmDF_TP/102: TaiPanRTLibIDataStreamEvents1"},
      {"no stream", [&] { control->noStream = true; }, "error FrmDF_TP/101: DataStream"},
      {"no server class", [&] { WriteFile(home / "feeds/TP/GUI.ini", "[DEFAULT]\nCT=6\nSYMB=A\n[TAIPAN]\nCLSID= \n"); },
       "error FrmDF_TP/103: " + (home / "feeds/TP/GUI.ini")},
      {"unknown server class", [&] { WriteFile(home / "feeds/TP/GUI.ini", "[DEFAULT]\nCT=6\nSYMB=A\n[TAIPAN]\nCLSID=Other.Server\n"); },
       "error FrmDF_TP/101: Other.Server ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case on a fresh adapter, as a new run of the program would be.
    adapter = std::make_unique<TFrmDF_TP>(session->Registry(), nullptr);
    session->Registry().RegisterAdapter(TFrmDF_TP::kConnectionType, adapter.get());
    control->Reset();
    c.arrange();
    log.str("");
    feed->Connect();
    EXPECT_FALSE(feed->Connected);
    EXPECT_NE(log.str().find(c.error), std::string::npos) << log.str();
  }
}

}  // namespace
}  // namespace qavix
