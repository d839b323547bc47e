// The quote database step of the start-up and the command-line commands (see quote_store.h).
#include "quotes/app/quote_store.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <ostream>

#include "app/global.h"
#include "platform/file/progress_line.h"
#include "quotes/app/history_options.h"
#include "quotes/db/import_export.h"

namespace qavix {

namespace fs = std::filesystem;

// Connects the quote database to a run in two ways: as a start-up step of the graphical program
// and as the commands tables, import and export. InstallQuoteStore only registers the step; the
// database is opened, and its sinks and listeners attached, when the start-up runs the hook. The
// commands do without TGlobal: RunQuoteCommand splits the arguments, settles usage errors first,
// then opens the database through OpenCommandDatabase and carries out one command. Messages and
// progress go to err, results to out.
TQuoteStore* InstallQuoteStore(TGlobal& global) {
  TQuoteStore* store = global.Adopt(std::make_shared<TQuoteStore>());
  global.AddStartupHook(
      TStartupStage::Database, "quote database", [store](TGlobal& g, TStartupReport& report) {
        std::string error;
        store->db = TQuoteDatabase::Open(g.Options().home, g.Locale(), &error);
        if (!store->db) {
          g.Commons().LogError("TQuoteDatabase", "Open", error, 0);
          report.Add(TStartupStage::Database, "db.db59 cannot be opened: " + error, false);
          // store->db stays null here, so users of the store have to test it after the start-up.
          return false;
        }
        TQuoteDatabase& db = *store->db;
        TCommons& commons = g.Commons();
        db.SetErrorSink([&commons](std::string_view op, std::string_view extra, int step) {
          commons.LogError("TQuoteDatabase", op, extra, step);
        });
        db.SetTraceSink([&commons](std::string_view text) { commons.Trace(text); });
        TQavixApplication& app = g.Application();
        db.AddTablesChanged([&app, &db] { app.SetTableNames(db.TableNames()); });
        // The listener serves later changes; the tables already in the file are handed over here.
        app.SetTableNames(db.TableNames());
        commons.SetDatabase(&db.Sql());
        report.Add(
            TStartupStage::Database,
            db.Path() + " open, " + std::to_string(db.TableNames().size()) + " symbol tables");
        return true;
      });
  return store;
}

namespace {

struct TQuoteArgs {
  std::string home;
  std::vector<std::string> words;  // the command and its operands
  std::string error;
};

// Accepts --home before or after the command, and the last one wins. Other words with a leading
// dash are refused only before the command; after it they are kept as words, so that export can
// pass --from and the like to ParseHistoryOptions.
TQuoteArgs ParseQuoteArgs(const std::vector<std::string>& args) {
  TQuoteArgs a;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--home") {
      if (i + 1 >= args.size()) {
        a.error = "--home needs a folder";
        return a;
      }
      a.home = args[++i];
    } else if (arg.rfind("--home=", 0) == 0) {
      // 7 is the length of "--home=". With nothing behind it the home stays empty, the same as if
      // the option were not given.
      a.home = arg.substr(7);
    } else if (arg.size() > 1 && arg[0] == '-' && a.words.size() < 1) {
      a.error = "unknown option " + arg;
      return a;
    } else {
      a.words.push_back(arg);
    }
  }
  return a;
}

const char* kUsage =
    "usage: qavix [--home DIR] tables\n"
    "       qavix [--home DIR] import FILE TABLE\n"
    "       qavix [--home DIR] export TABLE [FILE] [--from TIME] [--to TIME] [--minutes N]\n";

}  // namespace

// Looks at the first word only. Missing or surplus operands still make it a quote command, so that
// RunQuoteCommand can report them.
bool IsQuoteCommand(const std::vector<std::string>& args) {
  TQuoteArgs a = ParseQuoteArgs(args);
  if (!a.error.empty() || a.words.empty()) return false;
  const std::string& w = a.words[0];
  return w == "tables" || w == "import" || w == "export";
}

std::unique_ptr<TQuoteDatabase> OpenCommandDatabase(const std::string& cliHome,
                                                    const EnvLookup& env, std::ostream& err,
                                                    int* status, std::string* homeOut) {
  const std::string home = ResolveHome(cliHome, env);
  // Handed out before the check, so the caller gets the home even when the opening fails. *status
  // is written on failure only and must be initialised by the caller.
  if (homeOut) *homeOut = home;
  if (home.empty()) {
    err << "qavix: no home folder: give --home DIR or set QAVIX_HOME\n";
    *status = 2;
    return nullptr;
  }
  std::string error;
  auto db = TQuoteDatabase::Open(home, platform::TLocaleSettings::capture(), &error);
  if (!db) {
    err << "qavix: the quote database cannot be opened: " << error << "\n";
    *status = 1;
  }
  return db;
}

