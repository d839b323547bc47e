// GUI tests of the main window and its pages on Qt's offscreen platform: the real start-up on a
// fresh home seeded from share/qavix, a manual clock for the timers and a manual wall clock for
// the time service. Addresses handed to the desktop reach a stand-in xdg-open on PATH that writes
// them to a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMenuBar>
#include <set>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "app/time/utc_date_time.h"
#include "app/ui/date_format.h"
#include "app/ui/frm_core.h"
#include "app/ui/pages.h"
#include "platform/loop/qt/qt_event_loop.h"
#include "platform/testing/sntp_peer/sntp_peer.h"
#include "platform/testing/support/temp_dir.h"

using namespace std::chrono_literals;
using namespace qavix;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {
// One hour east of UTC without daylight saving, for the whole binary: the clocks are checked.
const bool kZone = [] {
  // POSIX counts a zone's offset westwards, so the minus sign means east: 10:00 UTC is 11:00 local
  // time. tzset() makes the C library take up the changed variable.
  setenv("TZ", "XXX-1", 1);
  tzset();
  return true;
}();

// Each test gets its own home below `dir`, brings the program up with Start(), moves the timers
// with Pass() and reads refused or confirmed texts from `boxes`. A test can run the program twice
// on one home by resetting `global`, then `core`, and calling Start() again.
class FrmCoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Qt reads the platform name while QApplication is constructed, so it has to be set before
    // that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc and the argv pointer for its whole life, hence the
    // statics. The one instance serves the whole suite and is not deleted here.
    static int argc = 1;
    static char name[] = "frm_core_guitest";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }

  FrmCoreTest() : dir("frmcore") {
    // A stand-in for the desktop's opener.
    const std::string bin = dir / "bin";
    // The script appends its first argument and a newline, so expected addresses end in \n and
    // several openings would show as several lines.
    WriteFile(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" >> \"" + (dir / "opened.txt") + "\"\n");
    chmod((bin + "/xdg-open").c_str(), 0755);
    setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
  }
  ~FrmCoreTest() override {
    global.reset();  // the services go before the window they talk to
    core.reset();
  }

  // Starts Qavix on the home with `globalIni` as init/global.ini.
  void Start(const std::string& globalIni = "") {
    // An empty text leaves the file as it is. That lets a second Start() in one test see the
    // settings that the first run stored.
    if (!globalIni.empty()) WriteFile(dir / "home/init/global.ini", globalIni);
    core = std::make_unique<TFrmCore>(loop);
    // Set before the start-up runs, so that a box raised during it is recorded and not shown
    // modally, which would block the test. The answer true stands for OK.
    core->SetBoxHandler([this](TMessageKind, const std::string& text) {
      boxes.push_back(text);
      return true;
    });
    TStartupOptions options;
    options.home = dir / "home";
    options.shareDir = std::string(QAVIX_SOURCE_DIR) + "/share/qavix";
    options.locale = platform::TLocaleSettings::germanLike();
    options.ui = core.get();
    options.loop = &loop;
    // The same moment as `wall`, in local time: 10:00 UTC plus the zone's one hour.
    options.localNow = [] { return platform::EncodeDateTime(2026, 3, 2, 11, 0, 0); };
    global = std::make_unique<TGlobal>(options);
    core->Install(*global, wall);
    TStartupReport report;
    // A failed ASSERT leaves only this function, not the test that called it; the test body still
    // goes on after a failed start.
    ASSERT_TRUE(global->Start(report)) << report.Text();
  }
  // Moves the timers only. The time service reads `wall`, so a test that expects other clock texts
  // must advance `wall` first. The pump is what runs the timers that have become due.
  void Pass(platform::Duration d) {
    clock.advance(d);
    loop.pump(0ms);
  }
  // The opener is a separate process that writes at its own pace, so the loop is pumped until the
  // file has content, for at most 5 s. If nothing arrives, the comparison in the test fails on the
  // empty text.
  std::string Opened() {
    loop.pumpUntil([&] { return !ReadFile(dir / "opened.txt").empty(); }, 5s);
    return ReadFile(dir / "opened.txt");
  }
  // Finds the widget by type and object name among the window's descendants; the result is null if
  // either does not match.
  template <class T>
  T* Page(const char* name) {
    return core->findChild<T*>(name);
  }

  testing_support::TempDir dir;
  // The order of these members matters: the loop is built on the clock, and the window keeps a
  // reference to the loop, so both must be declared before `core` and outlive it.
  platform::ManualClock clock;
  platform::QtEventLoop loop{clock};
  ManualWallClock wall{std::chrono::system_clock::from_time_t(1772445600)};  // 2026-03-02 10:00 UTC
  std::unique_ptr<TFrmCore> core;
  std::unique_ptr<TGlobal> global;
  std::vector<std::string> boxes;
};
}  // namespace

