// Tests of the MT4 target: it writes a table's bar into the history folder and refuses without one.
#include "outputs/dispatch/mt4_target.h"

#include <gtest/gtest.h>

#include "app/commons.h"
#include "platform/loop/epoll_event_loop.h"
#include "app/global.h"
#include "feeds/wiring/tick_path.h"
#include "platform/testing/support/temp_dir.h"
#include "testing/program/headless_program.h"

namespace qavix {
namespace {

// Runs the MT4 target first alone, with a hand-built output and a minimal host, and then inside a
// headless program with a real database and global settings. Both tests go from the state without
// a folder to the state with one, using the same target object, so they also show that a refusal
// leaves it usable.
TEST(MT4Target, WritesIntoTheHistoryFolderAndRefusesWithoutOne) {
  testing_support::TempDir dir("mt4target");
  struct Host final : IOutputHost {
    platform::EpollEventLoop loop;
    std::string home = "/nonexistent";
    TOutputTargets targets;
    platform::EventLoop& Loop() override { return loop; }
    TDateTime CorrectedNow() const override { return 46000; }
    const std::string& HomeFolder() const override { return home; }
    const TOutputTargets& Targets() const override { return targets; }
    void LogFailure(std::string_view, std::string_view, int, std::string_view) override {}
  } host;
  TOutput out(host);
  out.ResetOutput("EURUSD", 0);
  out.Bar.Compression = 1;
  out.Bar.PeriodEnd = 100;
  out.Bar.LastTick = TCommons::DateTimeFromMinuteKey(100);
  TMT4Target target;
  std::string error;
  // SendBar is called directly, so the host's empty target list and the table's MT4 switch play no
  // part here.
  EXPECT_FALSE(target.SendBar(out, &error));
  EXPECT_EQ(error, "no MT4 history folder is set");
  target.SetHistoryFolder(dir.path().string());
  ASSERT_TRUE(target.SendBar(out, &error)) << error;
  // The file name joins the symbol and the compression: EURUSD and 1 give EURUSD1.hst.
  EXPECT_EQ(testing_support::ReadFile(dir / "EURUSD1.hst").size(), 192u);
}


// The folder comes from global.ini; the switch of every table needs one.
TEST(MT4Target, TakesTheSavedFolderAndSwitchesEveryTableOnlyWithOne) {
  testing_support::TempDir home("mt4switch");
  // Each object is handed to ones declared after it; locals are destroyed in reverse order, so the
  // users go first.
  platform::ManualClock clock;
  platform::EpollEventLoop loop{clock};
  THeadlessUiServices ui;
  auto global = testing_program::StartHeadless(home.path(), ui, &loop);
  auto db = testing_program::OpenHomeDatabase(home.path(), *global, {"DAX"});
  ASSERT_TRUE(db);
  TTimerPool timers(loop);
  TTickPath path(*global, *db, timers, nullptr);
  TMT4Target target;
  LoadMT4HistoryFolder(target, global->Commons());
  EXPECT_FALSE(SwitchMT4(path.Registry(), target, true));  // no history folder saved
  EXPECT_TRUE(SwitchMT4(path.Registry(), target, false));
  global->Commons().WriteGlobalString("FrmClient_MT4", "HSTPATH", (home.path() / "mt4").string());
  // The target keeps its own copy of the folder, so a newly saved one counts only after another
  // load.
  LoadMT4HistoryFolder(target, global->Commons());
  EXPECT_EQ(target.HistoryFolder(), (home.path() / "mt4").string());
  ASSERT_TRUE(SwitchMT4(path.Registry(), target, true));
  EXPECT_TRUE(path.Registry().Table("DAX")->Output.SendToMT4);
}

}  // namespace
}  // namespace qavix
