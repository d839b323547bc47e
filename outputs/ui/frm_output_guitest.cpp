// GUI tests of the Output screen and the MT4 client screen on Qt's offscreen platform: grid rows
// of loaded outputs, edits saved to output.ini, the MT4 switch needing a folder, and an export.
#include "app/commons.h"
#include "outputs/ui/frm_output.h"

#include <arpa/inet.h>
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>

#include "platform/ini/ini_file.h"
#include "platform/loop/epoll_event_loop.h"
#include "feeds/dde/dde_server.h"
#include "outputs/ui/frm_client_elwave.h"
#include "outputs/ui/frm_client_orv.h"
#include "outputs/ui/frm_client_w59.h"
#include "app/ui/frm_core.h"
#include "outputs/interapp/inter_app_client.h"
#include "outputs/ui/frm_client_amibroker.h"
#include "outputs/ui/install_amibroker.h"
#include "bridge/testing/orvane/orvane_standin.h"
#include "testing/program/headless_program.h"
#include "platform/testing/support/temp_dir.h"

namespace qavix {
namespace {

// Runs the output screens against a real home folder, database and tick path, with only the user
// interface services replaced, and checks what reaches files, status line, journal and receiving
// side. SetUp starts in German with the tables DAX and EURUSD and binds only DAX, so a test can
// tell a bound table from an unbound one. Members are declared in the order they depend on each
// other; since they are destroyed in reverse, the path goes before the timers, database and global
// it was given. The tests click and type through the screens' public methods and widgets, and pump
// the loop where data arrives later.
struct OutputScreenTest : ::testing::Test {
  static void SetUpTestSuite() {
    // Has to be set before the application object exists, as that is when the platform is chosen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because QApplication keeps a reference to argc and the argv pointer for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "outputs_ui_guitest";
    static char* argv[] = {name, nullptr};
    // A process may hold only one application object, so an existing one is used again.
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  testing_support::TempDir home{"frmoutput"};
  platform::ManualClock clock;
  platform::EpollEventLoop loop{clock};
  THeadlessUiServices ui;
  std::unique_ptr<TGlobal> global;
  std::unique_ptr<TQuoteDatabase> db;
  std::unique_ptr<TTimerPool> timers;
  std::unique_ptr<TTickPath> path;

  void SetUp() override {
    // The German settings decide the texts expected below, such as "Nein", the decimal comma and
    // dates like 14.12.2026.
    global = testing_program::StartHeadless(home.path(), ui, &loop, platform::TLocaleSettings::germanLike());
    db = testing_program::OpenHomeDatabase(home.path(), *global, {"DAX", "EURUSD"});
    ASSERT_TRUE(db);
    timers = std::make_unique<TTimerPool>(loop);
    path = std::make_unique<TTickPath>(*global, *db, *timers, nullptr);
    path->Registry().Table("DAX")->BindOutput();  // as the first feed symbol attached does
  }
};

TEST_F(OutputScreenTest, GridListsLoadedOutputsAndSavesEdits) {
  TFrmOutput screen(*global, *path);
  screen.FormShow();
  ASSERT_EQ(screen.Grid()->rowCount(), 1);  // EURUSD has no feed symbol yet
  EXPECT_EQ(screen.Grid()->item(0, 0)->text(), "DAX");
  EXPECT_EQ(screen.Grid()->item(0, 1)->text(), "Nein");  // False, in German
  EXPECT_EQ(screen.Grid()->item(0, 3)->text(), "0");
  EXPECT_EQ(screen.Grid()->item(0, 4)->text(), "Echtzeit");  // RT
  // Calls SetCell directly, which takes the stored names and not the German ones.
  EXPECT_TRUE(screen.SetCell(0, 3, "15"));
  EXPECT_TRUE(screen.SetCell(0, 4, "EoP"));
  EXPECT_TRUE(screen.SetCell(0, 1, "True"));
  // Three refusals for three reasons: 0 is below the range, 1x is not all digits and 24 hours is
  // beyond 23. The file must still hold 15 afterwards.
  EXPECT_FALSE(screen.SetCell(0, 3, "0"));
  EXPECT_FALSE(screen.SetCell(0, 3, "1x"));
  EXPECT_FALSE(screen.SetCell(0, 2, "24"));
  platform::IniFile ini(home / "init/output.ini");
  EXPECT_EQ(ui.StatusPanel(2),
            "Ausgabe-Einstellungen von DAX gespeichert in " + (home / "init/output.ini"));
  EXPECT_EQ(ini.readInteger("DAX", "Compression", 0), 15);
  EXPECT_EQ(ini.readInteger("DAX", "Mode", 0), 1);
  EXPECT_EQ(ini.readString("DAX", "Active", ""), "1");
  // With Active, EoP mode and a compression of 15 set, the timer must be running without a
  // restart.
  EXPECT_TRUE(path->Registry().Table("DAX")->Output.EoPTimerRunning());
  // Typed in the grid in the shown language: stored under the file's names.
  screen.Grid()->item(0, 1)->setText("Nein");
  // Setting the text emits cellChanged, so this goes through the translation: "Nein" becomes
  // "False" and is stored as 0.
  EXPECT_EQ(platform::IniFile(home / "init/output.ini").readString("DAX", "Active", ""), "0");
  // The item is fetched again because the edit made Fill replace all items of the grid.
  EXPECT_EQ(screen.Grid()->item(0, 1)->text(), "Nein");
  screen.Grid()->item(0, 4)->setText("Echtzeit");
  EXPECT_EQ(platform::IniFile(home / "init/output.ini").readInteger("DAX", "Mode", -1), 0);
  screen.Grid()->item(0, 1)->setText("True");  // the stored name is taken too
  EXPECT_EQ(platform::IniFile(home / "init/output.ini").readString("DAX", "Active", ""), "1");
  // The stored name was typed, but the redrawn cell shows the German one.
  EXPECT_EQ(screen.Grid()->item(0, 1)->text(), "Ja");
  screen.AddClient("Chart [COM]");
  // The same entry a second time must not add a row.
  screen.AddClient("Chart [COM]");
  EXPECT_EQ(screen.Clients()->count(), 1);
  screen.RemoveClient("Chart [COM]");
  EXPECT_EQ(screen.Clients()->count(), 0);
}

TEST_F(OutputScreenTest, TablesWithSavedSettingsShowBeforeTheirFeedAttachedThem) {
  // A restart: EURUSD's settings are in output.ini, but no feed symbol attached it in this run.
  ASSERT_TRUE(platform::IniFile(home / "init/output.ini").writeInteger("EURUSD", "Compression", 60));
  // The first path has DAX bound by SetUp. A new one starts with no table bound, so only
  // output.ini can bring a row into the grid.
  path.reset();
  path = std::make_unique<TTickPath>(*global, *db, *timers, nullptr);
  TFrmOutput screen(*global, *path);
  screen.FormShow();
  ASSERT_EQ(screen.Grid()->rowCount(), 1);  // DAX has neither settings nor a feed symbol
  EXPECT_EQ(screen.Grid()->item(0, 0)->text(), "EURUSD");
  EXPECT_EQ(screen.Grid()->item(0, 3)->text(), "60");
  // Editing has to work for a table that is not bound yet, and must land in its own section.
  EXPECT_TRUE(screen.SetCell(0, 1, "True"));
  EXPECT_EQ(platform::IniFile(home / "init/output.ini").readString("EURUSD", "Active", ""), "1");
}

TEST_F(OutputScreenTest, MT4SwitchNeedsFolderAndExportWritesHistory) {
  TFrmOutput screen(*global, *path);
  screen.FormShow();
  TFrmClient_MT4& mt4 = *screen.MT4Screen();
  // No folder is set yet, so the click has to be refused and the switch stay off.
  mt4.SwitchClick();
  EXPECT_FALSE(mt4.SwitchedOn());
  std::filesystem::create_directories(home.path() / "hst");
  mt4.SetHistoryFolder(home / "hst");
  EXPECT_EQ(global->Commons().ReadGlobalString("FrmClient_MT4", "HSTPATH"), home / "hst");
  mt4.SwitchClick();
  EXPECT_TRUE(mt4.SwitchedOn());
  // Includes EURUSD, which has no feed symbol at this point.
  for (const auto& t : path->Registry().Tables()) EXPECT_TRUE(t->Output.SendToMT4);
  // A table a feed attaches later gets the switch too.
  path->Registry().Table("EURUSD")->BindOutput();
  EXPECT_TRUE(path->Registry().Table("EURUSD")->Output.SendToMT4);
  // The next start switches it on again.
  EXPECT_EQ(global->Commons().ReadGlobalInteger("FrmClient_MT4", "ON"), 1);
  {
    // A second screen stands for the next start: it has its own target and gets the folder from
    // the stored HSTPATH, without which the restore would be refused.
    TFrmOutput next(*global, *path);
    // Building the screen alone must not switch anything on; that is left to RestoreSwitch.
    EXPECT_FALSE(next.MT4Screen()->SwitchedOn());
    next.MT4Screen()->RestoreSwitch();
    EXPECT_TRUE(next.MT4Screen()->SwitchedOn());
    next.MT4Screen()->SwitchClick();  // off, and remembered so
    EXPECT_EQ(global->Commons().ReadGlobalInteger("FrmClient_MT4", "ON"), 0);
    // ON is now 0, so this must do nothing.
    next.MT4Screen()->RestoreSwitch();
    EXPECT_FALSE(next.MT4Screen()->SwitchedOn());
  }
  // The first screen still counts itself as on, although the second one has switched the tables
  // off. The first click therefore goes to off, and only the second sets the tables and ON again.
  mt4.SwitchClick();
  mt4.SwitchClick();  // on again for the export below
  EXPECT_TRUE(mt4.SwitchedOn());

  const std::int64_t k0 = TCommons::MinuteKey(platform::EncodeDateTime(2026, 12, 14, 9, 0, 0));
  // Three bars one minute apart, 09:00 to 09:02, at 100, 101 and 102.
  for (int i = 0; i < 3; ++i) {
    TQuote q;
    q.Minutes = static_cast<std::int32_t>(k0 + i);
    q.Open = q.High = q.Low = q.Close = 100 + i;
    q.NewBar = true;
    db->StoreBar("DAX", q);
  }
  // Choosing a table shows its history's range, in the locale's format (German here).
  mt4.Symbols()->setCurrentText("EURUSD");
  // DAX was already selected when the bars were stored, and choosing the current entry emits no
  // signal; going over EURUSD makes the range be read again.
  mt4.Symbols()->setCurrentText("DAX");
  EXPECT_EQ(mt4.From()->text(), "14.12.2026 09:00");
  EXPECT_EQ(mt4.To()->text(), "14.12.2026 09:02");
  // The range is wider than the history on both sides, so all three bars belong to the export.
  mt4.From()->setDateTime(QDateTime(QDate(2026, 12, 14), QTime(8, 0)));
  mt4.To()->setDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
  mt4.ExportClick();
  // A history file has a header of 148 bytes and here 44 bytes per bar: 148 + 3 * 44 = 280.
  EXPECT_EQ(testing_support::ReadFile(home / "hst/DAX1.hst").size(), 148u + 3 * 44u);
  // The status line says what was written, in the run's language (German).
  EXPECT_EQ(ui.StatusPanel(2), "MT4-Historie geschrieben: 3 Balken nach " + (home / "hst/DAX1.hst"));
  mt4.ExportClick();  // again: continues with the period of the last bar written, in place
  // The last bar is written over and not appended, so the size stays at 280.
  EXPECT_EQ(testing_support::ReadFile(home / "hst/DAX1.hst").size(), 148u + 3 * 44u);
  // The From field moved from 08:00 to the last bar written, where the second run continued.
  EXPECT_EQ(mt4.From()->dateTime().toString("yyyy-MM-dd HH:mm").toStdString(), "2026-12-14 09:02");
}

TEST_F(OutputScreenTest, BridgeSwitchLoadsTheLibraryAndExportPlaysHistory) {
  testing_support::WriteFile(home / "components.ini",
                             "[{9F5B9722-E3DE-3B14-A974-977E021C215C}]\nLibrary=" ORVANE_STANDIN_LIBRARY "\n");
  ::setenv("QAVIX_COM_REGISTRY", (home / "components.ini").c_str(), 1);
  // Opening a library already loaded in the process gives the same instance, so this recorder sees
  // the calls made through the bridge as well.
  auto* rec = reinterpret_cast<orvane_standin::RecorderFn>(::dlsym(
      ::dlopen(ORVANE_STANDIN_LIBRARY, RTLD_NOW | RTLD_LOCAL), orvane_standin::kRecorderSymbol))();
  // The recorder lives as long as the loaded library, so calls from before are cleared.
  rec->Reset();
  TOrvTarget target(*path, global->Locale());
  // A path without a file, to get error 101 from FormShow and then 102 from the click.
  target.SetLibraryPath(home / "none/libhalvex.so");
  TFrmClient_Orv screen(*global, *path, target);
  screen.FormShow();
  screen.SwitchClick();
  const auto& journal = ui.Journal();
  ASSERT_GE(journal.size(), 2u);
  // The entries are read from the end, since others may come before them: the one before last is
  // from FormShow, the last from the switch.
  EXPECT_NE(journal[journal.size() - 2].find("none/libhalvex.so"), std::string::npos);  // 101
  EXPECT_NE(journal.back().find("none/libhalvex.so: no such file"), std::string::npos);  // 102
  EXPECT_FALSE(path->Registry().Table("DAX")->Output.SendToOrvDLL);

  target.SetLibraryPath(HALVEX_LIBRARY);
  // The failed click left the switch off, so this one switches on.
  screen.SwitchClick();
  for (const auto& t : path->Registry().Tables()) EXPECT_TRUE(t->Output.SendToOrvDLL);
  const std::int64_t k0 = TCommons::MinuteKey(platform::EncodeDateTime(2026, 12, 14, 9, 0, 0));
  TQuote q;
  q.Minutes = static_cast<std::int32_t>(k0);
  // Equal prices make the four calls for open, high, low and close alike, so checking the last one
  // is enough.
  q.Open = q.High = q.Low = q.Close = 100;
  q.NewBar = true;
  db->StoreBar("DAX", q);
  screen.Symbols()->setCurrentText("DAX");
  screen.From()->setDateTime(QDateTime(QDate(2026, 12, 14), QTime(8, 0)));
  screen.To()->setDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
  screen.ExportClick();
  // Without the variable the pictures are skipped, and the test checks the same things either way.
  if (const char* dir = std::getenv("QAVIX_SCREENSHOT_DIR")) {  // the picture of the README
    screen.FormShow();
    screen.resize(520, 240);
    screen.grab().save(QString::fromStdString(std::string(dir) + "/frm_client_orv.png"));
  }
  // Connected, then the one row once: four last prices.
  ASSERT_EQ(rec->calls.size(), 5u);
  // Index 4 is the last of the four prices; its time text is the bar's minute, 2026-12-14
  // 09:00:00.
  EXPECT_EQ(rec->calls[4].args, (std::vector<std::string>{"'DAX'", "100", "0", "'20261214090000'"}));
  EXPECT_EQ(ui.StatusPanel(2), std::string("1 Balken von DAX an die Brückenbibliothek ") + HALVEX_LIBRARY +
                                   " übergeben");
  screen.To()->setDateTime(QDateTime(QDate(2026, 12, 14), QTime(7, 0)));  // before the start
  screen.ExportClick();
  EXPECT_EQ(ui.StatusPanel(2), global->Commons().GetErrorText("FrmClient_Orv", 104));
  // The refused range must not send anything: the count stays at the five calls of the first
  // export.
  EXPECT_EQ(rec->calls.size(), 5u);
  screen.SwitchClick();
  for (const auto& t : path->Registry().Tables()) EXPECT_FALSE(t->Output.SendToOrvDLL);
  EXPECT_EQ(rec->calls.back().slot, 39);
}

TEST_F(OutputScreenTest, Wave59ScreenSavesAliasesListensAndExportsDayFiles) {
  ::setenv("ProgramFiles", (home / "pf").c_str(), 1);
  // The folder below the ProgramFiles variable, used as long as none has been chosen.
  std::filesystem::create_directories(home.path() / "pf/Wave59 RT/data/IB");
  TW59Target target(*path, global->Locale());
  TFrmClient_W59 screen(*global, *path, target);
  screen.FormShow();
  // The folder shown is $ProgramFiles' until one is chosen; a chosen one is kept and used.
  auto* folder = screen.findChild<QLineEdit*>("W59Folder");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->text().toStdString(), home / "pf/Wave59 RT/");
  screen.SetWave59Folder(home / "chosen");
  // The paths end in a slash although the chosen folder was given without one; the setting below
  // keeps it as given.
  EXPECT_EQ(folder->text().toStdString(), home / "chosen/");
  EXPECT_EQ(target.Paths().dataFolder, home / "chosen/data/IB/");
  EXPECT_EQ(global->Commons().ReadGlobalString("FrmClient_W59", "W59PATH"), home / "chosen");
  // Takes the chosen folder back: after the next FormShow the paths lead below pf again, where the
  // day files are expected further down.
  ASSERT_TRUE(global->Commons().WriteGlobalString("FrmClient_W59", "W59PATH", "0"));
  screen.FormShow();
  ASSERT_EQ(screen.AliasList()->rowCount(), 1);  // the empty row to add to
  // Setting a key in the last row emits cellChanged, which adds the second row counted below.
  screen.AliasList()->setItem(0, 0, new QTableWidgetItem("DAX"));
  screen.AliasList()->setItem(0, 1, new QTableWidgetItem("GER30"));
  EXPECT_EQ(screen.AliasList()->rowCount(), 2);
  screen.SaveAliasesClick();
  // The empty last row must not reach the file, so there is a single line.
  EXPECT_EQ(testing_support::ReadFile(home / "init/w59.ali"), "DAX=GER30\r\n");