TEST_F(FrmCoreTest, MenuEntriesShowTheirPages) {
  Start();
  EXPECT_EQ(core->CurrentPage(), "");  // no page after start
  auto* database = new QWidget();
  EXPECT_TRUE(core->AddPage("FrmDataBase", database));
  // The refused widget is a child of the registered page, so it is deleted with that page.
  EXPECT_FALSE(core->AddPage("FrmDataBase", new QWidget(database)));  // a name is registered once

  const std::pair<int, const char*> entries[] = {{121, "FrmUTCDateTime"},
                                                 {131, "FrmNews"},
                                                 {141, "FrmAbout"},
                                                 {221, "FrmDataBase"},
                                                 {311, "FrmDataBase"}};
  for (const auto& [tag, page] : entries) {
    // Leaves the page of the previous entry first. Tags 221 and 311 lead to the same page, so
    // without this step 311 would pass even if its action did nothing.
    core->ShowPage("FrmNews");
    QAction* action = core->MenuAction(tag);
    ASSERT_NE(action, nullptr) << tag;
    ASSERT_TRUE(action->isEnabled()) << tag;
    action->trigger();
    EXPECT_EQ(core->CurrentPage(), page) << tag;
  }
  EXPECT_FALSE(core->MenuAction(411)->isEnabled());  // the feed screens are not there yet
  EXPECT_FALSE(core->MenuAction(51)->isVisible());
  EXPECT_EQ(core->MenuAction(11)->text(), "&Programm");  // German: language index 0
  EXPECT_EQ(core->MenuAction(151)->objectName(), "MM151");
}

TEST_F(FrmCoreTest, MenusCarryAcceleratorsAndShortcuts) {
  Start();
  // Every entry of a menu level has its own accelerator letter.
  auto check = [](const QList<QAction*>& actions, const char* where) {
    // Letters are compared in lower case, and insert() reports false for one already taken.
    // "&Programm" takes p, so a second entry with &P or &p on the same level fails. An entry
    // without an ampersand fails too, which includes separators, as their text is empty.
    std::set<QChar> letters;
    for (QAction* a : actions) {
      const QString t = a->text();
      const int at = t.indexOf('&');
      ASSERT_GE(at, 0) << where << ": " << t.toStdString();
      EXPECT_TRUE(letters.insert(t[at + 1].toLower()).second) << where << ": " << t.toStdString();
    }
  };
  check(core->menuBar()->actions(), "menu bar");
  // Goes one level below the menu bar, so each bar entry must own a menu. The title of a submenu
  // is checked with its neighbours, but the entries inside it are not.
  for (QAction* group : core->menuBar()->actions()) check(group->menu()->actions(), "menu");
  EXPECT_EQ(core->MenuAction(211)->shortcut(), QKeySequence("Ctrl+1"));
  EXPECT_EQ(core->MenuAction(151)->shortcut(), QKeySequence(QKeySequence::Quit));
}

