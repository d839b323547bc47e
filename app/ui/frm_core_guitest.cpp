// GUI tests of the main window and its pages on Qt's offscreen platform, with a manual clock for
// the timers and a manual wall clock for the time service.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <map>

#include "app/time/utc_date_time.h"
#include "app/ui/frm_core.h"
#include "app/ui/pages.h"
#include "platform/loop/qt/qt_event_loop.h"
#include "quotes/records/quote_records.h"
#include "testing/support/temp_dir.h"

using namespace std::chrono_literals;
using namespace qavix;

namespace {
std::vector<std::string> Split(const std::string& text, bool withBlank) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == ',' || c == '/' || c == ';' || c == '|' || (withBlank && c == ' ')) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

class FrmCoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "frm_core_guitest";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }

  FrmCoreTest() : dir("frmcore") {
    texts = {{"FrmCore/1", "Live quotes"},
             {"FrmCore/2", "Feed,Feed symbol,Symbol,Ask,Ask time,Bid,Bid time,Volume"},
             {"FrmCore/3", "Version"},
             {"FrmCore/11", "File"},
             {"FrmCore/121", "Time"},
             {"FrmAbout/3", "Version"}};
    context.caption = [this](const std::string& s, const std::string& k) {
      auto it = texts.find(s + "/" + k);
      return it == texts.end() ? std::string("no caption") : it->second;
    };
    context.errorText = [](const std::string& s, int n) {
      return s + " error " + std::to_string(n);
    };
    context.showError = [this](const std::string& s, int n, const std::string& insert) {
      errors.push_back(s + " " + std::to_string(n) + " " + insert);
    };
    context.logError = [this](const std::string& s, const std::string& op, const std::string& extra,
                              int step) {
      log.push_back(s + " " + op + " LP: " + std::to_string(step) + " " + extra);
    };
    context.readGlobal = [this](const std::string& s, const std::string& k) {
      auto it = global.find(s + "/" + k);
      return it == global.end() ? std::string("0") : it->second;
    };
    context.writeGlobal = [this](const std::string& s, const std::string& k, const std::string& v) {
      global[s + "/" + k] = v;
    };
    context.splitText = Split;
    context.openDocument = [this](const std::string& a) { opened.push_back(a); };
    context.locale = platform::TLocaleSettings::germanLike();
    context.version = "1.0.1.1";
    context.languageCode = "de";
    context.timeServerList =
        testing_support::WriteFile(dir / "TimeServers.txt", "a.example\nb.example\n");
  }

  // The window with the core pages, timers started and texts applied.
  std::unique_ptr<TFrmCore> Open() {
    time.Initialise("0");
    auto core = std::make_unique<TFrmCore>(context, loop, time);
    core->StartTimers();
    core->SetCaptions();
    timePage = new TFrmUTCDateTime(core->Context(), time);
    newsPage = new TFrmNews(core->Context());
    aboutPage = new TFrmAbout(core->Context());
    core->AddPage("FrmUTCDateTime", timePage);
    core->AddPage("FrmNews", newsPage);
    core->AddPage("FrmAbout", aboutPage);
    core->OnPageShown([this](const std::string& name) {
      if (name == "FrmUTCDateTime") timePage->FormShow();
      if (name == "FrmNews") newsPage->FormShow();
      if (name == "FrmAbout") aboutPage->FormShow();
    });
    return core;
  }
  void Pass(platform::Duration d) {
    clock.advance(d);
    loop.pump(0ms);
  }

  testing_support::TempDir dir;
  std::map<std::string, std::string> texts, global;
  std::vector<std::string> errors, log, opened;
  TFrameContext context;
  platform::ManualClock clock;
  platform::QtEventLoop loop{clock};
  ManualWallClock wall{std::chrono::system_clock::from_time_t(1772445600)};  // 2026-03-02 10:00 UTC
  TUTCDateTime time{loop, wall};
  TFrmUTCDateTime* timePage = nullptr;
  TFrmNews* newsPage = nullptr;
  TFrmAbout* aboutPage = nullptr;
};
}  // namespace

