// Puts the tick path and the Output screen into the program with its main window: a start-up
// step after the quote database step creates the tick path (feed registry, table items, outputs,
// MT4 target) on the opened database, the main window's timer pool and quote grid, and adds the
// Output screen as the page "FrmOutput". The bridge and Wave59 targets join the tick path with
// their client screens, and the TaiPan feed adapter joins the feed registry. The tick path lives as long as the TGlobal and stores
// the current bars when it ends.
//
//   TQuoteStore* store = InstallQuoteStore(global);   // the database step comes first
//   InstallOutputs(global, core, store);
#pragma once

namespace qavix {

class TGlobal;
class TFrmCore;
class TTickPath;
struct TQuoteStore;

// The returned pointer is set once the step has run (null before, and when no database opened).
TTickPath* const* InstallOutputs(TGlobal& global, TFrmCore& core, TQuoteStore* store);

}  // namespace qavix
