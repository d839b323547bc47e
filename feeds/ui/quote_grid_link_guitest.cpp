// The main window's quote grid as the feed model fills it: one row per symbol of an advising
// feed, the first symbol in the first row under the header, prices with their trend colours.
#include "feeds/ui/quote_grid_link.h"

#include <gtest/gtest.h>

#include "feeds/setup/setup_fixture.h"
#include "platform/locale/date_time.h"

namespace qavix {
namespace {

using testing_support::WriteFile;

struct QuoteGridTest : TSetupFixture {
  TQuoteGridModel model;
  TQuoteGridLink link{model};
  void SetUp() override {
    TSetupFixture::SetUp();
    path = std::make_unique<TTickPath>(*global, *db, *timers, &link);
    path->Registry().RegisterAdapter(2, &adapter);
    db->CreateSymbolTable("DAX");
    db->CreateSymbolTable("GOLD");
    WriteFile(Feeds("feeds.ini"), "[RTFEEDS]\nF1=Feed one\n");
    WriteFile(Feeds("F1/GUI.ini"), "[DEFAULT]\nCT=2\nSYMB=S\n");
    WriteFile(Feeds("F1/symbols.ini"), "[DAX]\nS=FDAX\nTABLE=DAX\nPRIORITY=1\nMAXIDLE=30\n"
                                       "[GOLD]\nS=XAU\nTABLE=GOLD\nPRIORITY=1\nMAXIDLE=30\n");
  }
};

TEST_F(QuoteGridTest, AdvisingFeedFillsOneRowPerSymbolFromTheTop) {
  TFeedItem& feed = path->Registry().CreateFeedItem("F1", false);
  feed.SetupSymbols();
  feed.Connect();
  path->Registry().RebuildQuoteGrid();
  EXPECT_EQ(model.rowCount(), 0);  // not advising: no rows, not even an empty one
  feed.StartAdvise();
  ASSERT_TRUE(feed.Advising);
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.Cell(0, 0), "Feed one");
  EXPECT_EQ(model.Cell(0, 1), "FDAX");
  EXPECT_EQ(model.Cell(0, 2), "DAX");
  EXPECT_EQ(model.Cell(1, 1), "XAU");
  EXPECT_EQ(model.Cell(1, 2), "GOLD");

