// The database and import screens on Qt's offscreen platform over a real db.db59: a bar file is
// imported, shown on the database screen, ranged, exported and deleted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QtCharts/QCandlestickSeries>
#include <QtCharts/QCandlestickSet>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QTest>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>

#include "app/commons.h"
#include "platform/ini/ini_file.h"
#include "platform/locale/date_time.h"
#include "quotes/db/quote_database.h"
#include "quotes/records/quote_records.h"
#include "quotes/ui/bar_chart.h"
#include "quotes/ui/db_screens.h"
#include "platform/testing/support/temp_dir.h"

using namespace qavix;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

class DbScreensTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "db_screens_guitest";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  DbScreensTest() {
    std::string error;
    db = TQuoteDatabase::Open(home.path().string(), locale, &error);
    services.home = home.path().string();
    services.showError = [this](const std::string& s, int n, const std::string& insert) {
      calls.push_back("error " + s + " " + std::to_string(n) + " " + insert);
    };
    services.showHint = [this](const std::string& s, int n) {
      calls.push_back("hint " + s + " " + std::to_string(n));
    };
    services.askWarning = [this](const std::string& s, int n, const std::string& insert) {
      calls.push_back("ask " + s + " " + std::to_string(n) + " " + insert);
      return answer;
    };
    services.showInformation = [this](const std::string& text) { calls.push_back("info " + text); };
    services.showPage = [this](const std::string& page) { calls.push_back("page " + page); };
    services.showStatus = [this](const std::string& text, bool good) {
      status.push_back((good ? "ok " : "failed ") + text);
    };
    // The window's own texts in German; the screens' sections keep their fallbacks here.
    services.caption = [](const std::string& section, const std::string& key) {
      if (section != "WindowTexts") return std::string();
      return platform::IniFile(QAVIX_SOURCE_DIR "/share/qavix/language/de.ini")
          .readString(section, key, "no caption");
    };
  }
  std::vector<std::string> status;
  testing_support::TempDir home{"dbscreens"};
  platform::TLocaleSettings locale = platform::TLocaleSettings::germanLike();
  std::unique_ptr<TQuoteDatabase> db;
  TDbScreenServices services;
  std::vector<std::string> calls;
  bool answer = true;
};

}  // namespace

