// The history commands (see history_commands.h).
#include "program/commands/history_commands.h"

#include <charconv>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>

#include "outputs/mt4/mt4_export.h"
#include "outputs/orv/orv_target.h"
#include "outputs/w59/w59_writer.h"
#include "platform/ini/ini_file.h"
#include "platform/locale/date_time.h"
#include "platform/loop/epoll_event_loop.h"
#include "quotes/app/quote_store.h"
#include "quotes/db/import_export.h"
#include "quotes/db/quote_database.h"

namespace qavix {
namespace {

namespace fs = std::filesystem;

// Runs the export, mt4, w59 and orv commands from parsed arguments to exit code. Parse() checks
// the words against the table in Commands(), RunHistoryCommand() turns the options into a range of
// minute keys and a bar length, opens the database and hands both to the exporter of the chosen
// command. Mistakes in the command line are found before the database is opened and return 2;
// later failures of the table or the exporter return 1. Results go to the output stream and
// failures to the error stream.
struct TCommandSpec {
  std::size_t minOperands, maxOperands;
  std::set<std::string> options;  // besides --from, --to and --compression
};

// Both IsHistoryCommand() and Parse() read this table, so they agree on the names. A command added
// here also needs its own branch in RunHistoryCommand(), where whatever is not export, mt4 or w59
// runs as orv.
const std::map<std::string, TCommandSpec>& Commands() {
  static const std::map<std::string, TCommandSpec> commands = {
      {"export", {1, 2, {}}},
      {"mt4", {1, 1, {"--folder", "--fresh"}}},
      {"w59", {1, 1, {"--fresh"}}},
      {"orv", {1, 1, {"--library"}}},
  };
  return commands;
}

// A flag must also stand in the options of its command, because Parse() checks that first. It is
// stored with an empty value, so its presence is what counts.
const std::set<std::string> kFlags = {"--fresh"};  // options without a value

// A filled error means that parsing stopped or the operand count was wrong, and the other fields
// are not to be used.
struct TArgs {
  std::string home, command;
  std::vector<std::string> operands;
  std::map<std::string, std::string> options;
  std::string error;
};

// Takes the first word that is not an option as the command and later ones as operands. Options
// are judged by the command seen so far, so all but --home must follow it: "--from 2026-12-14
// export DAX" fails with an unknown option. A repeated option keeps its last value. The command
// must be one that IsHistoryCommand() accepts, since at() throws for another name.
TArgs Parse(const std::vector<std::string>& args) {
  TArgs a;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // A bare "--" is too short to be an option and counts as a plain word, as does one with a
    // single dash.
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      (a.command.empty() ? a.command : a.operands.emplace_back()) = arg;
      continue;
    }
    std::string value;
    const bool inlineValue = arg.find('=') != std::string::npos;
    if (inlineValue) {
      // The value is cut out before the name is shortened, and at the first '=', so "--folder=a=b"
      // gives the name --folder and the value a=b.
      value = arg.substr(arg.find('=') + 1);
      arg.resize(arg.find('='));
    }
    const auto spec = Commands().find(a.command);
    const bool known = arg == "--home" || (spec != Commands().end() &&
                                            (arg == "--from" || arg == "--to" ||
                                             arg == "--compression" || spec->second.options.count(arg)));
    if (!known) {
      a.error = "unknown option " + arg + (a.command.empty() ? "" : " for " + a.command);
      return a;
    }
    if (kFlags.count(arg)) {
      if (inlineValue) {
        a.error = arg + " takes no value";
        return a;
      }
    } else if (!inlineValue) {
      if (i + 1 >= args.size()) {
        a.error = arg + " needs a value";
        return a;
      }
      // Advancing i here keeps the loop from reading the value again as an operand.
      value = args[++i];
    }
    (arg == "--home" ? a.home : a.options[arg]) = value;
  }
  // Must come before at(), which has no entry for an empty name; RunHistoryCommand() reports the
  // absent command.
  if (a.command.empty()) return a;
  const TCommandSpec& spec = Commands().at(a.command);
  if (a.operands.size() < spec.minOperands || a.operands.size() > spec.maxOperands)
    a.error = "wrong number of operands for " + a.command;
  return a;
}

const char* kUsage =
    "usage: qavix [--home DIR] export TABLE [FILE] [RANGE] [--compression N]\n"
    "       qavix [--home DIR] mt4 TABLE [RANGE] [--compression N] [--folder DIR] [--fresh]\n"
    "       qavix [--home DIR] w59 TABLE [RANGE] [--compression N] [--fresh]\n"
    "       qavix [--home DIR] orv TABLE [RANGE] [--compression N] [--library LIB]\n"
    "RANGE: --from WHEN --to WHEN, WHEN = YYYY-MM-DD or \"YYYY-MM-DD HH:MM\" (local time)\n";

