// Puts the web feeds into the program with its main window: a start-up step after the tick path's
// registers the five web feeds (WE, GG, YH, MS, IN) with the feed registry and adds the editor
// screens as the pages "FrmWebQuotes" and "FrmWebQuotesEoD" (menu entries 431 and 441; the feed
// screen's web button shows FrmWebQuotes with TFrmCore::ShowPage).
//
//   TTickPath* const* path = InstallOutputs(global, core, store);
//   InstallWebFeeds(global, core, path);
#pragma once

namespace qavix {

class TGlobal;
class TFrmCore;
class TTickPath;

void InstallWebFeeds(TGlobal& global, TFrmCore& core, TTickPath* const* path);

}  // namespace qavix
