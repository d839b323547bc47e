// The tick path on a started TGlobal: texts and the run log of the program, the MT4 folder from
// global.ini, and the current bars stored when the program ends.
#include "feeds/wiring/tick_path.h"

#include <gtest/gtest.h>

#include "app/global.h"
#include "platform/loop/epoll_event_loop.h"
#include "testing/support/temp_dir.h"

namespace qavix {
namespace {

TEST(TickPath, ServesTheProgramsServicesAndStoresCurrentBarsAtTheEnd) {
  testing_support::TempDir home("tickpath");
  platform::ManualClock clock;
  platform::EpollEventLoop loop(clock);
  THeadlessUiServices ui;
  TStartupOptions o;
  o.home = home.path().string();
  o.shareDir = QAVIX_SOURCE_DIR "/share/qavix";
  o.locale = platform::TLocaleSettings::englishLike();
  o.ui = &ui;
  o.loop = &loop;
  TGlobal global(std::move(o));
  TStartupReport report;
  global.Start(report);
  std::string error;
  auto db = TQuoteDatabase::Open(home.path().string(), global.Locale(), &error);
  ASSERT_TRUE(db) << error;
  db->CreateSymbolTable("DAX");
  testing_support::WriteFile(home / "feeds/F1/GUI.ini", "[DEFAULT]\nCT=77\nSYMB=A\n");
  testing_support::WriteFile(home / "feeds/F1/symbols.ini", "[DAX]\nA=D\nTABLE=DAX\nPRIORITY=1\n");
  TTimerPool timers(loop);
  {
    TTickPath path(global, *db, timers, nullptr);
    EXPECT_FALSE(path.SwitchMT4(true));  // no history folder set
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

}  // namespace
}  // namespace qavix