// Succeeds only when the number takes up the whole text: "5m", " 5" and an empty text are refused.
// The value may already be changed when this returns false, as with the 5 of "5m".
bool ReadNumber(std::string_view text, int& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// The days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end, where it shifts no month.
  y -= m <= 2;
  // Integer division cuts toward zero; taking off 399 first makes it round down for years below
  // zero.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - static_cast<int>(era * 400);
  // With March as month 0, the fraction gives the days before the month. For 14 December that is
  // month 9: (153 * 9 + 2) / 5 = 275, plus 13 makes day 288.
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 is the count up to 1970-01-01, which therefore
  // gives 0. For 2026-12-14: 5 * 146097 + 9784 - 719468 = 20801.
  return era * 146097 + doe - 719468;
}

// The output host of a command: no targets, failures on the error stream.
struct TCommandHost final : IOutputHost {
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
  platform::EpollEventLoop loop_;
  std::string home_;
  // Held by reference, so the stream must outlive the host.
  std::ostream& err_;
  TOutputTargets targets_;
};

// The exporter's own text wins; the number is shown only when there is no text.
std::string ResultText(int errorNumber, const std::string& error) {
  if (!error.empty()) return error;
  return "error " + std::to_string(errorNumber);
}

}  // namespace

// Counts minutes from 1970-01-01 00:00 on the local clock, with no time zone conversion:
// "2026-12-14 09:30" is 20801 * 1440 + 570 = 29954010. Text of another form, or a date that does
// not exist, gives nullopt.
std::optional<std::int64_t> ParseRangeTime(std::string_view text, bool endOfDay) {
  // YYYY-MM-DD, then optionally ' ' or 'T' and HH:MM
  if (text.size() != 10 && text.size() != 16) return std::nullopt;
  // The fixed length of 10 or 16 makes each position read here and below exist.
  if (text[4] != '-' || text[7] != '-') return std::nullopt;
  int y = 0, m = 0, d = 0, hh = 0, mm = 0;
  if (!ReadNumber(text.substr(0, 4), y) || !ReadNumber(text.substr(5, 2), m) ||
      !ReadNumber(text.substr(8, 2), d))
    return std::nullopt;
  const bool withTime = text.size() == 16;
  if (withTime && ((text[10] != ' ' && text[10] != 'T') || text[13] != ':' ||
                   !ReadNumber(text.substr(11, 2), hh) || !ReadNumber(text.substr(14, 2), mm)))
    return std::nullopt;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month is checked before it indexes kDays, so the order of these tests matters. The table
  // allows 29 days in February, and the leap test then refuses 29 February in other years: 2000
  // has one, 2100 does not.
  if (y < 1970 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1] || (m == 2 && d == 29 && !leap) ||
      hh > 23 || mm > 59)
    return std::nullopt;
  // The end key is inclusive, so a lone date as the end becomes 23:59, which is 1439 minutes after
  // its midnight.
  if (!withTime && endOfDay) hh = 23, mm = 59;
  return DaysFromCivil(y, m, d) * 1440 + hh * 60 + mm;
}

// The first word that is neither an option nor the value of --home decides. The value is skipped
// so that a home folder named like a command is not taken for one; "--home=DIR" is a single word
// and falls under the prefix test.
bool IsHistoryCommand(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--home") {
      ++i;
      continue;
    }
    if (args[i].rfind("--", 0) == 0) continue;
    return Commands().count(args[i]) > 0;
  }
  return false;
}

