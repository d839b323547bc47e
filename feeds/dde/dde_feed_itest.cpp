// The DDE road end to end with outside programs: `qavix-dde serve` publishes EUR/USD prices as a
// feed program would, the DDE feed receives them and the bars land in db.db59, and the table's
// bars reach `qavix-dde advise`, a chart program advised on the program's own DDE server.
#include "feeds/dde/dde_server.h"
#include "feeds/dde/dde_test_fixture.h"
#include "platform/testing/support/child_process.h"

using namespace std::chrono_literals;

namespace qavix {
namespace {

using testing_support::ChildProcess;

TEST_F(DdeFeedTest, OutsideFeedToDatabaseAndOutsideChart) {
  const std::string feedService = "QAVIXFX" + std::to_string(::getpid());
  ChildProcess source({QAVIX_DDE, "serve", feedService, "FX", "EURUSD.BID=1.1000",
                       "EURUSD.ASK=1.1002"});
  ASSERT_TRUE(source.waitForOutput("serving " + feedService + "\n"));

  // Our server publishes the close of table EURUSD as item Close of topic EURUSD.
  WriteFile(home / "init/output.ini", "[EURUSD]\nActive=1\nCompression=1\nMode=0\n");
  auto& sql = db->Sql();
  ASSERT_TRUE(sql.run("INSERT INTO DDEConnections VALUES ('Chart', 'EURUSD', '', 1)"));
  ASSERT_TRUE(sql.run("INSERT INTO DDEConnectionItems (Connection, Server, Topic, Item, ValueIx, "
                      "DateFormatIx, RelationIx) VALUES ('Chart', ?, 'EURUSD', 'Close', 9, 0, 0)",
                      {service}));
  TDDEServer ours(registry, server, sql);
  targets.DDE = &ours;
  ASSERT_TRUE(ours.Register());

  WriteFile(home / "feeds/DDE/GUI.ini",
            "[DEFAULT]\nCT=1\nSYMB=A\nSYMBDELIMITER=\nDDES=" + feedService +
                "\nDDET=FX\nDDEI=%.BID;%.ASK\nVR=I\nVT=BidPrice;AskPrice\nVS=1.23;1.23\n");
  TFeedItem& feedItem = registry.CreateFeedItem("DDE", false);
  feedItem.LoadSettings();
  feedItem.SetupSymbols();
  feedItem.Connect();
  ASSERT_TRUE(feedItem.Connected);
  feedItem.StartAdvise();
  ASSERT_TRUE(feedItem.Advising);
  const TBidAskQuote& q = *feedItem.Symbols[0]->State;
  ASSERT_TRUE(loop.pumpUntil([&] { return q.AskPrice == 1.1002 && q.BidPrice == 1.1; }, 10s));

  // The chart program advises on our item; the prices that follow reach it as bars.
  ChildProcess chart({QAVIX_DDE, "advise", "--count", "2", service, "EURUSD", "Close"});
  ASSERT_TRUE(loop.pumpUntil([&] { return server.adviseLoops(service, "EURUSD", "Close") == 1; },
                             10s));
  EXPECT_TRUE(registry.Table("EURUSD")->Output.SendToDDE);
  source.write("EURUSD.BID=1.1010\n");
  ASSERT_TRUE(loop.pumpUntil([&] { return q.BidPrice == 1.101; }, 10s));
  now = platform::EncodeDateTime(2026, 12, 14, 9, 1, 5);  // the next minute
  source.write("EURUSD.ASK=1.1020\n");
  ASSERT_TRUE(loop.pumpUntil([&] { return q.AskPrice == 1.102; }, 10s));
  EXPECT_EQ(db->CountBars("EURUSD", 0, INT64_MAX), 1);  // the 09:00 bar is in db.db59
  EXPECT_EQ(chart.wait(), 0);
  EXPECT_EQ(chart.output(), "Close=1.1006\nClose=1.1015\n");  // mid of bid and ask, in order
}

}  // namespace
}  // namespace qavix
