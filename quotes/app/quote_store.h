// The quote database of a run: the start-up step that opens (or creates) db.db59 in the Qavix home
// and wires it to the common services, and the command-line commands that work on it.
//
//   qavix [--home DIR] tables                 the symbol tables, one per line, sorted by name
//   qavix [--home DIR] import FILE TABLE      a bar file into a table (created when missing)
// (The exports are the history commands of the program, program/commands.)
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

// The quote database of the home a command names (--home DIR, else the environment's); null when
// there is none, with the reason written to `err` and *exitCode set (2 no home, 1 not openable).
std::unique_ptr<TQuoteDatabase> OpenCommandDatabase(const std::string& homeArgument,
                                                    const EnvLookup& env, std::ostream& err,
                                                    std::string* home, int* exitCode);

// True when the arguments (without the program name) name one of the commands above.
bool IsQuoteCommand(const std::vector<std::string>& args);
// Runs such a command; the exit code.
int RunQuoteCommand(const std::vector<std::string>& args, const EnvLookup& env, std::ostream& out,
                    std::ostream& err);

}  // namespace qavix
