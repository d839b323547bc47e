// The `qavix replay` command line; kept apart from the replay session so the program entry
// includes nothing of the quote model.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qavix {

// `qavix replay --feed CODE [--home DIR] [--mt4 [DIR]] [--trace] FILE` (arguments after
// "replay"); prints the summary to `out`, problems to `err`. Returns the exit code: 0 every line
// accepted or ignored, 1 a line was rejected or the run failed, 2 a usage error.
int RunReplayCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace qavix
