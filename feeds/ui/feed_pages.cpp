// The feed screens wired to a run (see feed_pages.h).
#include "feeds/ui/feed_pages.h"

#include "feeds/ui/frm_feed_setup.h"
#include "feeds/ui/frm_feeds.h"
#include "feeds/ui/frm_matrix.h"
#include "feeds/ui/frm_spread.h"

namespace qavix {

// Creates the four feed screens and hands each to the host's addPage, one TFrmFeeds class serving
// both the real-time and the end-of-day page.
void AddFeedPages(TGlobal& global, TTickPath& path, const TFeedPageHost& host) {
  host.addPage("FrmRTFeeds", new TFrmFeeds(global, path, false));
  host.addPage("FrmEoDFeeds", new TFrmFeeds(global, path, true));
  // Captures host by value, because the matrix page can run this after the caller's reference is
  // gone.
  auto openSetup = [&global, host](TFeedSetupModel& model) {
    TFrmFeedSetup dialog(global.Commons(), model, host.pickTime, host.dialogParent);
    dialog.exec();
  };
  host.addPage("FrmMatrix", new TFrmMatrix(global, path, openSetup));
  host.addPage("FrmSpread", new TFrmSpread(global, path, host.pickDateTime));
}

}  // namespace qavix
