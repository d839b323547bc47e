// The history commands: a table's bars written out without the window, for scripts and cron jobs.
//
//   qavix [--home DIR] export TABLE [FILE] [RANGE] [--compression N]
//                                 the rows as text (the import's layout), default export/TABLE.csv
//   qavix [--home DIR] mt4 TABLE [RANGE] [--compression N] [--folder DIR] [--fresh]
//                                 back-fill of the MT4 history file (folder: the MT4 screen's)
//   qavix [--home DIR] w59 TABLE [RANGE] [--compression N] [--fresh]
//                                 the Wave59 day files of the table's symbol
//   qavix [--home DIR] orv TABLE [RANGE] [--compression N] [--library LIB]
//                                 back-fill through the trading platform bridge ([Orv] DLL)
// RANGE: --from WHEN and --to WHEN, each YYYY-MM-DD or YYYY-MM-DD HH:MM (also with T between),
// local time; a date alone in --to takes that whole day. Without them: the table's first and last
// bar. --compression: the bar length in minutes (default 1: the bars as stored).
// Exit codes: 0 done, 1 the command failed (unknown table, empty range, a file not written), 2 a
// usage error.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/home.h"

namespace qavix {

// True when the arguments (without the program name) name one of the commands above.
bool IsHistoryCommand(const std::vector<std::string>& args);
// Runs such a command; the exit code.
int RunHistoryCommand(const std::vector<std::string>& args, const EnvLookup& env,
                      std::ostream& out, std::ostream& err);

// The minute key of a RANGE time (see above); `endOfDay`: a date alone means its last minute.
std::optional<std::int64_t> ParseRangeTime(std::string_view text, bool endOfDay);

}  // namespace qavix