TEST_F(FrmCoreTest, LanguageMenuSwitchesForTheNextStartAndQtTextsFollowTheLanguage) {
  Start();  // German
  QMenu* menu = core->LanguageMenu();
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->menuAction()->text(), "&Sprache");
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->text(), "&Deutsch");
  EXPECT_TRUE(menu->actions()[0]->isChecked());
  EXPECT_EQ(menu->actions()[1]->text(), "&English");
  // Qt's standard buttons in German (Debian's qt6-translations-l10n).
  QDialogButtonBox buttons(QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "Abbrechen");

  menu->actions()[1]->trigger();  // English
  EXPECT_TRUE(menu->actions()[1]->isChecked());
  EXPECT_FALSE(menu->actions()[0]->isChecked());
  // The choice is stored at once, while the window keeps its German texts until the next start.
  EXPECT_EQ(global->Commons().ReadGlobalInteger("Language", "APPLANG"), 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "The language changes at the next start of Qavix.");  // said in English

  // Only the objects go; the home stays, so the next Start() without an ini text finds APPLANG=1.
  global.reset();
  core.reset();
  Start();
  EXPECT_EQ(core->MenuAction(11)->text(), "&Program");
  EXPECT_TRUE(core->LanguageMenu()->actions()[1]->isChecked());
  // A new button box takes its text when it is built, so the German translator of the destroyed
  // window must no longer be installed by now.
  QDialogButtonBox english(QDialogButtonBox::Cancel);
  EXPECT_EQ(english.button(QDialogButtonBox::Cancel)->text(), "Cancel");
}

TEST_F(FrmCoreTest, StatusTextIsClearedFiveSecondsAfterTheLastMessage) {
  Start();
  TCommons& commons = global->Commons();
  commons.ShowStatus("first", kColourRed);
  EXPECT_EQ(core->StatusPanelColour(2), QColor(255, 0, 0));
  Pass(4000ms);
  commons.ShowStatus("second", kColourRed);
  // 8 s after the first message and 4 s after the second. Had the second not restarted the 5 s,
  // the text would have gone at 5 s; it goes at 9 s instead.
  Pass(4000ms);
  EXPECT_EQ(core->StatusPanel(2), "second");
  Pass(1000ms);
  EXPECT_EQ(core->StatusPanel(2), "");
  EXPECT_EQ(core->StatusPanelColour(2), QColor(Qt::black));
  // The timer switches itself off after clearing the text and does not keep firing.
  EXPECT_FALSE(core->TimerPool().IsEnabled(TFrmCore::kStatusTimer));
}

TEST_F(FrmCoreTest, TimedLabelHidesAfterFiveSeconds) {
  Start();
  auto* label = new QLabel(core.get());
  // The service addresses the label by this object name, so it must be set before the call.
  label->setObjectName("LabelSaved");
  label->hide();
  global->Commons().ShowTimedLabel("LabelSaved", "saved", 1);
  // The window is never shown here, so isVisible() would be false in any case; isHidden() tells
  // whether the label itself was hidden.
  EXPECT_FALSE(label->isHidden());
  EXPECT_EQ(label->text(), "saved");
  EXPECT_TRUE(label->styleSheet().contains("#008000"));
  Pass(4900ms);
  EXPECT_FALSE(label->isHidden());
  Pass(100ms);
  EXPECT_TRUE(label->isHidden());
}