int RunQuoteCommand(const std::vector<std::string>& args, const EnvLookup& env, std::ostream& out,
                    std::ostream& err) {
  TQuoteArgs a = ParseQuoteArgs(args);
  const std::string command = a.words.empty() ? "" : a.words[0];
  // export takes the range and bar length options among its operands.
  THistoryOptions range;
  if (command == "export" && a.error.empty()) {
    // The command word has no leading "--", so it comes back as the first word of rest and the
    // operands keep their places.
    range = ParseHistoryOptions(a.words);
    a.error = range.error;
    a.words = range.rest;
  }
  // Counted after the options are taken out: "export DAX --minutes 5" has one operand, not three.
  const std::size_t operands = a.words.empty() ? 0 : a.words.size() - 1;
  if (a.error.empty() &&
      ((command == "tables" && operands != 0) || (command == "import" && operands != 2) ||
       (command == "export" && (operands < 1 || operands > 2)))) {
    a.error = "wrong number of operands for " + command;
  }
  if (!a.error.empty() || command.empty()) {
    err << "qavix: " << (a.error.empty() ? "no command" : a.error) << "\n" << kUsage;
    return 2;
  }
  std::string home, error;
  int status = 0;
  auto db = OpenCommandDatabase(a.home, env, err, &status, &home);
  if (!db) return status;

  if (command == "tables") {
    std::vector<std::string> names = db->TableNames();
    std::sort(names.begin(), names.end());
    for (const auto& n : names) out << n << "\n";
    return 0;
  }

  if (command == "import") {
    const std::string& file = a.words[1];
    const std::string& table = a.words[2];
    TImportToDB importer(*db);
    TImportToDB::Progress progress;
    // On a terminal the percent is rewritten in place; elsewhere (a log) a line now and then.
    platform::ProgressLine line(err, "qavix import:", &err == &std::cerr && ::isatty(2));
    // Both callbacks hold references to locals of this block, so they may run only during
    // ImportFile. Without a known total the percentage is left out, which also avoids a division
    // by zero.
    progress.reading = [&err, &line](std::int64_t lines, std::int64_t bytes, std::int64_t total) {
      if (&err == &std::cerr && ::isatty(2)) return line.Show(bytes, total);
      err << "qavix: " << lines << " lines read";
      if (total > 0) err << " (" << (bytes * 100 / total) << " %)";
      err << "\n";
    };
    // The closure keeps shown between calls: a wait of 1.2 s prints 1, 1.8 s prints nothing more,
    // 2.1 s prints 2. Waits below one second stay silent.
    progress.waiting = [&err, shown = 0](double seconds) mutable {
      if (static_cast<int>(seconds) <= shown) return;  // once a second is enough
      shown = static_cast<int>(seconds);
      err << "qavix: waiting for the database, busy with another writer (" << shown << " s)\n";
    };
    TImportResult r = importer.ImportFile(file, table, progress);
    // Ends the progress display before either outcome is printed.
    line.End();
    if (!r.Ok) {
      err << "qavix: import of " << file << " into " << table << " failed: " << r.Error
          << "; the table is unchanged\n";
      return 1;
    }
    out << r.Written << " rows imported into " << table;
    if (r.Skipped)
      out << ", " << r.Skipped << " lines skipped (not a minute key and 1 to 5 values)";
    out << "\n";
    return 0;
  }

  // export
  const std::string& table = a.words[1];
  if (!db->IsTable(table)) {
    err << "qavix: there is no symbol table \"" << table << "\"\n";
    return 1;
  }
  std::string path;
  if (operands == 2) {
    path = a.words[2];
  } else {
    // Only the default path is built from the table name, and that can fail; a FILE operand is
    // taken as given.
    auto p = ExportFilePath((fs::path(home) / "export").string(), table, &error);
    if (!p) {
      err << "qavix: " << error << "; give the file to write as the last operand\n";
      return 1;
    }
    path = *p;
  }
  // A bound that was not given keeps the default of TExportRange.
  TExportRange bars;
  if (range.fromKey) bars.fromKey = *range.fromKey;
  if (range.toKey) bars.toKey = *range.toKey;
  bars.minutes = range.minutes;
  TExportResult r = ExportTable(*db, table, path, bars);
  if (!r.Ok) {
    err << "qavix: export of " << table << " failed: " << r.Error << "\n";
    return 1;
  }
  out << r.Rows << " rows written to " << r.Path << "\n";
  return 0;
}

}  // namespace qavix
