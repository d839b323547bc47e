// The program entry of qavix. Until the main window exists (app/ui) it runs the start-up steps on
// the Qavix home without a window and reports what they did; messages meant for the window go to
// standard error.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/command_line.h"
#include "app/global.h"
#include "app/home.h"
#include "program/history/history_commands.h"
#include "program/replay/replay_command.h"
#include "platform/file/temp_file.h"
#include "outputs/automation/automation_run.h"
#include "platform/loop/epoll_event_loop.h"
#include "quotes/app/quote_store.h"
#ifdef QAVIX_WITH_WINDOW
#include "program/window/window_run.h"
#elif defined(QAVIX_WINDOW_PROGRAM)
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

int main(int argc, char** argv) {
  using namespace qavix;
  EnvLookup env = [](const char* name) { return std::getenv(name); };
  std::vector<std::string> args(argv + 1, argv + argc);
  const TGlobalOptions globalOptions = ExtractGlobalOptions(args);
  if (!globalOptions.error.empty()) {
    std::cerr << "qavix: " << globalOptions.error << "\n" << UsageText();
    return 2;
  }
  // The commands get the global options back in the form they read.
  std::vector<std::string> given;
  if (!globalOptions.home.empty()) given = {"--home", globalOptions.home};
  if (!args.empty() && args[0] == "replay") {
    std::vector<std::string> rest(args.begin() + 1, args.end());
    rest.insert(rest.begin(), given.begin(), given.end());
    if (globalOptions.trace) rest.insert(rest.begin(), "--trace");
    return RunReplayCommand(rest, std::cout, std::cerr);
  }
  if (IsHistoryCommand(args)) {
    args.insert(args.begin(), given.begin(), given.end());
    return RunHistoryCommand(args, env, std::cout, std::cerr);
  }
  if (IsQuoteCommand(args)) {
    args.insert(args.begin(), given.begin(), given.end());
    return RunQuoteCommand(args, env, std::cout, std::cerr);
  }
  TCommandLine cl = ParseCommandLine(args);
  cl.home = globalOptions.home;  // taken out of args above
  cl.trace = globalOptions.trace;
  if (!cl.error.empty()) {
    std::cerr << "qavix: " << cl.error << "\n" << UsageText();
    return 2;
  }
  if (cl.help) {
    std::cout << UsageText();
    return 0;
  }
  if (cl.version) {
    TQavixApplication app;
    app.SetVersion();
    std::cout << app.version << "\n";
    return 0;
  }

  if (cl.regServer || cl.unregServer)
    return RegisterAutomationServer(cl.unregServer, std::cout, std::cerr);

  TStartupOptions options;
  options.home = ResolveHome(cl.home, env);
  if (options.home.empty()) {
    std::cerr << "qavix: no home folder: give --home DIR or set QAVIX_HOME\n";
    return 2;
  }
  options.shareDir = FindShareDir(env);
  if (options.shareDir.empty()) {
    std::cerr
        << "qavix: the shipped data files (share/qavix) were not found; set QAVIX_SHARE_DIR\n";
  }
  options.trace = cl.trace;
  options.automation = cl.automation;

  std::string homeError;
  if (!platform::CreatePrivateFolder(options.home, &homeError)) {
    std::cerr << "qavix: cannot create the home: " << homeError << "\n";
    return 1;
  }
#if defined(QAVIX_WITH_WINDOW) || defined(QAVIX_WINDOW_PROGRAM)
  // The main window runs start and loop (app/ui); a program started for automation opens it only
  // where there is a display.
  auto set = [](const char* name) { return std::getenv(name) && *std::getenv(name); };
  const bool display = set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
  if (!cl.noWindow && (!cl.automation || display)) {
#ifdef QAVIX_WITH_WINDOW
    return RunWithWindow(1, argv, std::move(options));
#else
    // The window lives in the program beside this one, which links the GUI libraries that the
    // commands do without; it takes the same arguments.
    std::error_code ownError;
    const auto own = std::filesystem::read_symlink("/proc/self/exe", ownError);
    const std::string window = (own.parent_path() / QAVIX_WINDOW_PROGRAM).string();
    if (!ownError) ::execv(window.c_str(), argv);
    std::cerr << "qavix: the window program " << window << " cannot be started: "
              << std::strerror(ownError ? ownError.value() : errno) << "\n";
    return 1;
#endif
  }
#endif
  // Made only here: the first loop of a thread is its apartment (EventLoop::current()), where
  // components such as the stream feed control deliver their events; with a window that must be
  // the window's loop, so no other loop may exist on this thread before it.
  platform::EpollEventLoop loop;
  options.loop = &loop;
  if (cl.automation) return RunAutomationWithoutWindow(std::move(options), std::cout);
  TGlobal global(std::move(options));
  InstallQuoteStore(global);
  TStartupReport report;
  bool ok = global.Start(report);
  std::cout << report.Text();
#if defined(QAVIX_WITH_WINDOW) || defined(QAVIX_WINDOW_PROGRAM)
  const char* how = " is ready (started without its window)\n";
#else
  const char* how = " is ready (no window in this build)\n";
#endif
  const std::string verdict = ok ? "Qavix " + global.Application().version + how
                                 : std::string("Qavix start-up had failures (see above)\n");
  std::cout << verdict << std::flush;
  // The run log announced above holds what the start did, also when nothing failed.
  const std::string& logFile = global.Application().logFile;
  std::ofstream log(logFile, std::ios::app);
  log << report.Text() << verdict;
  if (!log.flush()) std::cerr << "qavix: cannot write the run log " << logFile << "\n";
  return ok ? 0 : 1;
}