TEST_F(FrmCoreTest, GridHeaderVersionAndClocksAfterStart) {
  Start("[Language]\nAPPLANG=1\n");  // English
  const char* titles[] = {"Feed",     "Feed symbol", "Symbol",   "Ask",
                          "Ask time", "Bid",         "Bid time", "Volume"};
  for (int c = 0; c < 8; ++c)
    EXPECT_EQ(core->Grid().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), titles[c]);
  EXPECT_EQ(core->Title()->text(), "Live quotes of all running feeds");
  EXPECT_EQ(core->StatusPanel(3), "Version 1.0.1.1");
  EXPECT_EQ(core->height(), 900);
  // The clocks show at start and move with timer 0.
  EXPECT_EQ(core->StatusPanel(0), " 02.03.2026 11:00:00");
  // The wall clock moves first, because the tick caused by Pass() reads it: 11:00:00 becomes
  // 11:00:01 local and 10:00:01 UTC.
  wall.advance(std::chrono::seconds(1));
  Pass(1000ms);
  EXPECT_EQ(core->StatusPanel(0), " 02.03.2026 11:00:01");
  EXPECT_EQ(core->StatusPanel(1), " 02.03.2026 10:00:01");
  // This value marks that no difference is known. It is not applied as a correction: the panels
  // above show the plain wall clock.
  EXPECT_EQ(global->Time().Difference(), -999999999);  // no time server set

  core->Grid().SetCell(0, 3, "1,2345", kColourLime);
  const QModelIndex cell = core->Grid().index(0, 3);
  EXPECT_EQ(core->Grid().data(cell, Qt::BackgroundRole).value<QColor>(), QColor(0, 255, 0));
  // The colour belongs to the single cell; its neighbour in the same row stays white.
  EXPECT_EQ(core->Grid().data(cell.siblingAtColumn(4), Qt::BackgroundRole).value<QColor>(),
            QColor(Qt::white));
  EXPECT_EQ(core->Grid().data(cell, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
}

TEST_F(FrmCoreTest, StartAsksTheTimeServerOnTheWindowsLoop) {
  // The peer must be listening before Start(), which asks the server during start-up. The offset
  // first bridges the gap between the real clock and `wall`, then adds the 90 s, so the peer
  // answers 10:01:30 UTC.
  testing_peers::SntpTestPeer peer(loop);
  ASSERT_TRUE(peer.start());
  // The peer's clock runs 90 s ahead of the service's wall clock.
  peer.offsetSeconds =
      std::chrono::duration<double>(wall.now() - std::chrono::system_clock::now()).count() + 90;
  Start("[SNTP]\nTimeServer=" + peer.address() + "\n");
  // No pump lies between Start() and this check, so the answer must have been processed before
  // Start() returned.
  EXPECT_TRUE(global->Time().Synchronised());
  EXPECT_EQ(global->Time().Difference(), 90);
  EXPECT_EQ(core->StatusPanel(0), " 02.03.2026 11:01:30");
  EXPECT_EQ(core->StatusPanel(1), " 02.03.2026 10:01:30");
}

TEST_F(FrmCoreTest, ShortGridHeaderIsLogged) {
  // Written before the start, since the captions are set during it. Key 2 holds the grid titles
  // separated by commas; two titles for eight columns leave columns 2 to 7 empty.
  WriteFile(dir / "home/language/de.ini", "[FrmCore]\n2=Feed,Symbol\n");
  Start();
  EXPECT_EQ(core->Grid().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Symbol");
  EXPECT_EQ(core->Grid().headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "");
  const std::string log = ReadFile(global->Application().logFile);
  EXPECT_NE(log.find("FrmCore SetCaptions LP: 200 grid header has 2 of 8 titles"),
            std::string::npos)
      << log;
  // The red notice of the logged failure goes 5 s later like any status message.
  EXPECT_FALSE(core->StatusPanel(2).isEmpty());
  Pass(5000ms);
  EXPECT_TRUE(core->StatusPanel(2).isEmpty());
}

TEST_F(FrmCoreTest, HelpWithoutVendorWebBaseSaysSo) {
  Start();
  core->OpenHelp(false);
  EXPECT_EQ(core->StatusPanel(2).toStdString(), global->Commons().GetErrorText("FrmCore", 1));
  // Guards the comparison above, which would also hold if both sides were merely the fallback text
  // for an unknown message.
  EXPECT_NE(core->StatusPanel(2).toStdString(), "no error message available");
}

TEST_F(FrmCoreTest, HelpOpensTheVendorPageOfTheShownScreen) {
  // The base ends in a slash here and has none in the news test; both must give an address with a
  // single slash at the joint.
  Start("[Web]\nBase=https://vendor.example/\n");
  core->ShowPage("FrmNews");
  core->OpenHelp(true);
  EXPECT_EQ(Opened(), "https://vendor.example/help/de/index.php?s=FrmNews\n");
}

TEST_F(FrmCoreTest, TimeServerPageChecksAddsAndDeletes) {
  WriteFile(dir / "home/ressources/TimeServers.txt", "a.example\nb.example\n");
  Start();
  global->Commons().WriteGlobalString("SNTP", "TimeServer", "b.example");  // chosen earlier
  core->ShowPage("FrmUTCDateTime");
  auto* page = Page<TFrmUTCDateTime>("FrmUTCDateTime");
  QListWidget* list = page->List();
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
  EXPECT_EQ(page->LocalClock()->text(), "02.03.2026 11:00:00");

  // The check marks work like radio buttons: ticking one host stores it as the time server and
  // clears the mark of the other.
  list->item(0)->setCheckState(Qt::Checked);
  EXPECT_EQ(global->Commons().ReadGlobalString("SNTP", "TimeServer"), "a.example");
  EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);

  // Blanks alone count as no entry: a box appears and nothing is added, as the file contents below
  // confirm. Blanks around a name are cut off.
  page->HostEdit()->setText("   ");
  page->AddClick();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], global->Commons().GetErrorText("FrmUTCDateTime", 9));
  page->HostEdit()->setText(" c.example ");
  page->AddClick();
  const std::string file = global->Application().timeServerList;
  EXPECT_EQ(ReadFile(file), "a.example\nb.example\nc.example\n");
  // Row 1 is b.example. After its deletion c.example moves up to row 1, and the mark on a.example
  // stays.
  list->setCurrentRow(1);
  page->DeleteClick();
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(1)->text(), "c.example");
  EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);

  // The entry panel closes with Escape while the focus is in it.
  core->show();
  QWidget* panel = page->HostEdit()->parentWidget();
  panel->show();
  page->HostEdit()->setFocus();
  QApplication::setActiveWindow(core.get());
  QTest::keyClick(page->HostEdit(), Qt::Key_Escape);
  // Means something only because the window was shown: a child of a hidden window is never
  // visible, with or without the key.
  EXPECT_FALSE(panel->isVisible());
}

