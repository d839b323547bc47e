// The web feeds and their editors in the program (see install_web.h).
#include "adapters/web/ui/install_web.h"

#include <memory>

#include "adapters/web/ui/frm_web_quotes.h"
#include "adapters/web/web_feeds.h"
#include "app/global.h"
#include "app/ui/frm_core.h"
#include "feeds/wiring/tick_path.h"

namespace qavix {
namespace {

// Adds a database-stage start-up hook that builds the feeds and two editor models, then one screen
// page for each model. The models live in this holder, which is handed to the program object,
// because the screens keep only references to them.
struct TInstalledWeb {
  std::unique_ptr<TWebFeeds> feeds;
  std::unique_ptr<TWebEditor> realTime, endOfDay;
};

}  // namespace

void InstallWebFeeds(TGlobal& global, TFrmCore& core, TTickPath* const* path) {
  TInstalledWeb* web = global.Adopt(std::make_shared<TInstalledWeb>());
  global.AddStartupHook(
      TStartupStage::Database, "web feeds",
      [web, path, &core](TGlobal& g, TStartupReport& report) {
        // The tick path is looked up here, when the hook runs, through the outer pointer, so it
        // may still be null when InstallWebFeeds is called. Without it no feed, editor or page is
        // made.
        if (!path || !*path) {
          report.Add(TStartupStage::Database, "no tick path: no web feeds", false);
          return false;
        }
        web->feeds = std::make_unique<TWebFeeds>((*path)->Registry(), g.Commons());
        auto now = [&g] { return g.Time().CorrectedNow(); };
        const std::string home = (*path)->HomeFolder();
        web->realTime = std::make_unique<TWebEditor>(g.Commons(), *g.Loop(), home, false, now);
        web->endOfDay = std::make_unique<TWebEditor>(g.Commons(), *g.Loop(), home, true, now);
        core.AddPage("FrmWebQuotes", new TFrmWebQuotes(g, *web->realTime));
        core.AddPage("FrmWebQuotesEoD", new TFrmWebQuotes(g, *web->endOfDay));
        report.Add(TStartupStage::Database, "web feeds WE, GG, YH, MS, IN and their editors");
        return true;
      });
}

}  // namespace qavix