TEST_F(FrmCoreTest, MenuEntriesShowTheirPages) {
  auto core = Open();
  EXPECT_EQ(core->CurrentPage(), "");  // no page after start
  auto* database = new QWidget();
  core->AddPage("FrmDataBase", database);
  EXPECT_FALSE(core->AddPage("FrmDataBase", new QWidget(database)));  // a name is registered once

  const std::pair<int, const char*> entries[] = {{121, "FrmUTCDateTime"},
                                                 {131, "FrmNews"},
                                                 {141, "FrmAbout"},
                                                 {221, "FrmDataBase"},
                                                 {311, "FrmDataBase"}};
  for (const auto& [tag, page] : entries) {
    core->ShowPage("FrmNews");
    QAction* action = core->MenuAction(tag);
    ASSERT_NE(action, nullptr) << tag;
    ASSERT_TRUE(action->isEnabled()) << tag;
    action->trigger();
    EXPECT_EQ(core->CurrentPage(), page) << tag;
  }
  EXPECT_FALSE(core->MenuAction(411)->isEnabled());  // the feed screens are not there yet
  EXPECT_FALSE(core->MenuAction(51)->isVisible());
  EXPECT_EQ(core->MenuAction(11)->text(), "File");
  EXPECT_EQ(core->MenuAction(121)->text(), "Time");
  EXPECT_EQ(core->MenuAction(131)->text(), "no caption");
}

TEST_F(FrmCoreTest, StatusTextIsClearedFiveSecondsAfterTheLastMessage) {
  auto core = Open();
  core->ShowStatus("first", TFrmCore::kRed);
  EXPECT_EQ(core->StatusPanelColour(2), QColor(255, 0, 0));
  Pass(4000ms);
  core->ShowStatus("second", TFrmCore::kRed);
  Pass(4000ms);
  EXPECT_EQ(core->StatusPanel(2), "second");
  Pass(1000ms);
  EXPECT_EQ(core->StatusPanel(2), "");
  EXPECT_EQ(core->StatusPanelColour(2), QColor(Qt::black));
  EXPECT_FALSE(core->TimerPool().IsEnabled(TFrmCore::kStatusTimer));
}

TEST_F(FrmCoreTest, TimedLabelHidesAfterFiveSeconds) {
  auto core = Open();
  QLabel label;
  core->ShowTimedLabel(&label, "saved", 1);
  EXPECT_FALSE(label.isHidden());
  EXPECT_EQ(label.text(), "saved");
  Pass(4900ms);
  EXPECT_FALSE(label.isHidden());
  Pass(100ms);
  EXPECT_TRUE(label.isHidden());
}

TEST_F(FrmCoreTest, GridHeaderAndVersionComeFromTheLanguageText) {
  auto core = Open();
  const char* titles[] = {"Feed",     "Feed symbol", "Symbol",   "Ask",
                          "Ask time", "Bid",         "Bid time", "Volume"};
  for (int c = 0; c < 8; ++c)
    EXPECT_EQ(core->Grid().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), titles[c]);
  EXPECT_EQ(core->Title()->text(), "Live quotes");
  EXPECT_EQ(core->StatusPanel(3), "Version 1.0.1.1");
  EXPECT_TRUE(log.empty());

  texts["FrmCore/2"] = "Feed,Symbol";
  core->SetCaptions();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "FrmCore SetCaptions LP: 200 grid header has 2 of 8 titles");

  core->Grid().SetCell(0, 3, "1,2345", kColourLime);
  EXPECT_EQ(core->Grid().data(core->Grid().index(0, 3), Qt::BackgroundRole).value<QColor>(),
            QColor(0, 255, 0));
  EXPECT_EQ(core->Grid().data(core->Grid().index(0, 4), Qt::BackgroundRole).value<QColor>(),
            QColor(Qt::white));
  EXPECT_EQ(core->Grid().data(core->Grid().index(0, 3), Qt::TextAlignmentRole).toInt(),
            int(Qt::AlignCenter));
}