  // The port field is still empty, which gives 102 and not a failed listen.
  screen.SwitchClick();  // no port
  EXPECT_FALSE(target.On());
  EXPECT_NE(ui.Journal().back().find(global->Commons().GetErrorText("FrmClient_W59", 102)), std::string::npos);
  screen.Port()->setText("0");  // a port the system would choose: the charting program cannot know it
  screen.SwitchClick();
  EXPECT_FALSE(target.On());
  EXPECT_NE(ui.Journal().back().find(TCommons::FormatMessage(
                global->Commons().GetErrorText("FrmClient_W59", 101), "0")),
            std::string::npos)
      << ui.Journal().back();
  // Finds a free port: the address is zeroed, so its port is 0 and the system picks one. The
  // number is read before the close, which frees the port for the target to listen on.
  platform::net::TcpListener probe(loop);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(probe.listen(any, 1, nullptr), 0);
  const std::string port = std::to_string(probe.port());
  probe.close();
  screen.Port()->setText(QString::fromStdString(port));
  screen.SwitchClick();
  EXPECT_TRUE(target.On());
  for (const auto& t : path->Registry().Tables()) EXPECT_TRUE(t->Output.SendToW59);

  TQuote q;
  q.Minutes = static_cast<std::int32_t>(TCommons::MinuteKey(platform::EncodeDateTime(2026, 12, 14, 9, 5, 0)));
  // The half shows the decimal separator in the file, which whole prices would not.
  q.Open = q.High = q.Low = q.Close = 100.5;
  q.Volume = 9;
  q.NewBar = true;
  db->StoreBar("DAX", q);
  screen.Symbols()->setCurrentText("DAX");
  screen.From()->setDateTime(QDateTime(QDate(2026, 12, 14), QTime(8, 0)));
  screen.To()->setDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
  screen.ExportClick();
  // The folder carries the alias GER30 saved above, not the table's name DAX.
  const std::string day = home / "pf/Wave59 RT/data/IB/GER30/20261214";
  // The time is the hour times 100 plus the minute without a leading zero: 09:05 gives 905. The
  // volume 9 follows.
  EXPECT_EQ(testing_support::ReadFile(day + "v.txt"), "905 9\r\n");
  // One line each for open, high, low and close, with the comma the separator box starts with.
  EXPECT_EQ(testing_support::ReadFile(day + ".txt"), "905 100,5\r\n905 100,5\r\n905 100,5\r\n905 100,5\r\n");
  EXPECT_EQ(ui.StatusPanel(2),
            "1 Bars in die Wave59-Tagesdateien in " + (home / "pf/Wave59 RT/data/IB/GER30") + " geschrieben.");
  // Now the range ends at 07:00 but starts at 08:00, which must give error 104.
  screen.To()->setDateTime(QDateTime(QDate(2026, 12, 14), QTime(7, 0)));  // before the start
  screen.ExportClick();
  EXPECT_EQ(ui.StatusPanel(2), global->Commons().GetErrorText("FrmClient_W59", 104));
  EXPECT_EQ(ui.Journal().back(), "error: " + global->Commons().GetErrorText("FrmClient_W59", 104));
  if (const char* dir = std::getenv("QAVIX_SCREENSHOT_DIR")) {  // the picture of the README
    screen.AliasClick();
    screen.resize(520, 560);
    screen.grab().save(QString::fromStdString(std::string(dir) + "/frm_client_w59.png"));
  }
}

TEST_F(OutputScreenTest, ElwaveScreenSwitchesTheItemsAndPushesHistoryInKeyOrder) {
  using namespace std::chrono_literals;
  // Elwave reads the close, the date and the volume of DAX from our DDE server; an item of
  // value index 12 has no value and is skipped.
  const std::string service = "QAVIXELWAVEUI" + std::to_string(::getpid());
  auto& sql = db->Sql();
  // The connection and its items are read from the database, so they are put there before the
  // server registers.
  ASSERT_TRUE(sql.run("INSERT INTO DDEConnections VALUES ('Elwave', 'DAX', '', 1)"));
  for (auto [item, valueIx] : std::vector<std::pair<std::string, int>>{
           {"Date", 4}, {"Close", 9}, {"Volume", 10}, {"Nothing", 12}})
    ASSERT_TRUE(sql.run("INSERT INTO DDEConnectionItems (Connection, Server, Topic, Item, ValueIx, "
                        "DateFormatIx, RelationIx) VALUES ('Elwave', ?, 'DAX', ?, ?, 1, 0)",
                        {service, item, std::int64_t{valueIx}}));
  // Server and client share one loop in this process, so data moves only while the loop is pumped.
  platform::dde::DdeManager server(loop), client(loop);
  TDDEServer dde(path->Registry(), server, sql);
  ASSERT_TRUE(dde.Register());
  // Points to a local object, so it has to be cleared again before the test ends.
  global->Commons().SetDdePoke(&dde);
  std::vector<std::string> got;
  client.onData([&](int, const std::string&, const std::string&, const std::string& item,
                    const std::string& value) { got.push_back(item + "=" + value); });
  const int h = client.openConversation(service, "DAX");
  int advised = 0;
  for (const char* item : {"Date", "Close", "Volume"})
    client.startAdvise(h, item, [&](bool ok, const std::string&) { advised += ok; });
  // The confirmations arrive through the loop. Values sent before all three items are advised
  // could be missed, so the test waits here first.
  ASSERT_TRUE(loop.pumpUntil([&] { return advised == 3; }, 5s));

  // The screen sits behind the Output screen's client selector entry "Elwave".
  TFrmOutput output(*global, *path);
  auto* screen = new TFrmClient_Elwave(*global, *path);
  // Index 2 is the third selector entry; the stack becomes the screen's parent, so the test does
  // not delete it.
  output.AddClientScreen(2, screen);
  output.FormShow();
  ASSERT_EQ(output.ClientSelector()->itemText(2), "Elwave");
  output.ClientSelector()->setCurrentIndex(2);
  // Picking the entry called the screen's FormShow, which fills the symbols.
  EXPECT_EQ(screen->Symbols()->count(), 2);  // both tables, the first selected

  // The switch lets the live bars through the Elwave items, and stops them again.
  TOutput& dax = path->Registry().Table("DAX")->Output;
  // This 7 must not arrive. Had it been sent, it would stand in got[1], where the 8 sent after
  // switching on is expected.
  dax.Bar.Close = 7;
  dde.SendBar(dax, nullptr);  // switched off: nothing
  screen->SwitchClick();
  EXPECT_TRUE(screen->SwitchedOn());
  for (const auto& t : path->Registry().Tables()) EXPECT_TRUE(t->Output.SendToElwave);
  dax.Bar.Close = 8;
  dde.SendBar(dax, nullptr);
  // One bar gives three values: date, close and volume.
  ASSERT_TRUE(loop.pumpUntil([&] { return got.size() == 3; }, 5s));
  EXPECT_EQ(got[1], "Close=8");
  screen->SwitchClick();
  for (const auto& t : path->Registry().Tables()) EXPECT_FALSE(t->Output.SendToElwave);
  // Leaves only the history to be counted below.
  got.clear();

  // History: three bars stored out of order reach the client in key order, bar by bar.
  const std::int64_t k0 = TCommons::MinuteKey(platform::EncodeDateTime(2026, 12, 14, 9, 0, 0));
  // Stored as minutes 2, 0 and 1, with volumes 12, 10 and 11, so the order of storing differs from
  // the order of keys.
  for (auto [minute, close] : std::vector<std::pair<int, double>>{{2, 99}, {0, 100}, {1, 101.5}}) {
    TQuote q;
    q.Minutes = static_cast<std::int32_t>(k0 + minute);
    q.Open = q.High = q.Low = q.Close = close;
    q.Volume = 10 + minute;
    q.NewBar = true;
    ASSERT_TRUE(db->StoreBar("DAX", q));
  }
  screen->Symbols()->setCurrentText("DAX");
  screen->From()->setDateTime(QDateTime(QDate(2026, 12, 14), QTime(8, 0)));
  screen->To()->setDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
  screen->ExportClick();
  // Three bars with three items each make nine values.
  ASSERT_TRUE(loop.pumpUntil([&] { return got.size() == 9; }, 5s));
  // Ordered by minute, the closes are 100, 101.5 and 99; the comma in 101,5 and the date form come
  // from the German settings.
  EXPECT_EQ(got, (std::vector<std::string>{"Date=14.12.2026", "Close=100", "Volume=10",
                                           "Date=14.12.2026", "Close=101,5", "Volume=11",
                                           "Date=14.12.2026", "Close=99", "Volume=12"}));

  // A table without Elwave items shows the hint.
  screen->Symbols()->setCurrentText("EURUSD");
  screen->ExportClick();
  const std::string hint = global->Commons().GetHintText("FrmClient_Elwave", 101, "");
  // Only the text before the mark is compared, as the journal may hold something else from there
  // on. Without a mark, find gives npos and substr takes the whole hint.
  EXPECT_NE(ui.Journal().back().find(hint.substr(0, hint.find("\xC2\xA7"))), std::string::npos);
  if (const char* dir = std::getenv("QAVIX_SCREENSHOT_DIR")) {  // the picture of the README
    screen->Symbols()->setCurrentText("DAX");
    output.resize(1009, 550);
    output.grab().save(QString::fromStdString(std::string(dir) + "/frm_client_elwave.png"));
  }
  // The server is a local of this test, while global lives on until the fixture is destroyed.
  global->Commons().SetDdePoke(nullptr);
}

TEST_F(OutputScreenTest, AmiBrokerPluginLinksItselfThroughTheMainWindowsReceiver) {
  // mkdtemp writes the final name into this array, so it must be writable. Socket paths are
  // limited to roughly a hundred characters, which a deep home folder could exceed.
  char run[] = "/tmp/qavix-ab-XXXXXX";  // endpoints of this test only (a short socket path)
  ASSERT_NE(::mkdtemp(run), nullptr);
  ::setenv("XDG_RUNTIME_DIR", run, 1);
  TFrmCore core(loop);
  auto* page = new TFrmOutput(*global, *path);
  core.AddPage("FrmOutput", page);
  TOutputTargets targets;
  // The result is kept in a local because the receiver side must stay alive until the checks are
  // done.
  auto parts = InstallAmiBroker(*global, core, *path, *page, targets);
  ASSERT_NE(targets.AmiBroker, nullptr);
  // Index 4 is the fifth selector entry; picking it calls the screen's FormShow.
  page->ClientSelector()->setCurrentIndex(4);
  auto* screen = static_cast<TFrmClient_AmiBroker*>(page->findChild<QWidget*>("FrmClient_AmiBroker"));
  ASSERT_NE(screen, nullptr);
  // No plug-in has made itself known yet.
  EXPECT_EQ(screen->Plugin()->text(), "-");

  TInterAppClient plugin(loop);  // the plug-in's side, in this process
  const auto receivers = plugin.FindReceivers();
  // The runtime directory belongs to this test, so receivers of other running programs cannot turn
  // up here.
  ASSERT_EQ(receivers.size(), 1u);
  EXPECT_EQ(screen->ReceiverHandle()->text().toStdString(), std::to_string(receivers[0]));
  const std::string own = std::to_string(plugin.Receiver().GetHandle());
  // The plug-in sends its own handle first; that links it and tells the receiver where to send the
  // answers.
  ASSERT_TRUE(plugin.Sender().SendString(receivers[0], own));
  ASSERT_TRUE(plugin.Sender().SendString(receivers[0], "GetSymbId"));
  // The link is answered with the receiver's handle, the request with one numbered line per table
  // from 0 and an end line.
  EXPECT_EQ(plugin.Take(), (std::vector<std::string>{"BACK:" + std::to_string(receivers[0]),
                                                     "SYID:DAX;0", "SYID:EURUSD;1", "SYID:END"}));
  EXPECT_EQ(screen->Plugin()->text().toStdString(), own);
  // Linking also enters the plug-in in the Output screen's client list, once.
  EXPECT_EQ(page->Clients()->findItems("AmiBroker [COM]", Qt::MatchExactly).size(), 1);
  for (const auto& t : path->Registry().Tables()) EXPECT_TRUE(t->Output.SendToAmiBroker);
  if (const char* dir = std::getenv("QAVIX_SCREENSHOT_DIR")) {  // the picture of the README
    page->FormShow();
    page->resize(1000, 420);
    page->grab().save(QString::fromStdString(std::string(dir) + "/frm_client_amibroker.png"));
  }
  // Takes the endpoints down before their directory is deleted.
  parts.reset();
  std::filesystem::remove_all(run);
}

}  // namespace
}  // namespace qavix
