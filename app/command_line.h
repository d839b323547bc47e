// The command line of `qavix`: --version, --help, --home DIR (or --home=DIR), --trace,
// --no-window.
#pragma once

#include <string>
#include <vector>

namespace qavix {

struct TCommandLine {
  bool version = false;
  bool help = false;
  bool trace = false;
  bool noWindow = false;  // start-up without the main window: report and end
  std::string home;
  std::string error;  // set when the command line is not understood
};

TCommandLine ParseCommandLine(const std::vector<std::string>& args);  // args without the program
std::string UsageText();

}  // namespace qavix
