// The history commands mt4, w59 and orv (see history_commands.h).
#include "program/history/history_commands.h"

#include <memory>
#include <ostream>

#include "outputs/mt4/mt4_export.h"
#include "outputs/orv/orv_target.h"
#include "outputs/w59/w59_writer.h"
#include "platform/ini/ini_file.h"
#include "platform/locale/date_time.h"
#include "platform/loop/epoll_event_loop.h"
#include "quotes/app/history_options.h"
#include "quotes/app/quote_store.h"
#include "quotes/db/quote_database.h"

namespace qavix {
namespace {

// Turns the words of one history command into a single export of a table's stored bars, and the
// export's result into a message and an exit code. RunHistoryCommand takes out the home, checks
// the remaining words, opens the database and settles the minute range before it branches on the
// command word. The words that ParseHistoryOptions leaves in o.rest are read twice: by Operands to
// find the table, then by Has and ValueOf for the branch's own options. Usage errors are thus
// reported before the database is opened, except a missing MT4 folder.
constexpr const char* kUsage =
    "usage: qavix [--home DIR] mt4 TABLE [--from TIME] [--to TIME] [--minutes N] [--fresh] "
    "[--dir DIR]\n"
    "       qavix [--home DIR] w59 TABLE [--from TIME] [--to TIME] [--minutes N] [--fresh]\n"
    "       qavix [--home DIR] orv TABLE [--from TIME] [--to TIME] [--minutes N] [--lib LIB]\n"
    "TIME is local time: YYYY-MM-DD or YYYY-MM-DD HH:MM\n";

// What the bridge output needs from a program, for a run without one.
class TCommandHost final : public IOutputHost {
 public:
  // Only a reference to err is kept, so the stream must outlive the host.
  TCommandHost(std::string home, std::ostream& err) : home_(std::move(home)), err_(err) {}
  platform::EventLoop& Loop() override { return loop_; }
  TDateTime CorrectedNow() const override { return platform::LocalNow(); }
  const std::string& HomeFolder() const override { return home_; }
  const TOutputTargets& Targets() const override { return targets_; }
  void LogFailure(std::string_view sender, std::string_view operation, int step,
                  std::string_view text) override {
    err_ << "qavix: " << sender << "." << operation << " (" << step << "): " << text << "\n";
  }

 private:
  std::string home_;
  std::ostream& err_;
  platform::EpollEventLoop loop_;
  TOutputTargets targets_;
};

bool Has(const std::vector<std::string>& words, const std::string& flag) {
  for (const std::string& w : words)
    if (w == flag) return true;
  return false;
}

// Gives the word after the first match. An option standing last has no value and gives an empty
// string, as an absent one does; the callers then try their next source. Writing i + 1 < size()
// also keeps an empty list from wrapping below zero.
std::string ValueOf(const std::vector<std::string>& words, const std::string& option) {
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == option) return words[i + 1];
  return {};
}

// The words that are neither the command's flags nor its valued options.
std::vector<std::string> Operands(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--dir" || words[i] == "--lib") {
      // Passes over the value too, or a folder would count as a second table: DAX --dir /x --fresh
      // leaves just DAX.
      ++i;
      continue;
    }
    if (words[i] != "--fresh") out.push_back(words[i]);
  }
  return out;
}

}  // namespace

// The first word that is not a home option decides: --home /q mt4 DAX is a history command, while
// tables mt4 is not. A --home without a value runs off the end and gives false.
bool IsHistoryCommand(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--home") {
      ++i;
      continue;
    }
    if (args[i].rfind("--home=", 0) == 0) continue;
    return args[i] == "mt4" || args[i] == "w59" || args[i] == "orv";
  }
  return false;
}

