// The run of qavix with its main window: Qt application, the Qt event loop, the main window as
// the user interface of the common services, the start-up of TGlobal, then the event loop until
// the program ends. Optionally grabs the window into an image file after start (documentation).
#pragma once

#include <functional>
#include <string>

#include "app/global.h"

namespace qavix {

class TFrmCore;
// Runs in place of the event loop once the window shows (tests drive the screens through it);
// its result is the exit code.
using TWindowDriver = std::function<int(TGlobal& global, TFrmCore& core)>;

// Returns the process exit code. `screenshot`: when not empty, the window is grabbed into this
// PNG file once the clocks show, and the run ends; `page`: the page shown in it (none when empty).
int RunWithWindow(int argc, char** argv, TStartupOptions options,
                  const std::string& screenshot = {}, const std::string& page = {},
                  const TWindowDriver& drive = {});

}  // namespace qavix
