// The automation server in the program: the running window serves QVXCom and Photon2QVX on its
// tick path, and a client that finds no server starts `qavix --automation`, which serves until
// the client releases its last object.
//
//   qavix --regserver      writes the registry entries of both classes (server: this program)
//   qavix --unregserver    removes them
//   qavix --automation     serves for the client that started it (with the main window when a
//                          display is available, else without; --no-window forces the latter)
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "app/global.h"

namespace qavix {

class TTickPath;
class TQVXComServer;

// "<brand> [COM]" added (true) or removed: the Output screen's list of connected clients.
using TClientListHook = std::function<void(const std::string& entry, bool added)>;

// Serves both classes on the tick path: its tables, quote database and targets. `quit` (a
// program started for automation) runs when the last client object is released. Null when the
// endpoints are taken (another Qavix serves them); the report says so.
std::unique_ptr<TQVXComServer> ServeAutomation(TGlobal& global, TTickPath& path,
                                               TClientListHook clients,
                                               std::function<void()> quit,
                                               TStartupReport& report);

// --regserver / --unregserver; the exit code.
int RegisterAutomationServer(bool unregister, std::ostream& out, std::ostream& err);

// `qavix --automation` without a window: start-up, tick path and server on options.loop (an
// epoll loop that this function runs) until the last client object is released.
int RunAutomationWithoutWindow(TStartupOptions options, std::ostream& out);

}  // namespace qavix
