// Tests of the Elwave output: the switch, the value texts, and the history replay seen by a client
// advised on the Elwave items of the program's DDE server: every stored bar, in key order.
#include "outputs/elwave/elwave_export.h"

#include "feeds/dde/dde_server.h"
#include "feeds/dde/dde_test_fixture.h"

using namespace std::chrono_literals;

namespace qavix {
namespace {

// Each test starts from a database whose connection rows offer four items on the EURUSD topic, a
// DDE server built over them, and the client of the base fixture. The history test stores bars,
// exports them through that server and compares what the advised client receives, while the other
// two check the table switch and the date texts directly. Key turns a time on 13 December 2026
// into the minute key that Store files a bar under, so the ranges given to the export line up with
// the stored bars. The connection rows are inserted before the server is constructed and
// registered.
struct ElwaveTest : DdeFeedTest {
  std::unique_ptr<TDDEServer> dde;
  void SetUp() override {
    DdeFeedTest::SetUp();
    auto& sql = db->Sql();
    ASSERT_TRUE(sql.run("INSERT INTO DDEConnections VALUES ('Elwave', 'EURUSD', '', 1)"));
    auto item = [&](const char* i, int v, int f) {
      ASSERT_TRUE(sql.run("INSERT INTO DDEConnectionItems (Connection, Server, Topic, Item, "
                          "ValueIx, DateFormatIx, RelationIx) VALUES ('Elwave', ?, 'EURUSD', ?, "
                          "?, ?, 0)",
                          {service, i, std::int64_t{v}, std::int64_t{f}}));
    };
    item("Close", 9, 0);
    item("Date", 4, 2);
    item("Volume", 10, 0);
    item("AskVolume", 15, 0);  // no value of its own: skipped
    dde = std::make_unique<TDDEServer>(registry, server, sql);
    ASSERT_TRUE(dde->Register());
  }
  std::int64_t Key(int h, int m) {
    return TCommons::MinuteKey(platform::EncodeDateTime(2026, 12, 13, h, m, 0));
  }
  void Store(int h, int m, double close, int volume) {
    TQuote q;
    q.Open = q.High = q.Low = q.Close = close;
    q.Volume = volume;
    q.Minutes = static_cast<std::int32_t>(Key(h, m));
    q.LastTick = platform::EncodeDateTime(2026, 12, 13, h, m, 0);
    q.NewBar = true;
    ASSERT_TRUE(db->StoreBar("EURUSD", q));
  }
};

TEST_F(ElwaveTest, SwitchPressedTwiceLeavesEveryTableOff) {
  SwitchElwave(registry, true);
  for (auto& t : registry.Tables()) EXPECT_TRUE(t->Output.SendToElwave);
  SwitchElwave(registry, false);
  for (auto& t : registry.Tables()) EXPECT_FALSE(t->Output.SendToElwave);
}

TEST_F(ElwaveTest, HistoryReachesAnAdvisedClientBarByBarInKeyOrder) {
  Store(9, 2, 1.12, 20);  // stored out of order on purpose
  Store(9, 1, 1.11, 10);
  Store(9, 3, 1.13, 30);
  std::vector<std::string> got;
  client.onData([&](int, const std::string&, const std::string&, const std::string& i,
                    const std::string& v) { got.push_back(i + "=" + v); });

  // Without a client there is no conversation: every poke is reported, the export goes on.
  std::vector<std::string> missing;
  auto r = ExportToElwave(*db, *dde, "EURUSD", Key(9, 0), Key(9, 5),
                          [&](const std::string& where) { missing.push_back(where); });
  EXPECT_EQ(r.bars, 3);
  // Three bars times the three items that have a value give nine pokes; the AskVolume row is
  // skipped and so adds no failure.
  EXPECT_EQ(r.failedPokes, 9);
  EXPECT_EQ(missing[0], service + "|EURUSD");

  int h = client.openConversation(service, "EURUSD");
  int advised = 0;
  for (const char* i : {"Close", "Date", "Volume"})
    client.startAdvise(h, i, [&](bool ok, const std::string&) { advised += ok; });
  // The advises have to be confirmed before the second export, because a value published earlier
  // would not reach this client.
  ASSERT_TRUE(loop.pumpUntil([&] { return advised == 3; }, 5s));
  EXPECT_TRUE(got.empty());  // nothing was published before
  r = ExportToElwave(*db, *dde, "EURUSD", Key(9, 0), Key(9, 5), nullptr);
  EXPECT_EQ(r.failedPokes, 0);
  ASSERT_TRUE(loop.pumpUntil([&] { return got.size() == 9; }, 5s));
  // Within a bar the items come in the order SetUp inserted their rows, and the bars come by key,
  // although 9:02 was stored before 9:01.
  const std::vector<std::string> want = {"Close=1.11", "Date=13/12/2026", "Volume=10",
                                         "Close=1.12", "Date=13/12/2026", "Volume=20",
                                         "Close=1.13", "Date=13/12/2026", "Volume=30"};
  EXPECT_EQ(got, want);

  // A table that does not exist is reported through the hint, while a range that runs backwards is
  // reported through the error number.
  EXPECT_EQ(ExportToElwave(*db, *dde, "GBPUSD", Key(9, 0), Key(9, 5), nullptr).hint, 101);
  EXPECT_EQ(ExportToElwave(*db, *dde, "EURUSD", Key(9, 5), Key(9, 0), nullptr).errorNumber, 104);
}

TEST_F(ElwaveTest, DatesFollowTheirFormat) {
  TCompressedQuote bar;
  bar.LastTick = platform::EncodeDateTime(2026, 12, 13, 9, 5, 0);
  struct Case {
    int format;
    const char* text;
  } cases[] = {{0, "12/13/2026"}, {1, "13.12.2026"}, {2, "13/12/2026"}, {4, "12/13/2026"},
               {6, "13.12.26"},   {7, "12/13/26"}};
  std::string text;
  // The value index 4 is the one the fixture's Date item uses, so only the format varies here. The
  // time 9:05 in the bar must leave no trace in the text.
  for (const Case& c : cases) {
    TElwaveItem item{"S", "T", "I", 4, c.format};
    ASSERT_TRUE(ElwaveValue(bar, item, locale, text));
    EXPECT_EQ(text, c.text) << c.format;
  }
}

}  // namespace
}  // namespace qavix
