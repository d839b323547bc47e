// The main window's quote grid as the feed model fills it: one row per symbol of an advising
// feed, the first symbol in the first row under the header, prices with their trend colours.
#include "feeds/ui/quote_grid_link.h"

#include <gtest/gtest.h>

#include "feeds/setup/setup_fixture.h"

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

}  // namespace
}  // namespace qavix