// Presses Escape in the modal dialog that the next call opens, once it is open.
void EscapeTheNextDialog(std::string* title) {
  // The call that opens the dialog blocks in the dialog's own event loop, so the key press has to
  // be queued beforehand. The zero timer fires in that loop, when the dialog is already the active
  // modal widget. `title` must live until then.
  QTimer::singleShot(0, [title] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    *title = modal->windowTitle().toStdString();
    QTest::keyClick(modal, Qt::Key_Escape);
  });
}

TEST_F(FrmCoreTest, EscapeClosesTheDateDialogAndTheMessageBoxes) {
  Start();
  core->show();
  QLineEdit edit("kept");
  std::string title;
  EscapeTheNextDialog(&title);
  EXPECT_FALSE(core->PickDateTime(&edit, 0));
  EXPECT_EQ(edit.text(), "kept");
  EXPECT_EQ(title, "Datum und Zeit");
  // Without a handler the window shows real boxes, which the queued Escape then closes.
  core->SetBoxHandler(nullptr);
  EscapeTheNextDialog(&title);
  core->ShowMessage(TMessageKind::Error, "shown");
  EXPECT_EQ(title, "Qavix");
  EscapeTheNextDialog(&title);
  EXPECT_FALSE(core->AskOkCancel("asked"));  // Escape is Cancel
}