int RunHistoryCommand(const std::vector<std::string>& args, const EnvLookup& env,
                      std::ostream& out, std::ostream& err) {
  TArgs a = Parse(args);
  if (!a.error.empty() || a.command.empty()) {
    err << "qavix: " << (a.error.empty() ? "no command" : a.error) << "\n" << kUsage;
    return 2;
  }
  TExportRange range;
  for (const char* name : {"--from", "--to"}) {
    auto it = a.options.find(name);
    if (it == a.options.end()) continue;
    // The letter after the dashes tells --to from --from, both here and when the key is stored.
    auto key = ParseRangeTime(it->second, name[2] == 't');
    if (!key) {
      err << "qavix: " << name << " \"" << it->second
          << "\" is not a time of the form YYYY-MM-DD or \"YYYY-MM-DD HH:MM\"\n";
      return 2;
    }
    (name[2] == 't' ? range.toKey : range.fromKey) = *key;
  }
  if (auto it = a.options.find("--compression"); it != a.options.end()) {
    if (!ReadNumber(it->second, range.compression) || range.compression < 1 ||
        range.compression > 1440) {
      err << "qavix: --compression takes a bar length of 1 to 1440 minutes, not \"" << it->second
          << "\"\n";
      return 2;
    }
  }
  // Equal ends pass, as both belong to the range.
  if (range.fromKey > range.toKey) {
    err << "qavix: --from is after --to\n";
    return 2;
  }
  std::string home, error;
  int failed = 0;
  // The home folder comes back through the argument; a.home stays empty without --home, so the
  // paths below use home. On a null database, failed holds the exit code.
  auto db = OpenCommandDatabase(a.home, env, err, &home, &failed);
  if (!db) return failed;
  const std::string& table = a.operands[0];
  // Checked before the name goes into a file path or to an exporter.
  if (!db->IsTable(table)) {
    err << "qavix: there is no symbol table \"" << table << "\"\n";
    return 1;
  }

  // Returns before the bar range is looked up, so an export whose range holds no rows still writes
  // its file and ends with 0.
  if (a.command == "export") {
    std::string path;
    if (a.operands.size() == 2) {
      path = a.operands[1];
    } else {
      auto p = ExportFilePath((fs::path(home) / "export").string(), table, &error);
      if (!p) {
        err << "qavix: " << error << "; give the file to write as the last operand\n";
        return 1;
      }
      path = *p;
    }
    TExportResult r = ExportTable(*db, table, path, range);
    if (!r.Ok) {
      err << "qavix: export of " << table << " failed: " << r.Error << "\n";
      return 1;
    }
    out << r.Rows << (range.compression > 1 ? " bars of " + std::to_string(range.compression) +
                                                  " minutes written to "
                                            : " rows written to ")
        << r.Path << "\n";
    return 0;
  }

  // The client back-fills need a range; by default the table's first to its last bar.
  std::int64_t first = 0, last = 0;
  if (!db->BarKeyRange(table, &first, &last)) {
    err << "qavix: the table \"" << table << "\" holds no bars\n";
    return 1;
  }
  // Only an end that the user left out is filled in from the table.
  if (!a.options.count("--from")) range.fromKey = first;
  if (!a.options.count("--to")) range.toKey = last;
  // Comes after the defaults, since the table's last bar may equal or precede a given --from. A
  // table with one bar at key 600 gives 600 to 601.
  if (range.toKey <= range.fromKey) range.toKey = range.fromKey + 1;  // a range of one bar
  const platform::IniFile global(home + "/init/global.ini");

  if (a.command == "mt4") {
    TMT4ExportRequest r;
    r.symbol = table;
    r.fromKey = range.fromKey;
    r.toKey = range.toKey;
    r.barLength = range.compression;
    r.startFresh = a.options.count("--fresh") > 0;
    // The option wins over the saved folder. "0" is the default of the read and stands for no
    // saved folder.
    if (auto it = a.options.find("--folder"); it != a.options.end()) {
      r.historyFolder = it->second;
    } else if (std::string saved = global.readString("FrmClient_MT4", "HSTPATH", "0");
               saved != "0") {
      r.historyFolder = saved;
    }
    // Also catches "--folder=" with nothing after it.
    if (r.historyFolder.empty()) {
      err << "qavix: no MT4 history folder: give --folder DIR or choose one on the MT4 screen\n";
      return 1;
    }
    std::error_code ec;
    // A folder that already exists is no error here.
    fs::create_directories(r.historyFolder, ec);
    if (ec) {
      err << "qavix: the MT4 history folder " << r.historyFolder
          << " cannot be created: " << ec.message() << "\n";
      return 1;
    }
    TMT4HistoryWriter writer;
    TMT4ExportResult result = ExportToMT4(*db, writer, r);
    if (!result.ok()) {
      err << "qavix: MT4 export of " << table << " failed: "
          << ResultText(result.errorNumber, result.error) << "\n";
      return 1;
    }
    out << result.bars << " bars of " << table << " (" << r.barLength
        << " minutes) written to the MT4 history folder " << r.historyFolder << "\n";
    return 0;
  }

  if (a.command == "w59") {
    const TW59Paths paths = TW59Paths::For(home);
    TW59Aliases aliases;
    // Loaded before the export, which uses the aliases, as does the symbol named in the message
    // below.
    aliases.Load(paths.aliasFile);
    TW59ExportRequest r;
    r.symbol = table;
    r.fromKey = range.fromKey;
    r.toKey = range.toKey;
    r.barLength = range.compression;
    r.startFresh = a.options.count("--fresh") > 0;
    TW59ExportResult result = ExportToW59(*db, paths, aliases, r);
    if (result.errorNumber != 0 || !result.error.empty()) {
      err << "qavix: Wave59 export of " << table << " failed: "
          << ResultText(result.errorNumber, result.error) << "\n";
      return 1;
    }
    out << result.bars << " bars of " << table << " appended to the Wave59 day files of "
        << aliases.SymbolOf(table) << " in " << paths.dataFolder;
    if (result.dropped) out << " (" << result.dropped << " not later than the files' last lines)";
    out << "\n";
    return 0;
  }

  // orv
  TCommandHost host(home, err);
  TOrvTarget target(host, db->Locale());
  auto library = a.options.find("--library");
  // The option wins over the saved DLL entry; with neither, the target is given "0".
  target.SetLibraryPath(library != a.options.end() ? library->second
                                                   : global.readString("Orv", "DLL", "0"));
  TOrvExportRequest r;
  r.symbol = table;
  r.fromKey = range.fromKey;
  r.toKey = range.toKey;
  r.barLength = range.compression;
  TOrvExportResult result = ExportToOrv(*db, target, r);
  if (result.errorNumber != 0 || !result.error.empty()) {
    err << "qavix: bridge export of " << table << " failed: "
        << ResultText(result.errorNumber, result.error) << "\n";
    return 1;
  }
  out << result.bars << " bars of " << table << " played into the trading platform bridge ("
      << target.LibraryPath() << ")\n";
  return 0;
}

}  // namespace qavix
