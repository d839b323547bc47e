// Parsing of the qavix command line.
#include "app/command_line.h"

namespace qavix {

TCommandLine ParseCommandLine(const std::vector<std::string>& given) {
  TCommandLine cl;
  std::vector<std::string> args = given;
  TGlobalOptions global = ExtractGlobalOptions(args);
  if (!global.error.empty()) {
    cl.error = global.error;
    return cl;
  }
  cl.home = global.home;
  cl.trace = global.trace;
  for (const std::string& a : args) {
    if (a == "--version" || a == "-v") {
      cl.version = true;
    } else if (a == "--help" || a == "-h") {
      cl.help = true;
    } else if (a == "--no-window") {
      cl.noWindow = true;
    } else if (a == "--automation") {
      cl.automation = true;
    } else if (a == "--regserver") {
      cl.regServer = true;
    } else if (a == "--unregserver") {
      cl.unregServer = true;
    } else {
      cl.error = "unknown argument: " + a;
      return cl;
    }
  }
  return cl;
}

TGlobalOptions ExtractGlobalOptions(std::vector<std::string>& args) {
  TGlobalOptions g;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--trace") {
      g.trace = true;
    } else if (a == "--home") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        g.error = "--home needs a folder";
        return g;
      }
      g.home = args[++i];
    } else if (a.rfind("--home=", 0) == 0) {
      g.home = a.substr(7);
      if (g.home.empty()) {
        g.error = "--home needs a folder";
        return g;
      }
    } else {
      rest.push_back(a);
    }
  }
  args = std::move(rest);
  return g;
}

std::string UsageText() {
  return "Usage: qavix [--home DIR] [--trace] [--no-window] [--version] [--help]\n"
         "       qavix [--home DIR] --automation | --regserver | --unregserver\n"
         "       qavix [--home DIR] tables\n"
         "       qavix [--home DIR] import FILE TABLE\n"
         "       qavix [--home DIR] export TABLE [FILE] [RANGE] [--compression N]\n"
         "       qavix [--home DIR] mt4 TABLE [RANGE] [--compression N] [--folder DIR] [--fresh]\n"
         "       qavix [--home DIR] w59 TABLE [RANGE] [--compression N] [--fresh]\n"
         "       qavix [--home DIR] orv TABLE [RANGE] [--compression N] [--library LIB]\n"
         "       qavix [--home DIR] replay --feed CODE [--mt4 [DIR]] [--orv [LIB]] [--serve] [--trace]\n"
         "                                 FILE|-\n"
         "A desktop quote server: collects quotes from several sources, keeps one-minute bars\n"
         "in a local database and passes them on to charting and trading programs.\n"
         "\n"
         "  --home DIR   the Qavix home (settings, texts, feeds, logs, database); default\n"
         "               $QAVIX_HOME, else $XDG_DATA_HOME/qavix, else ~/.local/share/qavix\n"
         "  --trace      write progress traces to standard output even when it is not a terminal\n"
         "  --no-window  run the start-up without the main window, print what it did and end\n"
         "  --version    print the version and end\n"
         "  --help       print this text and end\n"
         "  --automation serve automation clients (QVXCom) until the last one lets go; clients\n"
         "               start it themselves once the server is registered\n"
         "  --regserver  register this program as the automation server (QVXCom, Photon2QVX)\n"
         "  --unregserver  remove that registration\n"
         "\n"
         "Commands (no window and no start-up; they work on the quote database of the home):\n"
         "  tables               list the symbol tables, one a line\n"
         "  import FILE TABLE    write the bars of the text file FILE into TABLE (created when\n"
         "                       missing); on a failure the table stays unchanged\n"
         "  export TABLE [FILE]  write TABLE as text to FILE, default export/TABLE.csv below the\n"
         "                       home, one line \"minutes|open|high|low|close|volume\" a bar\n"
         "  mt4 TABLE            back-fill the table's MT4 history file, in DIR or else the\n"
         "                       history folder set on the MT4 screen; --fresh starts it anew\n"
         "  w59 TABLE            append the table's bars to its Wave59 day files; --fresh sets\n"
         "                       the day files of the range aside first\n"
         "  orv TABLE            play the table's bars into the trading platform bridge (the\n"
         "                       library LIB, else [Orv] DLL of init/global.ini)\n"
         "      RANGE: --from WHEN --to WHEN, WHEN = YYYY-MM-DD or \"YYYY-MM-DD HH:MM\", local\n"
         "             time, a date alone in --to being its whole day; default: the table's first\n"
         "             and last bar. --compression N: bars of N minutes (default 1, as stored)\n"
         "  replay --feed CODE FILE\n"
         "                       run the recorded tick lists of FILE through the feed CODE as\n"
         "                       live quotes (database, statistics, outputs of output.ini) and\n"
         "                       print a summary. --mt4\n"
         "                       also writes MT4 history files, into DIR or else the history\n"
         "                       folder set for the MT4 client (HSTPATH of FrmClient_MT4);\n"
         "                       --orv also feeds the trading platform bridge, through LIB\n"
         "                       or else [Orv] DLL of init/global.ini\n"
         "                       --serve also serves automation clients (QVXCom) meanwhile;\n"
         "                       FILE '-' reads the ticks from standard input as they come\n";
}

}  // namespace qavix