TEST_F(FrmCoreTest, NewsAndAboutPagesBuildTheirAddresses) {
  Start("[Web]\nBase=https://vendor.example\n[Language]\nAPPLANG=1\n");
  core->ShowPage("FrmNews");
  auto* news = Page<TFrmNews>("FrmNews");
  EXPECT_EQ(news->Address()->text(), "https://vendor.example/news/newsDE.php");
  news->Address()->setText("file:///etc/passwd");
  news->GoClick();  // not a web address: refused
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("file:///etc/passwd"), std::string::npos);

  core->ShowPage("FrmAbout");
  auto* about = Page<TFrmAbout>("FrmAbout");
  EXPECT_EQ(about->Version()->text(), "Qavix version 1.0.1.1");
  about->FaqLink()->click();
  // The file holds this one line and nothing else, so the refused file address did not reach the
  // opener.
  EXPECT_EQ(Opened(), "https://vendor.example/xmb/\n");
}

TEST_F(FrmCoreTest, PickersFillTheirEdits) {
  Start();
  QLineEdit edit;
  const double at = platform::EncodeDateTime(2026, 3, 2, 9, 30, 15);
  const std::pair<int, const char*> kinds[] = {
      {0, "02.03.2026 09:30:15"}, {1, "02.03.2026"}, {2, "09:30:15"}};
  for (const auto& [kind, text] : kinds) {
    core->ApplyPickedDateTime(&edit, kind, at);
    EXPECT_EQ(edit.text(), text);
    // The tag is made from the full date and time for all three kinds, even where the edit shows
    // only one part.
    EXPECT_EQ(edit.property("tag").toLongLong(), TCommons::MinuteKey(at));
  }
  // Choosing a file means choosing its folder: the file name is dropped from the shown path.
  core->ApplyPickedFile(&edit, "/data/mt4/history/EURUSD1.hst");
  EXPECT_EQ(edit.text(), "/data/mt4/history");
}

TEST_F(FrmCoreTest, StringCommandsReachTheLink) {
  struct Link : IStringCommandTarget {
    std::vector<std::string> calls;
    void ReceiveNumber(int v) override { calls.push_back(std::to_string(v)); }
    void SendSymbolList() override { calls.push_back("symbols"); }
    void RequestHistory(const std::string& t) override { calls.push_back(t); }
    void RequestYearInfo(const std::string& t) override { calls.push_back(t); }
  } link;
  Start();
  // The command is recognised without a target, but it is not kept for later: the list below holds
  // "12" once, from the second call.
  EXPECT_EQ(core->ReceiveCommand("12"), CommandOutcome::kNumber);  // nobody listens yet
  core->SetCommandTarget(&link);
  core->ReceiveCommand("12");
  core->ReceiveCommand("GetSymbId ");
  core->ReceiveCommand("GetSymbId");
  // Three commands give two calls, so just one of the two spellings, with and without the trailing
  // blank, reaches the link.
  EXPECT_EQ(link.calls, (std::vector<std::string>{"12", "symbols"}));
}