TEST_F(FrmCoreTest, TimeTickWritesBothClocks) {
  struct Zone {  // one hour east of UTC, no daylight saving, for this test only
    Zone() { setenv("TZ", "XXX-1", 1), tzset(); }
    ~Zone() { unsetenv("TZ"), tzset(); }
  } zone;
  auto core = Open();
  core->ShowPage("FrmUTCDateTime");
  wall.advance(std::chrono::seconds(1));
  Pass(1000ms);
  EXPECT_EQ(core->StatusPanel(0), " 02.03.2026 11:00:01");
  EXPECT_EQ(core->StatusPanel(1), " 02.03.2026 10:00:01");
  EXPECT_EQ(timePage->LocalClock()->text(), "02.03.2026 11:00:01");
}

TEST_F(FrmCoreTest, HelpNeedsTheVendorWebBase) {
  auto core = Open();
  core->OpenHelp(false);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(core->StatusPanel(2), "FrmCore error 1");

  context.vendorWebBase = "https://vendor.example/";
  TFrmCore withBase(context, loop, time);
  withBase.AddPage("FrmNews", new QWidget());
  withBase.ShowPage("FrmNews");
  withBase.OpenHelp(true);
  withBase.OpenHelp(false);
  EXPECT_EQ(opened,
            (std::vector<std::string>{"https://vendor.example/help/de/index.php?s=FrmNews",
                                      "https://vendor.example/help/de/index.php?s=FrmCore"}));
}

TEST_F(FrmCoreTest, TimeServerPageChecksAddsAndDeletes) {
  global["SNTP/TimeServer"] = "b.example";
  auto core = Open();
  core->ShowPage("FrmUTCDateTime");
  QListWidget* list = timePage->List();
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);

  list->item(0)->setCheckState(Qt::Checked);
  EXPECT_EQ(global["SNTP/TimeServer"], "a.example");
  EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);

  timePage->HostEdit()->setText("   ");
  timePage->AddClick();
  EXPECT_EQ(errors, std::vector<std::string>{"FrmUTCDateTime 9 "});
  timePage->HostEdit()->setText(" c.example ");
  timePage->AddClick();
  EXPECT_EQ(testing_support::ReadFile(context.timeServerList), "a.example\nb.example\nc.example\n");
  list->setCurrentRow(1);
  timePage->DeleteClick();
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(1)->text(), "c.example");
  EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
}

TEST_F(FrmCoreTest, NewsAndAboutPagesBuildTheirAddresses) {
  context.vendorWebBase = "https://vendor.example";
  context.languageIndex = 1;
  auto core = Open();
  core->ShowPage("FrmNews");
  EXPECT_EQ(newsPage->Address()->text(), "https://vendor.example/news/newsDE.php");
  newsPage->GoClick();
  newsPage->Address()->setText("file:///etc/passwd");
  newsPage->GoClick();
  EXPECT_EQ(opened, std::vector<std::string>{"https://vendor.example/news/newsDE.php"});
  EXPECT_EQ(errors, std::vector<std::string>{"FrmNews 1 file:///etc/passwd"});

  core->ShowPage("FrmAbout");
  EXPECT_EQ(aboutPage->Version()->text(), "Version 1.0.1.1");
  aboutPage->FaqLink()->click();
  EXPECT_EQ(opened.back(), "https://vendor.example/xmb/");
}

TEST_F(FrmCoreTest, PickersFillTheirEdits) {
  auto core = Open();
  QLineEdit edit;
  const double at = platform::EncodeDateTime(2026, 3, 2, 9, 30, 15);
  const std::pair<int, const char*> kinds[] = {
      {0, "02.03.2026 09:30:15"}, {1, "02.03.2026"}, {2, "09:30:15"}};
  for (const auto& [kind, text] : kinds) {
    core->ApplyPickedDateTime(&edit, kind, at);
    EXPECT_EQ(edit.text(), text);
    EXPECT_EQ(edit.property("tag").toLongLong(), MinuteKeyOf(at));
  }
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
  auto core = Open();
  EXPECT_EQ(core->ReceiveCommand("12"), CommandOutcome::kNumber);  // nobody listens yet
  core->SetCommandTarget(&link);
  core->ReceiveCommand("12");
  core->ReceiveCommand("GetSymbId ");
  core->ReceiveCommand("GetSymbId");
  EXPECT_EQ(link.calls, (std::vector<std::string>{"12", "symbols"}));
}
