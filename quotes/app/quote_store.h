// The quote database of a run: the start-up step that opens (or creates) db.db59 in the Qavix home
// and wires it to the common services, and the command-line commands that work on it.
//
//   qavix [--home DIR] tables                 the symbol tables, one per line, sorted by name
//   qavix [--home DIR] import FILE TABLE      a bar file into a table (created when missing)
//   qavix [--home DIR] export TABLE [FILE] [--from TIME] [--to TIME] [--minutes N]
//                                             a table to FILE, by default <home>/export/TABLE.csv
//                                             (range and bar length: quotes/app/history_options.h)
// Exit codes: 0 done, 1 the command failed (bad file, table or database), 2 a usage error.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/home.h"
#include "quotes/db/quote_database.h"

namespace qavix {

class TGlobal;

// Holds the run's quote database once the start-up step has opened it.
struct TQuoteStore {
  std::unique_ptr<TQuoteDatabase> db;
};

// Registers the database step of the start-up: open <home>/db.db59 (created when missing), send
// its failures to the run log and its traces to the console, hand the connection to TCommons and
// keep the application's table names in step with the database. The returned store lives as long
// as the TGlobal; its db is set once the step has run.
TQuoteStore* InstallQuoteStore(TGlobal& global);

// True when the arguments (without the program name) name one of the commands above.
bool IsQuoteCommand(const std::vector<std::string>& args);
// The quote database of the home a command names (--home, else the environment's), or null
// with the reason written to `err` and *status set to the exit code (2 no home, 1 not opened).
std::unique_ptr<TQuoteDatabase> OpenCommandDatabase(const std::string& cliHome,
                                                    const EnvLookup& env, std::ostream& err,
                                                    int* status, std::string* home = nullptr);
// Runs such a command; the exit code.
int RunQuoteCommand(const std::vector<std::string>& args, const EnvLookup& env, std::ostream& out,
                    std::ostream& err);

}  // namespace qavix
