// The command line of `qavix`: --version, --help, --home DIR (or --home=DIR), --trace,
// --no-window, --automation, --regserver, --unregserver.
#pragma once

#include <string>
#include <vector>

namespace qavix {

struct TCommandLine {
  bool version = false;
  bool help = false;
  bool trace = false;
  bool noWindow = false;  // start-up without the main window: report and end
  bool automation = false;   // started by an automation client: serve until it lets go
  bool regServer = false;    // write the automation server's registry entries and end
  bool unregServer = false;  // remove them and end
  std::string home;
  std::string error;  // set when the command line is not understood
};

TCommandLine ParseCommandLine(const std::vector<std::string>& args);  // args without the program
std::string UsageText();

}  // namespace qavix
