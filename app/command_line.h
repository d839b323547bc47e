// The command line of `qavix`: --version, --help, --home DIR (or --home=DIR), --trace,
// --no-window, --automation, --regserver, --unregserver; --home and --trace stand before or
// after any command.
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

// The options every command takes, before or after it: --home DIR (or --home=DIR) and --trace.
struct TGlobalOptions {
  std::string home;
  bool trace = false;
  std::string error;  // set when --home has no folder
};
// Takes the global options out of `args` (without the program), wherever they stand; what is left
// is the command and its own arguments.
TGlobalOptions ExtractGlobalOptions(std::vector<std::string>& args);
std::string UsageText();

}  // namespace qavix
