// Quitting and starting again, as a user does: the window program on one home twice. In the
// first run the user connects and starts the DDE feed on an outside feed program (`qavix-dde
// serve`), switches the MT4 output on, resizes the window and leaves it on the Outputs page; the
// second run connects and starts the feed by itself, has the MT4 switch on, lists the table on
// the Outputs page, and shows the window as it was left.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/ui/frm_core.h"
#include "feeds/ui/frm_feeds.h"
#include "feeds/wiring/tick_path.h"
#include "outputs/ui/frm_output.h"
#include "platform/ini/ini_file.h"
#include "platform/testing/support/child_process.h"
#include "platform/testing/support/temp_dir.h"
#include "program/window/window_run.h"
#include "program/window/window_test_support.h"
#include "quotes/db/quote_database.h"

using namespace std::chrono_literals;

namespace qavix {
namespace {

using testing_support::ChildProcess;
using window_test::Lit;

TEST(WindowRestart, FeedsOutputsAndLayoutAreAsTheUserLeftThem) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testing_support::TempDir home("window_restart");
  const std::string service = "QAVIXRST" + std::to_string(::getpid());
  window_test::WriteDdeFeedSettings(home.path(), service);
  // The table and its DDE symbol, as the symbol matrix writes them.
  std::ofstream(home / "feeds/DDE/symbols.ini")
      << "[EURUSD]\nA=EURUSD\nTABLE=EURUSD\nPRIORITY=1\nMAXIDLE=60\n";
  std::filesystem::create_directories(home / "init");
  std::ofstream(home / "init/output.ini") << "[EURUSD]\nActive=1\nCompression=1\nMode=0\n";
  {
    std::string error;
    auto db = TQuoteDatabase::Open(home.path().string(), platform::TLocaleSettings{}, &error);
    ASSERT_TRUE(db) << error;
    ASSERT_TRUE(db->CreateSymbolTable("EURUSD"));
  }
  ChildProcess source({QAVIX_DDE, "serve", service, "FX", "EURUSD.BID=1.1000", "EURUSD.ASK=1.1002"});
  ASSERT_TRUE(source.waitForOutput("serving " + service + "\n"));

  const TStartupOptions options = window_test::HomeOptions(home.path());
  char name[] = "qavix";
  char* argv[] = {name, nullptr};
  const std::string hst = home / "hst";

  // First run: the user's doing.
  int status = RunWithWindow(1, argv, options, "", "", [&](TGlobal& g, TFrmCore& core) {
    platform::EventLoop& loop = *g.Loop();
    TFrmFeeds* feeds = window_test::ShowDdeFeed(core);
    EXPECT_NE(feeds, nullptr);
    if (!feeds) return 1;
    QTest::mouseClick(feeds->ConnectButton(), Qt::LeftButton);
    EXPECT_TRUE(loop.pumpUntil([&] { return Lit(feeds->ConnectedLamp()); }, 10s));
    QTest::mouseClick(feeds->StartButton(), Qt::LeftButton);
    EXPECT_TRUE(loop.pumpUntil([&] { return Lit(feeds->AdvisingLamp()); }, 10s));
    EXPECT_TRUE(core.ShowPage("FrmOutput"));
    auto* output = core.findChild<TFrmOutput*>("FrmOutput");
    output->MT4Screen()->SetHistoryFolder(hst);
    output->MT4Screen()->SwitchClick();
    EXPECT_TRUE(output->MT4Screen()->SwitchedOn());
    core.resize(1100, 950);
    return 0;
  });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(platform::IniFile(home / "init/session.ini").readString("RT", "DDE", ""), "2");
  EXPECT_EQ(platform::IniFile(home / "init/window.ini").readString("Window", "PAGE", ""),
            "FrmOutput");

  // Second run: nothing done by hand.
  status = RunWithWindow(1, argv, options, "", "", [&](TGlobal& g, TFrmCore& core) {
    platform::EventLoop& loop = *g.Loop();
    EXPECT_EQ(core.CurrentPage(), "FrmOutput");
    EXPECT_EQ(core.size(), QSize(1100, 950));
    auto* output = core.findChild<TFrmOutput*>("FrmOutput");
    EXPECT_TRUE(output->MT4Screen()->SwitchedOn());
    output->FormShow();
    EXPECT_EQ(output->Grid()->rowCount(), 1);
    auto* feeds = core.findChild<TFrmFeeds*>("FrmRTFeeds");
    core.ShowPage("FrmRTFeeds");
    const int row = feeds->FeedList()->row(feeds->FeedList()->findItems("DDE-Client", Qt::MatchExactly).value(0));
    feeds->FeedList()->setCurrentRow(row);
    EXPECT_TRUE(loop.pumpUntil([&] { return Lit(feeds->ConnectedLamp()) && Lit(feeds->AdvisingLamp()); }, 10s));
    // Its quotes reach the grid and the table's output (the MT4 history file).
    source.write("EURUSD.BID=1.1010\n");
    EXPECT_TRUE(loop.pumpUntil([&] { return core.Grid().rowCount() == 1 && core.Grid().Cell(0, 5) == "1.1010"; }, 10s));
    EXPECT_TRUE(loop.pumpUntil([&] { return std::filesystem::exists(hst + "/EURUSD1.hst"); }, 10s));
    return 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace qavix