  std::vector<std::string> tick{"XAU", "A", "2650.5", "3", "12/14/2026", "09:00:10"};
  ASSERT_EQ(feed.ReceiveQuote(tick), TFeedItem::TickResult::kAccepted) << feed.LastError();
  EXPECT_EQ(model.Cell(1, 3), "2650.5");
  EXPECT_NE(model.data(model.index(1, 3), Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
  EXPECT_EQ(model.Cell(0, 3), "0");  // the other symbol keeps its row
  EXPECT_EQ(model.rowCount(), 2);
}

TEST_F(QuoteGridTest, PricesKeepTheirDecimalsFlashTheirChangeAndStaleRowsAreMarked) {
  using namespace std::chrono_literals;
  model.SetFlashLoop(&loop);
  model.SetStaleTexts({"", "not connected", "idle"});
  TFeedItem& feed = path->Registry().CreateFeedItem("F1", false);
  feed.SetupSymbols();
  feed.Connect();
  feed.StartAdvise();
  ASSERT_EQ(model.rowCount(), 2);
  auto tick = [&](const char* side, const char* price, const char* time) {
    std::vector<std::string> t{"FDAX", side, price, "1", "12/14/2026", time};
    ASSERT_EQ(feed.ReceiveQuote(t), TFeedItem::TickResult::kAccepted) << feed.LastError();
  };
  auto pass = [&](std::chrono::milliseconds d) {
    clock.advance(d);
    loop.pump(0ms);
  };
  tick("B", "1.1030", "09:00:01");
  EXPECT_EQ(model.Cell(0, 5), "1.1030");  // the instrument's four decimals, not "1.103"
  EXPECT_EQ(model.Flash(0, 5), 0);        // a first price has nothing to differ from
  EXPECT_EQ(model.Cell(0, 6), "12/14/2026 09:00:01");
  tick("B", "1.105", "09:00:02");
  EXPECT_EQ(model.Cell(0, 5), "1.1050");
  EXPECT_EQ(model.Flash(0, 5), 1);
  EXPECT_EQ(model.data(model.index(0, 5), Qt::BackgroundRole).value<QColor>(), QColor(0, 150, 0));
  pass(600ms);
  tick("A", "1.1060", "09:00:03");  // the ask flashes; the unchanged bid does not again
  tick("B", "1.1040", "09:00:03");
  EXPECT_EQ(model.Flash(0, 5), -1);
  EXPECT_EQ(model.data(model.index(0, 5), Qt::BackgroundRole).value<QColor>(), QColor(200, 0, 0));
  pass(999ms);
  EXPECT_EQ(model.Flash(0, 5), -1);
  pass(1ms);  // a moment is one second after the last change
  EXPECT_EQ(model.Flash(0, 5), 0);
  EXPECT_EQ(model.Flash(0, 3), 0);  // the first ask had nothing to differ from
  EXPECT_NE(model.data(model.index(0, 5), Qt::BackgroundRole).value<QColor>(), QColor(200, 0, 0));

  // Idle past MAXIDLE=30 checks: both rows stale, with the reason; a tick freshens its row. The
  // feed's idle timer made the first check while the flash ended (at 1 s of the manual clock).
  for (int i = 0; i < 28; ++i) feed.CheckIdle();
  EXPECT_EQ(model.RowStale(0), IQuoteGrid::kFresh);
  EXPECT_EQ(model.Cell(0, 10), "29 s");
  feed.CheckIdle();
  EXPECT_EQ(model.RowStale(0), IQuoteGrid::kIdle);
  EXPECT_EQ(model.RowStale(1), IQuoteGrid::kIdle);
  EXPECT_EQ(model.data(model.index(0, 2), Qt::ToolTipRole).toString(), "idle");
  EXPECT_EQ(model.data(model.index(0, 2), Qt::ForegroundRole).value<QColor>(), QColor(150, 150, 150));
  tick("B", "1.1041", "09:00:40");
  EXPECT_EQ(model.RowStale(0), IQuoteGrid::kFresh);
  EXPECT_TRUE(model.data(model.index(0, 2), Qt::ToolTipRole).isNull());
  EXPECT_EQ(model.RowStale(1), IQuoteGrid::kIdle);

  // A lost connection: every row of the feed is stale at once.
  feed.Connected = false;
  path->Registry().FeedStateChanged(feed);
  EXPECT_EQ(model.RowStale(0), IQuoteGrid::kDisconnected);
  EXPECT_EQ(model.data(model.index(0, 0), Qt::ToolTipRole).toString(), "not connected");
}

TEST_F(QuoteGridTest, ChangeAgainstThePreviousDaysCloseAndTheAgeOfTheLastTick) {
  // DAX closed at 1.1 on an earlier day (the grid is built on today's clock, after that day).
  TQuote yesterday;
  yesterday.Minutes = static_cast<std::int32_t>(
      TCommons::MinuteKey(platform::EncodeDateTime(2026, 12, 13, 17, 0, 0)));
  yesterday.Open = yesterday.High = yesterday.Low = yesterday.Close = 1.1;
  yesterday.NewBar = true;
  ASSERT_TRUE(db->StoreBar("DAX", yesterday));
  TFeedItem& feed = path->Registry().CreateFeedItem("F1", false);
  feed.SetupSymbols();
  feed.Connect();
  feed.StartAdvise();
  ASSERT_EQ(model.rowCount(), 2);
  std::vector<std::string> up{"FDAX", "B", "1.1030", "1", "12/14/2026", "09:00:01"};
  ASSERT_EQ(feed.ReceiveQuote(up), TFeedItem::TickResult::kAccepted) << feed.LastError();
  EXPECT_EQ(model.Cell(0, 8), "+0.0030");
  EXPECT_EQ(model.Cell(0, 9), "+0.27 %");  // 0.003 / 1.1 = 0.2727 %
  EXPECT_EQ(model.Cell(0, 10), "0 s");
  std::vector<std::string> down{"FDAX", "B", "1.0945", "1", "12/14/2026", "09:00:02"};
  ASSERT_EQ(feed.ReceiveQuote(down), TFeedItem::TickResult::kAccepted) << feed.LastError();
  EXPECT_EQ(model.Cell(0, 8), "-0.0055");
  EXPECT_EQ(model.Cell(0, 9), "-0.50 %");
  EXPECT_EQ(model.Cell(1, 8), "");  // GOLD has no earlier close and no tick
  for (int i = 0; i < 5; ++i) feed.CheckIdle();
  EXPECT_EQ(model.Cell(0, 10), "5 s");
  EXPECT_EQ(model.Cell(1, 10), "");  // no tick, no age
  for (int i = 0; i < 115; ++i) feed.CheckIdle();
  EXPECT_EQ(model.Cell(0, 10), "2 min");
}

TEST_F(QuoteGridTest, TheFilterFindsASymbolAsYouType) {
  TFeedItem& feed = path->Registry().CreateFeedItem("F1", false);
  feed.SetupSymbols();
  feed.Connect();
  feed.StartAdvise();
  TQuoteGridFilter filter;
  filter.setSourceModel(&model);
  EXPECT_EQ(filter.rowCount(), 2);
  for (const auto& [text, rows] : std::vector<std::pair<QString, int>>{
           {"g", 1}, {"go", 1}, {"xau", 1}, {"FD", 1}, {"a", 2}, {"zz", 0}, {"", 2}}) {
    filter.SetText(text);
    EXPECT_EQ(filter.rowCount(), rows) << text.toStdString();
  }
  filter.SetText("gold");
  EXPECT_EQ(filter.index(0, 2).data().toString(), "GOLD");
}

}  // namespace
}  // namespace qavix
