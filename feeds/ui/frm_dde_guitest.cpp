// The DDE screen on Qt's offscreen platform, as a user drives it: set up a connection that
// publishes a table, save it (the service is registered), watch one of its items with the test
// client, and delete the whole connection again.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "feeds/setup/setup_fixture.h"
#include "feeds/ui/frm_dde.h"

using namespace std::chrono_literals;

namespace qavix {
namespace {

// Fixture and scenario run one DDE server and one DDE client inside a single process, with the
// screen between them. The suite prepares Qt once, then the test clicks real buttons and checks
// each step in three places: the status panel, the widgets and the DDE manager.
struct FrmDDETest : TSetupFixture {
  static void SetUpTestSuite() {
    // Qt picks its platform while QApplication is constructed, so the variable has to be set
    // before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc and uses argv for its whole life, so both are static.
    static int argc = 1;
    static char name[] = "frm_dde_guitest";
    static char* argv[] = {name, nullptr};
    // A process may hold only one application object, so one that already exists is used again.
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
};

QPushButton* Button(QWidget& w, const std::string& text) {
  for (auto* b : w.findChildren<QPushButton*>())
    if (b->text().toStdString() == text) return b;
  return nullptr;
}

TEST_F(FrmDDETest, SaveWatchAndDeleteAConnection) {
  // The table must exist and be refreshed before the screen is shown, as its list is expected to
  // hold exactly this one entry.
  ASSERT_TRUE(db->CreateSymbolTable("EURUSD"));
  path->RefreshTables();
  platform::dde::DdeManager dde(loop);
  TDDEFeed feed(path->Registry(), dde);
  TDDEServer server(path->Registry(), dde, db->Sql());
  TDDEScreenModel model(db->Sql(), server);
  TFrmDDE screen(*global, path->Registry(), model, feed);
  screen.FormShow();
  // The process id keeps the service name apart from that of a test process running at the same
  // time.
  const std::string service = "QAVIXSCREEN" + std::to_string(::getpid());
  auto caption = [&](const char* key) { return C().GetCaption("FrmDDE", key); };

  QTest::mouseClick(Button(screen, caption("11")), Qt::LeftButton);  // no name yet
  EXPECT_EQ(ui.StatusPanel(2), "Bitte einen Namen für die Verbindung eingeben.");
  screen.Connection()->setEditText("Chart");
  ASSERT_EQ(screen.Tables()->count(), 1);
  screen.Tables()->item(0)->setCheckState(Qt::Checked);
  screen.InstrumentTopic()->setChecked(true);
  screen.Server()->setText(QString::fromStdString(service));
  screen.Item()->setText("Close");
  screen.Value()->setCurrentIndex(9);
  QTest::mouseClick(Button(screen, caption("11")), Qt::LeftButton);
  EXPECT_EQ(screen.Connection()->findText("Chart"), 0);
  EXPECT_TRUE(dde.isRegistered(service));
  // No topic was typed: with the instrument topic box checked, the table's name appears here.
  EXPECT_EQ(screen.Topic()->text().toStdString(), "EURUSD");
  EXPECT_EQ(ui.StatusPanel(2), "DDE-Verbindung Chart gespeichert: Eintrag " + service + "!Close, 1 Tabellen");

  // Advising before connecting is refused; then the test client watches the item.
  QTest::mouseClick(Button(screen, caption("16")), Qt::LeftButton);
  EXPECT_FALSE(screen.TestAdvising());
  screen.TestService()->setText(QString::fromStdString(service));
  screen.TestTopic()->setText("EURUSD");
  screen.TestItem()->setText("Close");
  QTest::mouseClick(Button(screen, caption("15")), Qt::LeftButton);
  ASSERT_TRUE(screen.TestConnected());
  QTest::mouseClick(Button(screen, caption("16")), Qt::LeftButton);
  ASSERT_TRUE(screen.TestAdvising());
  // The advise loop must be counted before the update below, otherwise the value would have no
  // listener to go to.
  ASSERT_TRUE(loop.pumpUntil([&] { return dde.adviseLoops(service, "EURUSD", "Close") == 1; }, 5s));
  dde.updateItem(service, "EURUSD", "Close", "1.2345");
  ASSERT_TRUE(loop.pumpUntil([&] { return screen.TestValues()->count() == 1; }, 5s));
  EXPECT_EQ(screen.TestValues()->item(0)->text().toStdString(), "1.2345");

  ui.SetDefaultAnswer(true);
  screen.WholeConnection()->setChecked(true);
  QTest::mouseClick(Button(screen, caption("12")), Qt::LeftButton);
  EXPECT_EQ(screen.Connection()->count(), 0);
  EXPECT_TRUE(model.Connections().empty());
  EXPECT_FALSE(dde.isRegistered(service));
  EXPECT_EQ(ui.StatusPanel(2), "DDE-Verbindung Chart gelöscht");
}

}  // namespace
}  // namespace qavix
