// The commands that write a table's stored history for another program, for scripts and cron
// jobs (the same exports as the client screens):
//
//   qavix [--home DIR] mt4 TABLE [--from TIME] [--to TIME] [--minutes N] [--fresh] [--dir DIR]
//       the MT4 back-fill: <DIR>/<TABLE><N>.hst, DIR by default the MT4 client's history folder
//       (HSTPATH of [FrmClient_MT4] in init/global.ini); --fresh starts the file anew
//   qavix [--home DIR] w59 TABLE [--from TIME] [--to TIME] [--minutes N] [--fresh]
//       the Wave59 day files of the table's Wave59 symbol (init/w59.ali), below
//       $ProgramFiles/Wave59 RT/data/IB/; --fresh sets the range's day files aside first
//   qavix [--home DIR] orv TABLE [--from TIME] [--to TIME] [--minutes N] [--lib LIB]
//       the bridge back-fill: the bars played into the trading platform through the bridge
//       library (LIB, else [Orv] DLL of init/global.ini, else the installed one)
//
// TIME and the defaults (the table's first and last bar, one minute): quotes/app/history_options.h.
// Exit codes: 0 done, 1 the export failed, 2 a usage error.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "app/home.h"

namespace qavix {

// True when the arguments (without the program name) name one of the commands above.
bool IsHistoryCommand(const std::vector<std::string>& args);
int RunHistoryCommand(const std::vector<std::string>& args, const EnvLookup& env,
                      std::ostream& out, std::ostream& err);

}  // namespace qavix