int RunHistoryCommand(const std::vector<std::string>& args, const EnvLookup& env,
                      std::ostream& out, std::ostream& err) {
  std::string cliHome;
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Home options are taken from any position, and the last one wins. A --home with nothing after
    // it stays among the words.
    if (args[i] == "--home" && i + 1 < args.size()) {
      cliHome = args[++i];
    } else if (args[i].rfind("--home=", 0) == 0) {
      cliHome = args[i].substr(7);
    } else {
      words.push_back(args[i]);
    }
  }
  const std::string command = words.empty() ? "" : words[0];
  // What a command does not list here is refused as an unknown option, so orv rejects --fresh and
  // w59 rejects --dir.
  const std::vector<std::string> flags = command == "orv" ? std::vector<std::string>{}
                                                          : std::vector<std::string>{"--fresh"};
  const std::vector<std::string> valued = command == "mt4"   ? std::vector<std::string>{"--dir"}
                                          : command == "orv" ? std::vector<std::string>{"--lib"}
                                                             : std::vector<std::string>{};
  THistoryOptions o = ParseHistoryOptions(
      std::vector<std::string>(words.begin() + (words.empty() ? 0 : 1), words.end()), flags, valued);
  const std::vector<std::string> operands = Operands(o.rest);
  // An error from the parser is kept in preference to this one. Past the return below, operands[0]
  // is sure to exist.
  if (o.error.empty() && operands.size() != 1) o.error = "give one table to " + command;
  if (!o.error.empty()) {
    err << "qavix: " << o.error << "\n" << kUsage;
    return 2;
  }
  const std::string& table = operands[0];
  std::string home;
  int status = 0;
  // On failure status holds the exit code. On success home is the folder in use, and the steps
  // below must take it instead of cliHome, which may be empty.
  auto db = OpenCommandDatabase(cliHome, env, err, &status, &home);
  if (!db) return status;
  if (!db->IsTable(table)) {
    err << "qavix: there is no symbol table \"" << table << "\"\n";
    return 1;
  }
  std::int64_t first = 0, last = 0;
  // A table without bars is a success, answered before any output folder or library is needed.
  if (!db->FirstAndLastKey(table, first, last)) {
    out << "0 bars: table " << table << " holds none\n";
    return 0;
  }
  // A bound not given comes from the stored keys. With a single bar at 29953981 both would be
  // equal, so the end becomes 29953982.
  const std::int64_t from = o.fromKey.value_or(first);
  // The exports take a range of at least two minutes; one bar alone still goes.
  const std::int64_t to = std::max(o.toKey.value_or(last), from + 1);
  const platform::IniFile global(home + "/init/global.ini");

  if (command == "mt4") {
    TMT4ExportRequest r;
    r.symbol = table;
    r.fromKey = from;
    r.toKey = to;
    r.barLength = o.minutes;
    r.startFresh = Has(o.rest, "--fresh");
    r.historyFolder = ValueOf(o.rest, "--dir");
    if (r.historyFolder.empty()) r.historyFolder = global.readString("FrmClient_MT4", "HSTPATH", "");
    // The text 0 counts as no folder, just as a missing entry does.
    if (r.historyFolder.empty() || r.historyFolder == "0") {
      err << "qavix: no MT4 history folder: give --dir DIR or choose one on the MT4 screen\n";
      return 2;
    }
    TMT4HistoryWriter writer;
    const TMT4ExportResult result = ExportToMT4(*db, writer, r);
    // A failure without a text of its own is reported as an empty range.
    if (!result.ok()) {
      err << "qavix: MT4 export of " << table << " failed: "
          << (result.error.empty() ? "the range is empty" : result.error) << "\n";
      return 1;
    }
    out << result.bars << " bars written to "
        << TMT4HistoryWriter::HistoryPath(r.historyFolder, table, r.barLength) << "\n";
    return 0;
  }

  if (command == "w59") {
    const TW59Paths paths = TW59Paths::For(home);
    TW59Aliases aliases;
    aliases.Load(paths.aliasFile);
    const TW59ExportResult result =
        ExportToW59(*db, paths, aliases, {table, from, to, o.minutes, Has(o.rest, "--fresh")});
    if (result.errorNumber != 0 || !result.error.empty()) {
      err << "qavix: Wave59 export of " << table << " failed: "
          << (result.error.empty() ? "the range is empty" : result.error) << "\n";
      return 1;
    }
    out << result.bars << " bars written to the day files below " << paths.dataFolder;
    // Dropped bars are no failure: repeating a run without --fresh still ends with 0.
    if (result.dropped) out << ", " << result.dropped << " not later than the files' last bars dropped";
    out << "\n";
    return 0;
  }

  // orv
  TCommandHost host(home, err);
  const platform::TLocaleSettings locale = platform::TLocaleSettings::capture();
  // The host is declared first, so it is destroyed after the target that was given it.
  TOrvTarget target(host, locale);
  std::string lib = ValueOf(o.rest, "--lib");
  if (lib.empty()) lib = global.readString("Orv", "DLL", "");
  target.SetLibraryPath(lib);
  const TOrvExportResult result = ExportToOrv(*db, target, {table, from, to, o.minutes});
  if (result.errorNumber != 0 || !result.error.empty()) {
    err << "qavix: bridge export of " << table << " failed: "
        << (result.error.empty() ? "the range is empty" : result.error) << "\n";
    return 1;
  }
  // Asks the target for the path, since lib is still empty when neither --lib nor the ini names
  // one.
  out << result.bars << " bars played into the bridge " << target.LibraryPath() << "\n";
  return 0;
}

}  // namespace qavix
