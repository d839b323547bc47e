// Parsing of the qavix command line.
#include "app/command_line.h"

namespace qavix {

// Turns the program's arguments into flags and supplies the help text. ParseCommandLine works on a
// copy: ExtractGlobalOptions first takes out --home and --trace, and what remains must be one of
// the plain switches, so a command word such as tables is an error here. Mistakes come back as
// text in the error field and parsing stops at the first one, so a caller has to look at error
// before it uses the other fields.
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
    // Switches may be combined and repeated in any order: "--version --help" sets both flags, and
    // choosing between them is left to the caller.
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
      // Flags set by earlier arguments stay set beside the error.
      cl.error = "unknown argument: " + a;
      return cl;
    }
  }
  return cl;
}

// The caller's list is replaced only on success; on an error it stays whole. "--home /q import F T
// --trace" leaves "import F T", in the given order.
TGlobalOptions ExtractGlobalOptions(std::vector<std::string>& args) {
  TGlobalOptions g;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--trace") {
      g.trace = true;
    } else if (a == "--home") {
      // The next argument is taken as the folder whatever it looks like; only a missing or empty
      // one is an error.
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        g.error = "--home needs a folder";
        return g;
      }
      // Steps over the folder too, so that it is not taken for a command word. When --home is
      // given twice, the later one wins.
      g.home = args[++i];
    } else if (a.rfind("--home=", 0) == 0) {
      // 7 is the length of "--home=": "--home=/q" gives "/q", and "--home=" alone gives the empty
      // folder refused below.
      g.home = a.substr(7);
      if (g.home.empty()) {
        g.error = "--home needs a folder";
        return g;
      }
    } else {
      // Unknown options pass through unjudged; the caller knows which ones its command takes.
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
         "       qavix [--home DIR] export TABLE [FILE] [--from TIME] [--to TIME] [--minutes N]\n"
         "       qavix [--home DIR] mt4 TABLE [--from TIME] [--to TIME] [--minutes N] [--fresh]"
         " [--dir DIR]\n"
         "       qavix [--home DIR] w59 TABLE [--from TIME] [--to TIME] [--minutes N] [--fresh]\n"
         "       qavix [--home DIR] orv TABLE [--from TIME] [--to TIME] [--minutes N] [--lib LIB]\n"
         "       qavix [--home DIR] replay --feed CODE [--mt4 [DIR]] [--orv [LIB]] [--serve]"
         " [--trace] FILE|-\n"
         "A desktop quote server: collects quotes from several sources, keeps one-minute bars\n"
         "in a local database and passes them on to charting and trading programs.\n"
         "\n"
         "  --home DIR   the Qavix home (settings, texts, feeds, logs, database); default\n"
         "               $QAVIX_HOME, else $XDG_DATA_HOME/qavix, else ~/.local/share/qavix\n"
         "  --trace      write progress traces to standard output even when it is not a terminal\n"
         "  --no-window  run the start-up without the main window, print what it did (also into\n"
         "               the run log below log/) and end\n"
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
         "                       home\n"
         "  mt4 TABLE            write the MT4 back-fill <DIR>/<TABLE><N>.hst; DIR by default the\n"
         "                       MT4 screen's history folder; --fresh starts the file anew\n"
         "  w59 TABLE            write the Wave59 day files of TABLE's Wave59 symbol below\n"
         "                       $ProgramFiles/Wave59 RT/data/IB/; --fresh sets them aside first\n"
         "  orv TABLE            play TABLE's bars into the trading platform through the bridge\n"
         "                       library LIB (default [Orv] DLL of init/global.ini, else the\n"
         "                       installed libhalvex.so)\n"
         "    --from TIME --to TIME  the first and last bar (local time YYYY-MM-DD or\n"
         "                       \"YYYY-MM-DD HH:MM\"; default the table's first and last bar)\n"
         "    --minutes N        bars of N minutes (default 1)\n"
         "  replay --feed CODE FILE\n"
         "                       run the recorded tick lists of FILE through the feed CODE as\n"
         "                       live quotes (database, statistics, outputs of output.ini) and\n"
         "                       print a summary. --mt4 [DIR] also writes MT4 history files, into\n"
         "                       DIR or else the history folder set for the MT4 client (HSTPATH\n"
         "                       of FrmClient_MT4); --orv [LIB] also plays the bars into the\n"
         "                       trading platform through the bridge library LIB (default as for\n"
         "                       orv); --serve also serves automation clients (QVXCom)\n"
         "                       meanwhile; FILE '-' reads the ticks from standard input as they\n"
         "                       come\n";
}

}  // namespace qavix
