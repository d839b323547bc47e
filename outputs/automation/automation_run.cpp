// The automation server in the program (see automation_run.h).
#include "outputs/automation/automation_run.h"

#include <ostream>

#include "feeds/wiring/tick_path.h"
#include "outputs/com/qvx_com.h"
#include "outputs/dispatch/mt4_target.h"
#include "quotes/app/quote_store.h"

namespace qavix {

// The path keeps plain pointers to the returned server's targets, so the caller must keep the
// server for as long as the path may send bars.
std::unique_ptr<TQVXComServer> ServeAutomation(TGlobal& global, TTickPath& path,
                                               TClientListHook clients,
                                               std::function<void()> quit,
                                               TStartupReport& report) {
  // The clock hook refers to `global`, which must outlive the server. An empty `clients` is fine:
  // the objects test it before calling.
  TQVXComHooks hooks{[&global] { return global.Time().Difference(); }, std::move(clients)};
  auto server = std::make_unique<TQVXComServer>(path.Registry(), path.Database(), hooks);
  std::string error;
  // Comes before the targets are changed, so a failed start leaves the path as it was.
  if (!server->Serve(std::move(quit), &error)) {
    report.Add(TStartupStage::Database, "automation server not started: " + error, false);
    return nullptr;
  }
  // Replaces only the two COM targets; others already set, such as MT4, are kept.
  path.SetTargets(server->WithTargets(path.Targets()));
  report.Add(TStartupStage::Database, "automation server (QVXCom, Photon2QVX)");
  return server;
}

int RegisterAutomationServer(bool unregister, std::ostream& out, std::ostream& err) {
  using namespace platform::com;
  // The entries name this very program as the one to start for a client that finds no server.
  const auto entries = TQVXComServer::ClassEntries(programPath());
  const Guid clsids[] = {kCLSID_QVXCom, kCLSID_Photon2QVX};
  HRESULT hr = unregister ? unregisterServerClasses(clsids) : registerClasses(entries);
  if (failed(hr)) {
    auto info = takeErrorInfo();
    err << "qavix: cannot " << (unregister ? "unregister" : "register") << " the automation server"
        << (info ? ": " + info->description : std::string()) << "\n";
    return 1;
  }
  out << (unregister ? "unregistered" : "registered") << " Qavix.QVXCom and Qavix.Photon2QVX in "
      << Registry::defaultPath() << "\n";
  return 0;
}

int RunAutomationWithoutWindow(TStartupOptions options, std::ostream& out) {
  // Taken before `options` is moved into `global`.
  platform::EventLoop& loop = *options.loop;
  TGlobal global(std::move(options));
  TQuoteStore* store = InstallQuoteStore(global);
  // Owned by `global` through Adopt, so it lives beyond the start-up hook that fills it.
  struct Held {
    std::unique_ptr<TTimerPool> timers;
    TMT4Target mt4;
    std::unique_ptr<TTickPath> path;
    std::unique_ptr<TQVXComServer> server;
    ~Held() {
      server.reset();  // the objects of the clients go before the tables they use
      path.reset();    // stores the current bars while the database is open
    }
  };
  Held* held = global.Adopt(std::make_shared<Held>());
  global.AddStartupHook(
      TStartupStage::Database, "automation server",
      [held, store, &loop](TGlobal& g, TStartupReport& report) {
        // The database is opened during start-up, so it can be tested only here in the hook.
        if (!store->db) return false;
        held->timers = std::make_unique<TTimerPool>(loop);
        held->path = std::make_unique<TTickPath>(g, *store->db, *held->timers, nullptr);
        LoadMT4HistoryFolder(held->mt4, g.Commons());
        TOutputTargets targets;
        targets.MT4 = &held->mt4;
        // Must come before ServeAutomation, which adds its targets to the ones set here.
        held->path->SetTargets(targets);
        // No client list hook, as there is no Output screen to show it.
        held->server = ServeAutomation(g, *held->path, nullptr, [&loop] { loop.quit(); }, report);
        return held->server != nullptr;
      });
  TStartupReport report;
  const bool ok = global.Start(report);
  if (global.Commons().TraceEnabled() || !ok) out << report.Text() << std::flush;
  // Without a server nothing would ever quit the loop.
  if (!held->server) return 1;
  loop.run();
  return 0;
}

}  // namespace qavix
