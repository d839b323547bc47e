// The main window's receiver and sender of texts from other programs (InterAppReceiver1,
// InterAppSender1) and the AmiBroker link on them: received texts go to the main window's string
// commands, which reach the link; the link is the AmiBroker output target and has its client
// screen in the Output screen. The receiver says it exists once the program has started.
#pragma once

#include <memory>

namespace qavix {

class TGlobal;
class TFrmCore;
class TFrmOutput;
class TTickPath;
struct TOutputTargets;

// Sets targets.AmiBroker; the returned object owns the parts and must go before the tick path.
std::shared_ptr<void> InstallAmiBroker(TGlobal& global, TFrmCore& core, TTickPath& path,
                                       TFrmOutput& page, TOutputTargets& targets);

}  // namespace qavix
