// The KX feed on the feed screen (Qt offscreen), as a new user sets it up on a fresh home: pick
// the feed, type user and password (stored protected), connect (a refused log-on shows the
// library's text), start, lose the connection and get it back; the lamps follow.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QTableWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "adapters/kestrix/kestrix_feed.h"
#include "feeds/setup/setup_fixture.h"
#include "feeds/ui/frm_feeds.h"
#include "platform/ini/ini_file.h"
#include "testing/kestrix/kx_api_standin.h"

namespace qavix {
namespace {

using namespace testing_kestrix;

struct KxFeedScreen : TSetupFixture {
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "kx_feed_screen_guitest";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  void SetUp() override {
    TSetupFixture::SetUp();
    testing_support::WriteFile(Feeds("KX/symbols.ini"), "[EURUSD]\nA=EUR/USD\nTABLE=0\n");
    adapter = std::make_unique<TFrmDF_KX>(path->Registry(), Creator(&state, &api));
    path->Registry().RegisterAdapter(TFrmDF_KX::kConnectionType, adapter.get());
  }
  TStandInState state;
  TStandInApi* api = nullptr;
  std::unique_ptr<TFrmDF_KX> adapter;
};

TEST_F(KxFeedScreen, SetUpConnectStartAndRecoverOnTheFeedScreen) {
  TFrmFeeds screen(*global, *path, false);
  screen.resize(1000, 540);
  screen.show();
  screen.FormShow();
  // The feed list names feeds in the run's language (German on a new home).
  const auto found = screen.FeedList()->findItems("Handels-API", Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);
  screen.FeedList()->setCurrentItem(found[0]);
  ASSERT_TRUE(screen.LoginBox()->isVisible());
  EXPECT_TRUE(screen.Login("U")->isVisible());
  EXPECT_TRUE(screen.Login("P")->isVisible());
  EXPECT_FALSE(screen.Login("H")->isVisible());
  ASSERT_EQ(screen.Grid()->rowCount(), 1);
  EXPECT_EQ(screen.Grid()->item(0, 0)->text(), "EUR/USD");

  QTest::keyClicks(screen.Login("U"), "demo01");
  QTest::keyClick(screen.Login("U"), Qt::Key_Return);
  QTest::keyClicks(screen.Login("P"), "s3cret");
  QTest::keyClick(screen.Login("P"), Qt::Key_Return);
  const std::string stored = platform::IniFile(Feeds("KX/GUI.ini")).readString("LOGIN", "P", "");
  EXPECT_EQ(stored.rfind("qvxenc1:", 0), 0u) << "the password is stored protected";
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);

  // A refused log-on: the library's text on the screen, the lamp stays off.
  state.loginResult = 12;
  QTest::mouseClick(screen.ConnectButton(), Qt::LeftButton);
  EXPECT_EQ(Last(), Error("FrmDF_KX", 102, "Wrong password (WRONG_PASSWORD) (12)"));
  EXPECT_FALSE(screen.ConnectedLamp()->property("on").toBool());
  ASSERT_EQ(state.logins.size(), 1u);
  EXPECT_EQ(state.logins[0], "demo01 s3cret 0");

  state.loginResult = 0;
  QTest::mouseClick(screen.ConnectButton(), Qt::LeftButton);
  QTRY_VERIFY(screen.ConnectedLamp()->property("on").toBool());
  QTest::mouseClick(screen.StartButton(), Qt::LeftButton);
  QTRY_VERIFY(screen.AdvisingLamp()->property("on").toBool());
  EXPECT_EQ(state.commits, 1);
  if (const char* dir = std::getenv("QAVIX_SCREENSHOT_DIR"))
    screen.grab().save(QString::fromLocal8Bit(dir) + "/kx_feed.png");

  // The server goes away: the lamp goes off, and on again once the feed has logged on anew.
  state.loggedIn = false;
  api->point->fire(kx::kOnConnectionLost, {});
  QTRY_VERIFY(!screen.ConnectedLamp()->property("on").toBool());
  EXPECT_TRUE(adapter->Reconnecting());
  clock.advance(std::chrono::seconds(1));
  loop.pump(std::chrono::milliseconds(0));
  QTRY_VERIFY(screen.ConnectedLamp()->property("on").toBool());
  EXPECT_TRUE(screen.AdvisingLamp()->property("on").toBool());
  EXPECT_EQ(state.commits, 2);

  QTest::mouseClick(screen.ConnectButton(), Qt::LeftButton);
  EXPECT_FALSE(screen.ConnectedLamp()->property("on").toBool());
  EXPECT_EQ(state.alive, 0);
}

}  // namespace
}  // namespace qavix
