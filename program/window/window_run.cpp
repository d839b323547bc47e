#include "program/window/window_run.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QPixmap>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "adapters/wiring/feed_session.h"
#include "adapters/wiring/install_broker_feeds.h"
#include "app/ui/frm_core.h"
#include "adapters/web/ui/install_web.h"
#include "feeds/ui/feed_pages.h"
#include "feeds/wiring/tick_path.h"
#include "outputs/ui/frm_client_elwave.h"
#include "outputs/ui/frm_client_orv.h"
#include "outputs/ui/frm_client_w59.h"
#include "outputs/ui/frm_output.h"
#include "outputs/ui/install_outputs.h"
#include "platform/loop/qt/qt_event_loop.h"
#include "quotes/app/quote_store.h"
#include "quotes/ui/db_pages.h"
#include "quotes/ui/db_screens.h"

namespace qavix {

namespace {

int gTerminatePipe[2] = {-1, -1};

void OnTerminate(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gTerminatePipe[1], &byte, 1);
}

// A logout, a shutdown or `kill` (SIGTERM, SIGHUP) and Ctrl+C (SIGINT) end the window as closing
// it does: the current bars are stored, the layout and the feed session kept.
void QuitOnTerminate(platform::EventLoop& loop) {
  if (gTerminatePipe[0] >= 0 || ::pipe2(gTerminatePipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  loop.watchFd(gTerminatePipe[0], platform::EventLoop::kReadable, [](unsigned) {
    char byte;
    while (::read(gTerminatePipe[0], &byte, 1) > 0) {
    }
    QApplication::quit();
  });
  struct sigaction sa {};
  sa.sa_handler = OnTerminate;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace

int RunWithWindow(int argc, char** argv, TStartupOptions options, const std::string& screenshot,
                  const std::string& page, const TWindowDriver& drive) {
  auto set = [](const char* name) { return std::getenv(name) && *std::getenv(name); };
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("QT_QPA_PLATFORM")) {
    std::cerr << "qavix: no display to open the main window on (DISPLAY and WAYLAND_DISPLAY are "
                 "unset); use --no-window, or QT_QPA_PLATFORM=offscreen\n";
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Qavix");
  platform::QtEventLoop loop;
  if (platform::EventLoop::current() != &loop) {
    // Components deliver their events to the first loop of the thread; one that nobody runs
    // would swallow them (the stream feed's quotes, for one).
    std::cerr << "qavix: another event loop was made on the main thread before the window's\n";
    return 1;
  }
  if (screenshot.empty()) QuitOnTerminate(loop);
  TFrmCore core(loop);
  options.ui = &core;
  options.loop = &loop;
  TGlobal global(std::move(options));
  core.Install(global);
  TQuoteStore* store = InstallQuoteStore(global);
  TTickPath* const* tickPath = InstallOutputs(global, core, store);
  InstallWebFeeds(global, core, tickPath);
  InstallBrokerFeeds(global, tickPath);
  TStartupReport report;
  const bool ok = global.Start(report);
  if (store->db) {
    // A grid row's chart: the database page with the row's table.
    core.SetRowOpener([&core](const std::string& symbol) {
      if (!core.ShowPage("FrmDataBase")) return;
      if (auto* page = core.findChild<TFrmDataBase*>("FrmDataBase")) page->SelectTable(symbol);
    });
    // The chart's live bar: the current bar a feed builds for the table.
    TTickPath* const* path = tickPath;
    auto liveBar = [path](const std::string& table, TSampledBar& bar) {
      TTableItem* t = *path ? (*path)->Registry().Table(table) : nullptr;
      if (!t || t->Bar.Minutes <= 0 || t->Bar.Close <= 0) return false;
      bar = {t->Bar.Minutes, t->Bar.Open, t->Bar.High, t->Bar.Low, t->Bar.Close, t->Bar.Volume};
      return true;
    };
    AddDatabasePages(global, *store->db,
                     {[&core](const std::string& n, QWidget* p) { return core.AddPage(n, p); },
                      [&core](const std::string& n) { return core.ShowPage(n); },
                      [&core](QLineEdit* e) { return core.PickDateTime(e, 0); }, liveBar});
  }
  if (*tickPath) {
    // The feed screens' settings button of the web feeds opens their editors.
    (*tickPath)->Registry().RegisterEditor("WE", [&core] { core.ShowPage("FrmWebQuotes"); });
    for (const char* code : {"IN", "GG", "YH", "MS"})
      (*tickPath)->Registry().RegisterEditor(code, [&core] { core.ShowPage("FrmWebQuotesEoD"); });
    AddFeedPages(global, **tickPath,
                 {[&core](const std::string& n, QWidget* p) { return core.AddPage(n, p); },
                  [&core](QLineEdit* e) { return core.PickDateTime(e, 0); },
                  [&core](QLineEdit* e) { return core.PickDateTime(e, 2); }, &core});
  }
  if (global.Commons().TraceEnabled() || !ok) std::cout << report.Text() << std::flush;
  if (screenshot.empty()) {
    core.RestoreLayout();
    // The output switches the user left on, before the feeds bring their first quotes.
    if (auto* s = core.findChild<TFrmClient_MT4*>("FrmClient_MT4")) s->RestoreSwitch();
    if (auto* s = core.findChild<TFrmClient_W59*>("FrmClient_W59")) s->RestoreSwitch();
    if (auto* s = core.findChild<TFrmClient_Elwave*>("FrmClient_Elwave")) s->RestoreSwitch();
    if (auto* s = core.findChild<TFrmClient_Orv*>("FrmClient_Orv")) s->RestoreSwitch();
  }
  std::unique_ptr<TFeedSession> session;
  if (*tickPath && screenshot.empty()) {
    TTickPath* path = *tickPath;
    session = std::make_unique<TFeedSession>(path->Registry(),
                                             [path](bool on) { path->SetErrorsToStatus(on); });
    session->Restore();
  }
  // The next start finds the window and the feeds as the user left them.
  auto keep = [&] {
    std::string error;
    if (!core.SaveLayout(&error)) global.Commons().LogError("FrmCore", "SaveLayout", error, 1);
    if (session && !session->Save(&error))
      global.Commons().LogError("FrmCore", "SaveFeedSession", error, 1);
  };
  core.show();
  if (!screenshot.empty()) {
    if (!page.empty() && !core.ShowPage(page)) std::cerr << "qavix: no page " << page << "\n";
    QApplication::processEvents();
    if (!core.grab().save(QString::fromStdString(screenshot), "PNG")) {
      std::cerr << "qavix: cannot write " << screenshot << "\n";
      return 1;
    }
    return ok ? 0 : 1;
  }
  const int result = drive ? drive(global, core) : QApplication::exec();
  keep();
  return result;
}

}  // namespace qavix