TEST_F(FrmCoreTest, LayoutOfTheLastRunComesBack) {
  Start();
  core->resize(1200, 950);
  core->move(40, 30);
  auto* grid = core->findChild<QTableView*>("StringGrid1");
  ASSERT_TRUE(grid);
  grid->setColumnWidth(2, 77);
  ASSERT_TRUE(core->ShowPage("FrmAbout"));
  std::string error;
  ASSERT_TRUE(core->SaveLayout(&error)) << error;

  // The next run: a new window on the same home.
  global.reset();
  core.reset();
  Start();
  // A new window starts with its built-in size and no page; the saved layout takes effect only
  // through RestoreLayout().
  EXPECT_EQ(core->size(), QSize(1022, 900));
  EXPECT_EQ(core->CurrentPage(), "");
  core->RestoreLayout();
  EXPECT_EQ(core->size(), QSize(1200, 950));
  EXPECT_EQ(core->CurrentPage(), "FrmAbout");
  EXPECT_EQ(core->findChild<QTableView*>("StringGrid1")->columnWidth(2), 77);
  // A column the test did not touch, as a check that the widths return to their own columns.
  EXPECT_EQ(core->findChild<QTableView*>("StringGrid1")->columnWidth(1), 118);

  // A damaged file changes nothing and breaks nothing.
  WriteFile(dir / "home/init/window.ini", "[Window]\nGEOMETRY=???\nPAGE=NoSuchPage\n[Columns]\nFDisplay=x,y\n");
  global.reset();
  core.reset();
  Start();
  // None of the entries is usable: the geometry is unreadable, the page is unknown and the widths
  // are not numbers. The window must keep its defaults in each respect.
  core->RestoreLayout();
  EXPECT_EQ(core->size(), QSize(1022, 900));
  EXPECT_EQ(core->CurrentPage(), "");
}

TEST(DateFormat, TheLocalesFormatsAsQtFormats) {
  struct Case {
    const char* delphi;
    const char* qt;
  };
  // "mm" depends on its place: after hours it means minutes and stays mm, elsewhere it means the
  // month and becomes MM. "nn" is minutes, hours become the 24-hour HH, and quoted text changes
  // from double to single quotes.
  for (const Case& c : {Case{"dd.mm.yyyy", "dd.MM.yyyy"}, Case{"mm/dd/yy", "MM/dd/yy"},
                        Case{"hh:nn:ss", "HH:mm:ss"}, Case{"hh:mm", "HH:mm"},
                        Case{"d. mmmm yyyy", "d. MMMM yyyy"}, Case{"yyyy-mm-dd", "yyyy-MM-dd"},
                        Case{"dd\"h\"", "dd'h'"}}) {
    EXPECT_EQ(QtDateTimeFormat(c.delphi).toStdString(), c.qt) << c.delphi;
  }
  EXPECT_EQ(LocaleDisplayFormat(platform::TLocaleSettings::germanLike(), true, true, false),
            "dd.MM.yyyy HH:mm");
  EXPECT_EQ(LocaleDisplayFormat(platform::TLocaleSettings::englishLike(), true, false),
            QtDateTimeFormat(platform::TLocaleSettings::englishLike().shortDateFormat));
}

TEST_F(FrmCoreTest, ADoubleClickOnAGridRowOpensItsChartAndTheFilterFindsItFirst) {
  Start();
  core->Grid().SetRowCount(3);
  for (int r = 0; r < 3; ++r) {
    const char* names[] = {"DAX", "EURUSD", "GOLD"};
    // The two names differ by the prefix F_, so the test can tell that the opener receives column
    // 2 and not column 1.
    core->Grid().SetCell(r, 1, std::string("F_") + names[r]);
    core->Grid().SetCell(r, 2, names[r]);
  }
  std::vector<std::string> opened;
  core->SetRowOpener([&](const std::string& symbol) { opened.push_back(symbol); });
  core->show();
  core->GridFilterEdit()->setText("eur");
  // The filter ignores case and leaves EURUSD as view row 0, which is row 1 of the grid. A
  // double-click that skipped the mapping from view to grid would open DAX.
  ASSERT_EQ(core->GridView()->model()->rowCount(), 1);
  const QRect cell = core->GridView()->visualRect(core->GridView()->model()->index(0, 3));
  // An item view accepts a double-click only on the cell that was pressed before, so the press
  // comes first.
  QTest::mousePress(core->GridView()->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(core->GridView()->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(opened, (std::vector<std::string>{"EURUSD"}));
  core->GridFilterEdit()->clear();
  // With the filter cleared, view rows and grid rows agree again, so row 2 is GOLD.
  core->OpenGridRow(2);
  EXPECT_EQ(opened.back(), "GOLD");
}