TEST_F(DbScreensTest, ImportShowRangeExportAndDeleteATable) {
  const std::int32_t nine = static_cast<std::int32_t>(
      TCommons::MinuteKey(platform::EncodeDateTime(2026, 12, 14, 9, 0, 0)));
  std::string content;
  for (int i = 0; i < 2500; ++i)
    content += std::to_string(nine + i) + ";1,5;2;1;1,75;" + std::to_string(i) + "\n";
  const std::string file = WriteFile(home / "import/dax.csv", content);

  TFrmImport import(*db, locale, services);
  import.Preview(file);
  EXPECT_EQ(import.Grid()->rowCount(), TFrmImport::kPreviewLines);
  EXPECT_EQ(import.Grid()->columnCount(), 7);
  EXPECT_EQ(import.Grid()->item(0, 0)->text(), "14.12.2026 09:00:00");
  EXPECT_EQ(import.Grid()->item(0, 2)->text(), "1,5");
  EXPECT_EQ(import.Grid()->horizontalHeaderItem(0)->text(), "Datum und Zeit");
  EXPECT_EQ(import.Grid()->horizontalHeaderItem(6)->text(), "Volumen");
  EXPECT_FALSE(import.ImportClick());  // no table given
  import.TableEdit()->setCurrentText("DAX");
  ASSERT_TRUE(import.ImportClick()) << import.LastError();
  EXPECT_EQ(calls.back(), "hint FrmImport 103");
  EXPECT_EQ(status, (std::vector<std::string>{"ok 2500 Zeilen in DAX importiert"}));

  TFrmDataBase screen(*db, locale, services);
  screen.show();  // showing the page refreshes its table list
  ASSERT_EQ(screen.Tables()->count(), 1);
  screen.SelectTable("DAX");
  EXPECT_EQ(screen.Title()->text(), "Database DAX (2500)");
  EXPECT_EQ(screen.Chart()->Points(), TBarChart::kMaxBars);  // 2500 rows in candles of five
  EXPECT_EQ(screen.Model()->rowCount(), 1000);  // the rest comes as the view scrolls
  while (screen.Model()->canFetchMore({})) screen.Model()->fetchMore({});
  EXPECT_EQ(screen.Model()->rowCount(), 2500);
  EXPECT_EQ(screen.Model()->index(1, 0).data().toString(), "14.12.2026 09:01:00");
  EXPECT_EQ(screen.Model()->index(2499, 5).data().toString(), "2499");
  screen.SetRange(nine + 10, nine + 19);
  EXPECT_EQ(screen.Title()->text(), "Database DAX (10)");
  EXPECT_EQ(screen.Model()->rowCount(), 10);
  EXPECT_EQ(screen.Chart()->Points(), 10);
  // The bar length: 09:10 to 09:19 in 5 minutes is two candles, in 60 minutes one; daily one.
  QComboBox* length = screen.ChartCompression();
  ASSERT_EQ(length->count(), 6);
  EXPECT_EQ(length->itemText(2), "5 Minuten");
  EXPECT_EQ(length->itemText(5), "Täglich");
  length->setCurrentIndex(2);
  EXPECT_EQ(screen.Chart()->Points(), 2);
  length->setCurrentIndex(4);
  EXPECT_EQ(screen.Chart()->Points(), 1);
  length->setCurrentIndex(1);
  EXPECT_EQ(screen.Chart()->Points(), 10);
  // The wheel zooms the time axis in, dragging moves it; never smaller than readable.
  TBarChart& chart = *screen.Chart();
  chart.resize(800, 400);
  chart.show();
  QApplication::processEvents();
  EXPECT_GE(chart.minimumWidth(), 420);
  auto* time = qobject_cast<QDateTimeAxis*>(chart.chart()->axes(Qt::Horizontal).front());
  ASSERT_NE(time, nullptr);
  const qint64 shown = time->min().msecsTo(time->max());
  const QPointF middle = chart.chart()->plotArea().center();
  QWheelEvent in(middle, chart.mapToGlobal(middle), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(chart.viewport(), &in);
  const qint64 zoomed = time->min().msecsTo(time->max());
  EXPECT_LT(zoomed, shown);
  const QDateTime before = time->min();
  QTest::mousePress(chart.viewport(), Qt::LeftButton, {}, middle.toPoint());
  QMouseEvent move(QEvent::MouseMove, middle + QPointF(100, 0), chart.mapToGlobal(middle + QPointF(100, 0)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(chart.viewport(), &move);
  QTest::mouseRelease(chart.viewport(), Qt::LeftButton, {}, (middle + QPointF(100, 0)).toPoint());
  EXPECT_LT(time->min(), before);  // dragged right: earlier bars come into view
  EXPECT_EQ(time->min().msecsTo(time->max()), zoomed);
  length->setCurrentIndex(0);

  // A save dialog may send the export elsewhere, into a folder it makes; cancelling writes nothing.
  std::string chosen = home / "elsewhere/new/DAX.txt";
  services.pickExportFile = [&chosen](const std::string& proposal) {
    EXPECT_NE(proposal.find("export/DAX.csv"), std::string::npos) << proposal;
    return chosen;
  };
  {
    TFrmDataBase picked(*db, locale, services);
    picked.FormShow();
    picked.SelectTable("DAX");
    picked.ExportClick();
    const std::string written = ReadFile(home / "elsewhere/new/DAX.txt");
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 2500);
    EXPECT_EQ(written.substr(0, written.find('\n')), std::to_string(nine) + "|1,5|2|1|1,75|0");
    EXPECT_EQ(status.back(), "ok Tabelle DAX exportiert nach " + chosen);
    chosen.clear();
    const std::size_t said = status.size();
    picked.ExportClick();
    EXPECT_EQ(status.size(), said);
  }
  services.pickExportFile = nullptr;

  // The live bar (the minute after the 2500 stored ones, 2500 being a multiple of five) starts
  // its own five-minute candle; its next update folds into that candle; a range that ends before
  // it shows history only.
  TSampledBar live{nine + 2500, 5, 6, 4, 5.5, 1};
  services.liveBar = [&live](const std::string& table, TSampledBar& bar) {
    if (table != "DAX") return false;
    bar = live;
    return true;
  };
  TFrmDataBase liveScreen(*db, locale, services);
  liveScreen.show();
  liveScreen.SelectTable("DAX");
  liveScreen.ChartCompression()->setCurrentIndex(2);  // 5 minutes: 2500 rows are 500 candles
  ASSERT_EQ(liveScreen.Chart()->Points(), 500);
  liveScreen.RefreshLiveBar();
  EXPECT_EQ(liveScreen.Chart()->Points(), 501);
  live.High = 9;
  live.Close = 8;
  liveScreen.RefreshLiveBar();
  EXPECT_EQ(liveScreen.Chart()->Points(), 501);
  auto* series = qobject_cast<QCandlestickSeries*>(liveScreen.Chart()->chart()->series().front());
  ASSERT_NE(series, nullptr);
  EXPECT_EQ(series->sets().back()->high(), 9);
  EXPECT_EQ(series->sets().back()->close(), 8);
  EXPECT_EQ(series->sets().back()->low(), 4);
  liveScreen.SetRange(nine, nine + 100);  // history only
  const int points = liveScreen.Chart()->Points();
  liveScreen.RefreshLiveBar();
  EXPECT_EQ(liveScreen.Chart()->Points(), points);

  calls.clear();
  screen.ExportClick();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], "info The table was exported\nto the file\n" + (home / "export/DAX.csv"));
  EXPECT_EQ(status.back(), "ok Tabelle DAX exportiert nach " + (home / "export/DAX.csv"));
  EXPECT_EQ(ReadFile(home / "export/DAX.csv").substr(0, content.find('\n') + 1),
            std::to_string(nine) + "|1,5|2|1|1,75|0\n");

  calls.clear();
  screen.ImportClick();
  answer = false;
  screen.DeleteClick();
  EXPECT_EQ(db->TableNames().size(), 1u);
  answer = true;
  screen.DeleteClick();
  EXPECT_EQ(calls, (std::vector<std::string>{"page FrmImport", "ask FrmDataBase 203 DAX",
                                             "ask FrmDataBase 203 DAX", "hint FrmDataBase 101"}));
  EXPECT_EQ(screen.Tables()->count(), 0);
  calls.clear();
  screen.DeleteClick();
  EXPECT_EQ(calls, (std::vector<std::string>{"error FrmDataBase 101 "}));
  calls.clear();
  screen.CompactClick();
  screen.RepairClick();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[1], "hint FrmDataBase 103");
  EXPECT_EQ(calls[3], "hint FrmDataBase 104");
  EXPECT_NE(calls[4].find("passes the integrity check"), std::string::npos);
}
