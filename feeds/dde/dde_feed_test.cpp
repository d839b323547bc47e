// Tests of the DDE client feed on a real quote database and real DDE conversations: the value
// index and symbol rules (tables of settings and values), rejected values, and a feed that
// receives prices from a DDE server and stores their bars, and that shows disconnected when the
// server goes away.
#include "feeds/dde/dde_test_fixture.h"

using namespace std::chrono_literals;

namespace qavix {
namespace {

TEST_F(DdeFeedTest, ValueIndexAndSymbolFollowTheSettings) {
  struct Case {
    const char* keys;
    const char* topic;
    const char* item;
    const char* value;
    int symbol;  // 0 EURUSD, 1 GBPUSD
    double bid, ask;
  } cases[] = {
      // A template item: the value index of "%.BID", the symbol is the item without ".BID".
      {"DDET=FX\nDDEI=%.BID;%.ASK\nVR=I\nVT=BidPrice;AskPrice\nVS=1.23;1.23\n", "FX", "GBPUSD.ask",
       "1.2", 1, 0, 1.2},
      {"DDET=FX\nDDEI=%.BID;%.ASK\nVR=I\nVT=BidPrice;AskPrice\nVS=1.23;1.23\n", "FX", "GBPUSD.BID",
       "1.3", 1, 1.3, 0},
      // By topic: the topic's position picks the value list.
      {"DDET=BID,ASK\nDDEI=EURUSD\nVR=T\nVT=BidPrice;AskPrice\nVS=1.23;1.23\n", "ASK", "EURUSD",
       "1.1", 0, 0, 1.1},
      // One item per symbol: the item is the symbol.
      {"DDET=FX\nDDEI=Symbols\nVR=I\nVT=BidPrice,AskPrice\nVS=1.23,1.23\n", "FX", "EURUSD",
       "1.1;1.2", 0, 1.1, 1.2},
      // One topic per symbol: the topic is the symbol.
      {"DDET=Symbols\nDDEI=Quote\nVR=T\nVT=MidPrice\nVS=1.23\n", "GBPUSD", "Quote", "1.5", 1, 1.5,
       0},
      // The symbol travels in the value.
      {"DDET=FX\nDDEI=All\nVR=I\nVT=Symbol,BidPrice,AskPrice\nVS=x,1.23,1.23\n", "FX", "All",
       "EURUSD;1.2345;1.2347", 0, 1.2345, 1.2347},
      // A price of another format is ignored.
      {"DDET=FX\nDDEI=%.BID\nVR=I\nVT=BidPrice\nVS=1.2345\n", "FX", "EURUSD.BID", "1.1", 0, 0, 0},
  };
  for (const Case& c : cases) {
    TDDEFeedConfig config;
    TFeedItem& item = Configure(c.keys, &config);
    for (auto& s : item.Symbols) *s->State = TBidAskQuote{};
    DispatchDDEValues(item, config, service, c.topic, c.item, c.value);
    // A side without a price of its own takes the other side's in the bar, so only the sides
    // that were set are compared (both stay 0 when nothing was taken).
    const TBidAskQuote& q = State(item, c.symbol);
    if (c.bid != 0 || c.ask == 0) {
      EXPECT_DOUBLE_EQ(q.BidPrice, c.bid) << c.keys << c.item;
    }
    if (c.ask != 0 || c.bid == 0) {
      EXPECT_DOUBLE_EQ(q.AskPrice, c.ask) << c.keys << c.item;
    }
    EXPECT_DOUBLE_EQ(State(item, 1 - c.symbol).BidPrice, 0) << c.keys;
  }
}

TEST_F(DdeFeedTest, TimesFollowTheirFormatAndBadValuesAreRejected) {
  TDDEFeedConfig config;
  TFeedItem& item = Configure(
      "DDET=FX\nDDEI=%.Q\nVR=I\nVT=BidTime,BidPrice,AskPrice\nVS=hh:mm,1.23,1.23\n", &config);
  EXPECT_FALSE(config.StampOnReceipt());
  DispatchDDEValues(item, config, service, "FX", "EURUSD.Q", "13:05;1.1;1.2");
  const TBidAskQuote& q = State(item, 0);
  EXPECT_DOUBLE_EQ(q.BidTime, *platform::TryEncodeTime(13, 5, 1, 0));  // no seconds: second 1
  EXPECT_DOUBLE_EQ(q.BidDate, platform::EncodeDateTime(2026, 12, 14, 0, 0, 0));
  EXPECT_DOUBLE_EQ(q.AskPrice, 1.2);

  struct Bad {
    const char* value;
    const char* says;
  } bad[] = {{"9:5;7.1;7.2", "shorter than its format"},
             {"1x:05;7.1;7.2", "does not fit"},
             {"25:05;7.1;7.2", "not a time of day"}};
  // The value is rejected whole: neither its time nor its prices are taken, and a symbol that
  // had no quote yet gets no bar.
  const TBidAskQuote& fresh = State(item, 1);
  for (const Bad& b : bad) {
    for (const char* target : {"EURUSD.Q", "GBPUSD.Q"}) {
      failures.clear();
      DispatchDDEValues(item, config, service, "FX", target, b.value);
      ASSERT_EQ(failures.size(), 1u) << b.value;
      EXPECT_NE(failures[0].find(b.says), std::string::npos) << failures[0];
      EXPECT_NE(failures[0].find("is rejected"), std::string::npos) << failures[0];
    }
    EXPECT_DOUBLE_EQ(q.BidTime, *platform::TryEncodeTime(13, 5, 1, 0));
    EXPECT_DOUBLE_EQ(q.BidPrice, 1.1);
    EXPECT_DOUBLE_EQ(q.AskPrice, 1.2);
    EXPECT_DOUBLE_EQ(fresh.BidPrice, 0);
    EXPECT_DOUBLE_EQ(fresh.AskPrice, 0);
  }
  EXPECT_EQ(db->CountBars("GBPUSD", 0, INT64_MAX), 0);
  // Fewer sub-values than names, an item no list knows, a conversation no feed opened.
  failures.clear();
  DispatchDDEValues(item, config, service, "FX", "EURUSD.Q", "13:06");
  EXPECT_DOUBLE_EQ(q.AskPrice, 1.2);
  DispatchDDEValues(item, config, service, "FX", "EURUSD.X", "1");
  feed.OnData(999, service, "FX", "EURUSD.Q", "13:07;2;2");
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_NE(failures[0].find("has 1 parts for 3 names"), std::string::npos);
  EXPECT_NE(failures[1].find("no value type list"), std::string::npos);
  EXPECT_NE(failures[2].find("no feed opened"), std::string::npos);
  EXPECT_DOUBLE_EQ(q.AskPrice, 1.2);
}

TEST_F(DdeFeedTest, SettingsWithoutAValueIndexRuleAreRefused) {
  TDDEFeedConfig config;
  WriteFile(home / "feeds/DDE/GUI.ini", "[DEFAULT]\nCT=1\nDDES=S\nDDET=T\nDDEI=I\nVR=X\n");
  std::string error;
  EXPECT_FALSE(config.Load(home / "feeds/DDE/GUI.ini", home / "feeds/feeds.ini", &error));
  EXPECT_NE(error.find("VR"), std::string::npos);
}

TEST_F(DdeFeedTest, PricesFromADdeServerBecomeStoredBars) {
  ASSERT_TRUE(server.registerService(service));
  for (const char* i : {"EURUSD.BID", "EURUSD.ASK", "GBPUSD.BID", "GBPUSD.ASK"})
    server.addItem(service, "FX", i);
  TFeedItem& item = Configure("DDET=FX\nDDEI=%.BID;%.ASK\nVR=I\nVT=BidPrice;AskPrice\n"
                              "VS=1.23;1.23\n");
  item.Advising = false;
  int stateChanges = 0;
  registry.AddStateListener([&](TFeedItem&) { ++stateChanges; });
  item.Connect();
  ASSERT_TRUE(item.Connected);
  item.StartAdvise();
  ASSERT_TRUE(item.Advising);
  ASSERT_TRUE(loop.pumpUntil([&] { return server.hasConversation(service, "FX"); }, 5s));
  auto publish = [&](const char* i, const char* v) {
    server.updateItem(service, "FX", i, v);
  };
  publish("EURUSD.BID", "1.1000");
  publish("EURUSD.ASK", "1.1002");
  ASSERT_TRUE(loop.pumpUntil([&] { return State(item, 0).AskPrice == 1.1002; }, 5s));
  now = platform::EncodeDateTime(2026, 12, 14, 9, 1, 10);
  publish("EURUSD.BID", "1.1010");
  ASSERT_TRUE(loop.pumpUntil([&] { return State(item, 0).BidPrice == 1.101; }, 5s));
  EXPECT_EQ(db->CountBars("EURUSD", 0, INT64_MAX), 1);  // the 09:00 bar is stored
  EXPECT_DOUBLE_EQ(registry.Table("EURUSD")->Bar.Close, (1.101 + 1.1002) / 2);  // the mid

  // The server ends: the feed is shown disconnected, not "connected" with nothing arriving.
  server.unregisterService(service);
  ASSERT_TRUE(loop.pumpUntil([&] { return !item.Connected; }, 5s));
  EXPECT_FALSE(item.Advising);
  EXPECT_GE(stateChanges, 1);
  item.Connect();
  EXPECT_FALSE(item.Connected);
  EXPECT_EQ(hints.back(), "TFeedItem 101");
}

}  // namespace
}  // namespace qavix
