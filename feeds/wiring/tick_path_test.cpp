// The tick path on a started TGlobal: texts and the run log of the program, and the current bars
// stored when the program ends.
#include "feeds/wiring/tick_path.h"

#include <gtest/gtest.h>

#include "app/global.h"
#include "platform/loop/epoll_event_loop.h"
#include "testing/program/headless_program.h"
#include "platform/testing/support/temp_dir.h"

namespace qavix {
namespace {

// A started TGlobal on a fresh home with db.db59 holding the table DAX.
struct TickPathFixture : ::testing::Test {
  testing_support::TempDir home{"tickpath"};
  platform::ManualClock clock;
  platform::EpollEventLoop loop{clock};
  THeadlessUiServices ui;
  std::unique_ptr<TGlobal> global;
  std::unique_ptr<TQuoteDatabase> db;
  void SetUp() override {
    global = testing_program::StartHeadless(home.path(), ui, &loop);
    db = testing_program::OpenHomeDatabase(home.path(), *global, {"DAX"});
    ASSERT_TRUE(db);
  }
};

TEST_F(TickPathFixture, ServesTheProgramsServicesAndStoresCurrentBarsAtTheEnd) {
  testing_support::WriteFile(home / "feeds/F1/GUI.ini", "[DEFAULT]\nCT=77\nSYMB=A\n");
  testing_support::WriteFile(home / "feeds/F1/symbols.ini", "[DAX]\nA=D\nTABLE=DAX\nPRIORITY=1\n");
  TTimerPool timers(loop);
  {
    TTickPath path(*global, *db, timers, nullptr);
    TFeedItem& f = path.Registry().CreateFeedItem("F1", false);
    f.SetupSymbols();
    f.Connect();  // no adapter for type 77: error 101 of the feed item, logged through TCommons
    EXPECT_FALSE(f.Connected);
    f.Connected = f.Advising = true;
    path.Registry().RebuildQuoteGrid();
    std::vector<std::string> tick{"D", "M", "100", "1", "12/14/2026", "09:00:10"};
    ASSERT_EQ(f.ReceiveQuote(tick), TFeedItem::TickResult::kAccepted) << f.LastError();
    EXPECT_EQ(db->CountBars("DAX", 0, INT64_MAX), 0);
  }
  EXPECT_EQ(db->CountBars("DAX", 0, INT64_MAX), 1);  // stored at the end
}

TEST_F(TickPathFixture, TableItemsFollowEveryRefreshOfTheTableNames) {
  TTimerPool timers(loop);
  {
    TTickPath path(*global, *db, timers, nullptr);
    EXPECT_NE(path.Registry().Table("DAX"), nullptr);
    EXPECT_TRUE(db->CreateSymbolTable("GOLD"));  // as the import screen does
    EXPECT_NE(path.Registry().Table("GOLD"), nullptr);
    EXPECT_TRUE(db->DeleteTable("DAX"));  // as the database screen does
    EXPECT_EQ(path.Registry().Table("DAX"), nullptr);
    EXPECT_EQ(path.Registry().Tables().size(), 1u);
  }
  EXPECT_TRUE(db->CreateSymbolTable("OIL"));  // the tick path is gone: nobody is called
}

}  // namespace
}  // namespace qavix
