// The web feed editors on Qt's offscreen platform, against nginx: a new symbol's rules typed,
// the page fetched into web/URL.txt and rated, every rule tested, saved and loaded back; the
// end-of-day editor's results; the messages for a missing symbol and a missing page.
#include "adapters/web/ui/frm_web_quotes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>

#include "app/global.h"
#include "platform/loop/epoll_event_loop.h"
#include "testing/program/headless_program.h"
#include "platform/testing/support/temp_dir.h"
#include "platform/testing/web/nginx_server.h"

namespace qavix {
namespace {

using namespace std::chrono_literals;
// Stands in a rule at the place of the wanted value, between the text expected before and after
// it. Written as bytes, it does not depend on the encoding of the source file.
const std::string G = "\xC2\xA7\xC2\xA7\xC2\xA7\xC2\xA7";

// Each test gets its own server, home directory, loop and program, while the QApplication is
// shared by the whole suite.
struct WebEditorScreen : ::testing::Test {
  static void SetUpTestSuite() {
    // Must be set before the QApplication is made, as Qt picks its platform plugin in that
    // constructor.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because QApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "adapters_web_ui_guitest";
    static char* argv[] = {name, nullptr};
    // A process may hold just one QApplication, so one that exists already is used.
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  void SetUp() override {
    ASSERT_TRUE(nginx.running()) << nginx.error();
    testing_support::WriteFile(home / "init/global.ini", "[Language]\nAPPLANG=1\n");  // English
    // Starts after global.ini is written, so the language setting is there to be read. The
    // messages are English while the German-like locale gives numbers a decimal comma, as in
    // "1,0852".
    global = testing_program::StartHeadless(home.path(), ui, &loop, platform::TLocaleSettings::germanLike());
  }
  // Searches the whole journal, so a message from an earlier step of the same test counts as well.
  bool Has(const std::string& text) const {
    for (const std::string& line : ui.Journal())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  testing_web::NginxServer nginx;
  testing_support::TempDir home{"frmwebquotes"};
  platform::EpollEventLoop loop;
  THeadlessUiServices ui;
  // Declared after the loop, the services and the home directory it was started with, and
  // therefore destroyed before them.
  std::unique_ptr<TGlobal> global;
  // A fixed clock: the whole part is the day, 14.12.2026, and the half is noon.
  double now = 46370.5;
};

TEST_F(WebEditorScreen, RealTimeRulesAreTestedSavedAndLoaded) {
  testing_support::WriteFile(home / "feeds/WE/symbols.ini", "[EURUSD]\nA=EURUSD\n[GBPUSD]\nA=GBPUSD\n");
  TWebEditor editor(global->Commons(), loop, home.path().string(), false, [this] { return now; });
  TFrmWebQuotes screen(*global, editor);
  screen.FormShow();
  ASSERT_EQ(screen.SymbolBox()->count(), 2);
  EXPECT_EQ(screen.IntervalBox()->count(), 7);       // the default list
  EXPECT_EQ(screen.IntervalBox()->currentIndex(), 2);  // no file yet: the third entry
  EXPECT_TRUE(screen.Address()->text().isEmpty());

  screen.TestRuleClick("A_P");  // no page yet
  EXPECT_TRUE(Has("There is no page to test the rule on yet."));

  screen.Address()->setText(QString::fromStdString(nginx.url("/rt/eurusd.html")));
  screen.Rule("A_P")->setText(QString::fromStdString("<td class=\"ask\">" + G + "</td>"));
  // The extra blanks are deliberate: the editor matches against a page with its blanks collapsed,
  // and the rule must still find the volume.
  screen.Rule("A_V")->setText(QString::fromStdString("<td   class=\"askvol\">" + G + "</td>"));
  screen.Rule("A_VU")->setText("K");
  screen.Rule("A_VF")->setText("1000");
  screen.Rule("A_D")->setText("SYSTEM");
  screen.Rule("A_T")->setText(QString::fromStdString("<td class=\"asktime\">Stand: " + G + " Uhr"));
  screen.Rule("A_TF")->setText("hh:mm:ss");
  screen.Rule("B_P")->setText(QString::fromStdString("<td class=\"bid\">" + G + "</td>"));
  screen.TestClick();
  // TestClick has just started the request. The page, its file and the screen are filled in one
  // callback, so once HasPage() is true all the checks below can follow.
  ASSERT_TRUE(loop.pumpUntil([&] { return editor.HasPage(); }, 20s));
  EXPECT_EQ(testing_support::ReadFile(home / "web/URL.txt"),
            testing_support::ReadFile(nginx.root() + "/rt/eurusd.html"));
  EXPECT_TRUE(screen.PageView()->toPlainText().contains("Devisenkurs"));
  EXPECT_TRUE(screen.SizeLabel()->text().endsWith("a small page"));
  EXPECT_TRUE(screen.SizeLabel()->styleSheet().contains("#00ff00"));  // lime
  // Cells have no item until ShowResults has run, so this may be used only after the page has
  // arrived.
  auto cell = [&](int r, int c) { return screen.ResultGrid()->item(r, c)->text().toStdString(); };
  EXPECT_EQ(cell(0, 0), "14.12.2026");  // SYSTEM: the date of "now"
  EXPECT_EQ(cell(1, 0), "09:30:20");
  EXPECT_EQ(cell(2, 0), "1,0852");
  // The text 12K with the unit K and the factor 1000: 12 * 1000.
  EXPECT_EQ(cell(3, 0), "12000");
  EXPECT_EQ(cell(2, 1), "1,085");
  screen.TestRuleClick("A_V");
  EXPECT_EQ(screen.RuleResult("A_V")->text().toStdString(), "12K");

  screen.IntervalBox()->setCurrentIndex(4);
  screen.SaveClick();
  const std::string saved = testing_support::ReadFile(home / "web/settings/EURUSD.ini");
  EXPECT_NE(saved.find("INTERVAL=4"), std::string::npos);
  EXPECT_NE(saved.find("A_VU=K"), std::string::npos);
  EXPECT_NE(saved.find("DF=0"), std::string::npos);  // an empty field is stored as "0"
  EXPECT_EQ(ui.StatusPanel(2), "Web quote settings of EURUSD saved in " + (home / "web/settings/EURUSD.ini"));

  // The change of index emits currentTextChanged, which runs LoadClick without a call from here.
  screen.SymbolBox()->setCurrentIndex(1);  // GBPUSD: no file, the fields are cleared
  EXPECT_TRUE(screen.Rule("A_P")->text().isEmpty());
  screen.SymbolBox()->setCurrentIndex(0);
  EXPECT_EQ(screen.Rule("A_VU")->text(), "K");
  EXPECT_TRUE(screen.Rule("A_DF")->text().isEmpty());  // "0" shows as empty
  EXPECT_EQ(screen.IntervalBox()->currentIndex(), 4);
  EXPECT_EQ(screen.Address()->text().toStdString(), nginx.url("/rt/eurusd.html"));

  // A symbol that cannot name a file: nothing written, the reason on the status line.
  testing_support::WriteFile(home / "feeds/WE/symbols.ini", "[EURUSD]\nA=EURUSD\n[../up]\nA=UP\n");
  // Reads the rewritten symbols.ini; the box would keep the old names otherwise.
  screen.FormShow();
  screen.SymbolBox()->setCurrentText("../up");
  // In a box that is not editable, setCurrentText selects a matching entry or does nothing, so
  // this makes sure the odd name was really chosen.
  ASSERT_EQ(screen.SymbolBox()->currentText().toStdString(), "../up");
  screen.SaveClick();
  EXPECT_EQ(ui.StatusPanel(2),
            "The settings could not be saved:\nThe symbol name \"../up\" cannot name a settings file.");
  // Settings go to web/settings, so a name used unchecked would lead to web/settings/../up.ini,
  // which is this file.
  EXPECT_FALSE(std::filesystem::exists(home / "web/up.ini"));
}

TEST_F(WebEditorScreen, EndOfDayResultsAndTheMessagesOfAMissingSymbolOrPage) {
  TWebEditor editor(global->Commons(), loop, home.path().string(), true, [this] { return now; });
  TFrmWebQuotes screen(*global, editor);
  screen.FormShow();
  EXPECT_EQ(screen.IntervalBox(), nullptr);
  screen.SaveClick();  // no symbol in feeds/IN/symbols.ini
  EXPECT_TRUE(Has("Please choose a symbol first."));

  screen.Address()->setText(QString::fromStdString(nginx.url("/eod/none.html")));
  screen.TestClick();
  // A 404 brings no page, so the wait is for the end of the request and not for HasPage().
  ASSERT_TRUE(loop.pumpUntil([&] { return !editor.Busy(); }, 20s));
  EXPECT_TRUE(Has("HTTP status 404"));

  // Address and rules are typed in without a symbol; fetching and testing do not need one, unlike
  // saving.
  screen.Address()->setText(QString::fromStdString(nginx.url("/eod/dax.html")));
  screen.Rule("C")->setText(QString::fromStdString("<span>Schluss</span> <b>" + G + "</b>"));
  screen.Rule("H")->setText(QString::fromStdString("<span>Hoch</span> <b>" + G + "</b>"));
  screen.TestClick();
  // HasPage() is still false after the failed request, so it marks the arrival of this page.
  ASSERT_TRUE(loop.pumpUntil([&] { return editor.HasPage(); }, 20s));
  EXPECT_TRUE(testing_support::ReadFile(home / "web/URL_EoD.txt").find("Tagesdaten") != std::string::npos);
  // The rows run open, high, low, close, volume, so row 3 is the close and row 1 the high.
  EXPECT_EQ(screen.ResultGrid()->item(3, 0)->text().toStdString(), "152,5432");
  EXPECT_EQ(screen.ResultGrid()->item(1, 0)->text().toStdString(), "153,35");
  EXPECT_EQ(screen.ResultGrid()->item(0, 0)->text().toStdString(), "152,5432");  // no open: the close
}

}  // namespace
}  // namespace qavix
