// The tick path and the Output screen in the program with its main window (see install_outputs.h).
#include "outputs/ui/install_outputs.h"

#include <QCoreApplication>
#include <memory>

#include "adapters/taipan/taipan_feed.h"
#include "app/commons.h"
#include "adapters/streamfeed/stream_feed_adapter.h"
#include "app/global.h"
#include "app/ui/frm_core.h"
#include "feeds/dde/dde_feed.h"
#include "feeds/dde/dde_screen_model.h"
#include "feeds/dde/dde_server.h"
#include "feeds/ui/frm_dde.h"
#include "feeds/ui/quote_grid_link.h"
#include "outputs/automation/automation_run.h"
#include "outputs/com/qvx_com.h"
#include "outputs/ui/frm_client_elwave.h"
#include "outputs/ui/frm_client_orv.h"
#include "outputs/ui/frm_client_w59.h"
#include "outputs/ui/frm_output.h"
#include "outputs/ui/install_amibroker.h"
#include "quotes/app/quote_store.h"

namespace qavix {
namespace {

// Fills the program with the tick path and everything that hangs on it, once a quote database is
// open. InstallOutputs itself only hands an empty holder to the TGlobal and adds two start-up
// hooks. The Database hook creates the parts in the holder, and the DdeServer hook later registers
// the DDE server made there. Both hooks and the caller reach the parts through that one holder,
// whose members stay null when no database opened. Its destructor takes the parts down in a set
// order, because many of them point into each other.
struct TInstalledOutputs {
  TTickPath* path = nullptr;
  std::unique_ptr<TQuoteGridLink> grid;
  std::unique_ptr<TTickPath> owned;
  std::unique_ptr<TOrvTarget> orv;
  std::unique_ptr<TW59Target> w59;
  std::unique_ptr<TFrmDF_TP> taipan;
  std::unique_ptr<TStreamFeedAdapter> streamFeed;  // before the tick path, whose items it feeds
  std::unique_ptr<TQVXComServer> automation;
  std::shared_ptr<void> amibroker;
  std::unique_ptr<platform::dde::DdeManager> dde;
  std::unique_ptr<TDDEFeed> ddeFeed;
  std::unique_ptr<TDDEServer> ddeServer;
  std::unique_ptr<TDDEScreenModel> ddeModel;
  TCommons* commons = nullptr;  // holds the DDE server as its poke service
  // The explicit resets override the reverse order of declaration. Members not named here go after
  // the body, so the grid link, declared before the tick path, outlives the tick path that was
  // given its pointer.
  ~TInstalledOutputs() {
    amibroker.reset();
    automation.reset();  // the objects of the clients go before the tables they use
    // Must come before the DDE server is reset, or TCommons would keep a pointer to a destroyed
    // object. The pointer is null when the Database hook stopped early.
    if (commons) commons->SetDdePoke(nullptr);
    ddeModel.reset();
    ddeServer.reset();
    ddeFeed.reset();
    dde.reset();
    streamFeed.reset();
    owned.reset();       // stores the current bars while the database is open
  }
};

}  // namespace

TTickPath* const* InstallOutputs(TGlobal& global, TFrmCore& core, TQuoteStore* store) {
  auto installed = std::make_shared<TInstalledOutputs>();
  // The plain pointer is what the hooks capture; it stays valid as long as the TGlobal keeps the
  // adopted holder.
  TInstalledOutputs* raw = global.Adopt(installed);
  global.AddStartupHook(
      TStartupStage::Database, "tick path and outputs",
      [raw, store, &core](TGlobal& g, TStartupReport& report) {
        // Leaving here keeps each member null, so the caller's pointer still reads null and the
        // DdeServer hook has nothing to register.
        if (!store || !store->db) {
          report.Add(TStartupStage::Database, "no quote database: no tick path", false);
          return false;
        }
        raw->grid = std::make_unique<TQuoteGridLink>(core.Grid());
        raw->owned = std::make_unique<TTickPath>(g, *store->db, core.TimerPool(), raw->grid.get());
        raw->path = raw->owned.get();
        raw->streamFeed = std::make_unique<TStreamFeedAdapter>(raw->path->Registry());
        raw->path->Registry().RegisterAdapter(TStreamFeedAdapter::kConnectionType, raw->streamFeed.get());
        auto* page = new TFrmOutput(g, *raw->path);
        core.AddPage("FrmOutput", page);
        raw->orv = std::make_unique<TOrvTarget>(*raw->path, g.Locale());
        raw->orv->SetLibraryPath(g.Commons().ReadGlobalString("Orv", "DLL"));
        // This is a local copy: a target set in it has no effect until SetTargets below. A new
        // output must therefore be filled in before that call. Entries not replaced here keep what
        // the tick path already had.
        TOutputTargets targets = raw->path->Targets();
        targets.MT4 = &page->MT4Target();
        targets.OrvDLL = raw->orv.get();
        raw->w59 = std::make_unique<TW59Target>(*raw->path, g.Locale());
        targets.W59 = raw->w59.get();
        // Writes the AmiBroker entry into the local copy, so it also has to run before SetTargets.
        raw->amibroker = InstallAmiBroker(g, core, *raw->path, *page, targets);
        // DDE: the feed of connection type 1 and the program's own items, on one manager.
        raw->dde = std::make_unique<platform::dde::DdeManager>(raw->path->Loop());
        raw->ddeFeed = std::make_unique<TDDEFeed>(raw->path->Registry(), *raw->dde);
        raw->path->Registry().RegisterAdapter(TDDEFeed::kConnectionType, raw->ddeFeed.get());
        raw->ddeServer = std::make_unique<TDDEServer>(
            raw->path->Registry(), *raw->dde, store->db->Sql(),
            [page](const std::string& entry, bool added) {
              added ? page->AddClient(entry) : page->RemoveClient(entry);
            });
        targets.DDE = raw->ddeServer.get();
        raw->ddeModel = std::make_unique<TDDEScreenModel>(store->db->Sql(), *raw->ddeServer);
        core.AddPage("FrmDDE", new TFrmDDE(g, raw->path->Registry(), *raw->ddeModel, *raw->ddeFeed));
        g.Commons().SetDdePoke(raw->ddeServer.get());
        // Remembered only once the poke service is set, so that the destructor knows it has one to
        // take back.
        raw->commons = &g.Commons();
        raw->path->SetTargets(targets);
        page->AddClientScreen(1, new TFrmClient_W59(g, *raw->path, *raw->w59));
        raw->taipan = std::make_unique<TFrmDF_TP>(raw->path->Registry(), [&g](int hint) {
          g.Commons().ShowStatus(TCommons::MessageLines(g.Commons().GetHintText(
                                     "FrmDF_TP", hint, "no hint message available")),
                                 kColourRed);
        });
        raw->path->Registry().RegisterAdapter(TFrmDF_TP::kConnectionType, raw->taipan.get());
        page->AddClientScreen(2, new TFrmClient_Elwave(g, *raw->path));
        page->AddClientScreen(3, new TFrmClient_Orv(g, *raw->path, *raw->orv));
        // Stays an empty function unless the program runs with the automation option; only then
        // can the automation server end the program through it.
        std::function<void()> quit;
        if (g.Options().automation) quit = [] { QCoreApplication::quit(); };
        raw->automation = ServeAutomation(
            g, *raw->path,
            [page](const std::string& entry, bool added) {
              added ? page->AddClient(entry) : page->RemoveClient(entry);
            },
            quit, report);
        report.Add(TStartupStage::Database,
                   "tick path on " + std::to_string(raw->path->Registry().Tables().size()) +
                       " tables, Output screen");
        return true;
      });
  global.AddStartupHook(TStartupStage::DdeServer, "DDE server", [raw](TGlobal&, TStartupReport& report) {
    // The Database hook has already reported the missing database, so this counts as success and
    // not as a second failure.
    if (!raw->ddeServer) return true;  // no database, no configured items
    std::string error;
    const bool ok = raw->ddeServer->Register(&error);
    report.Add(TStartupStage::DdeServer,
               ok ? "DDE services: " + std::to_string(raw->dde->services().size())
                  : "DDE server: " + error,
               ok);
    return ok;
  });
  // The address of the member, not its value: it is still null now and changes under the caller
  // when the Database hook runs.
  return &raw->path;
}

}  // namespace qavix
