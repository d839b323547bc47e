// The qavix program run as a user runs it: --version, --help, a bad argument, and a start on an
// empty home that is seeded and laid out, then a second start that changes nothing it must keep.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/testing/support/child_process.h"
#include "platform/testing/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {
struct ProgramRun {
  int status;
  std::string out;
};
ProgramRun qavix(const std::string& args) {
  std::string cmd = QAVIX_BINARY_DIR "/program/qavix " + args + " 2>&1";
  ProgramRun r{-1, ""};
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) r.out += buf;
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  return r;
}
}  // namespace

TEST(QavixProgram, VersionHelpAndBadArguments) {
  testing_support::TempDir tmp("prog_version");
  ProgramRun v = qavix("--home " + (tmp / "h") + " --version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "1.0.1.1\n");
  EXPECT_FALSE(fs::exists(tmp / "h"));  // --version touches no home
  ProgramRun h = qavix("--help");
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.out.find("--home DIR"), std::string::npos);
  // Every command and option a user can give is listed.
  for (const char* word : {"tables", "import FILE TABLE", "export TABLE", "mt4 TABLE", "w59 TABLE",
                           "orv TABLE", "replay --feed CODE", "--mt4 [DIR]", "--orv [LIB]",
                           "--serve", "--from TIME", "--to TIME", "--minutes N", "--fresh",
                           "--dir DIR", "--lib LIB", "--automation", "--regserver",
                           "--unregserver", "--no-window", "--trace", "--version"})
    EXPECT_NE(h.out.find(word), std::string::npos) << word;
  ProgramRun bad = qavix("--nonsense");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.out.find("unknown argument: --nonsense"), std::string::npos);
}

TEST(QavixProgram, StartsOnAnEmptyHomeAndKeepsUserFilesOnTheNextStart) {
  testing_support::TempDir tmp("prog_start");
  const std::string home = tmp / "home";
  ProgramRun first = qavix("--no-window --home " + home);
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.out.find("version: 1.0.1.1"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("languages [de, en], index 0 -> de"), std::string::npos) << first.out;
  EXPECT_TRUE(fs::exists(home + "/language/en.ini"));
  EXPECT_TRUE(fs::is_directory(home + "/web/settingsEoD"));
  EXPECT_TRUE(fs::is_directory(home + "/feeds/IB"));
  // The run log it announces holds what the start did; a window build does not say it has none.
  EXPECT_NE(first.out.find("is ready (started without its window)"), std::string::npos) << first.out;
  std::string log;
  for (const auto& entry : fs::directory_iterator(home + "/log"))
    log += testing_support::ReadFile(entry.path().string());
  EXPECT_NE(log.find("version: 1.0.1.1"), std::string::npos) << log;

  testing_support::WriteFile(home + "/init/global.ini", "[Language]\nAPPLANG=1\n");
  testing_support::WriteFile(home + "/feeds/feeds.ini", "[RTFEEDS]\nZZ=Mine\n");
  ProgramRun second = qavix("--no-window --home=" + home);
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_NE(second.out.find("0 file(s) copied"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("index 1 -> en"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("folder(s) created: feeds/ZZ"), std::string::npos) << second.out;
  EXPECT_EQ(testing_support::ReadFile(home + "/feeds/feeds.ini"), "[RTFEEDS]\nZZ=Mine\n");
}

TEST(QavixProgram, GlobalOptionsStandBeforeOrAfterAnyCommand) {
  testing_support::TempDir tmp("prog_global");
  const std::string home = tmp / "home";
  ::setenv("LC_ALL", "C", 1);  // the tick texts below are in that locale's forms
  testing_support::WriteFile(home + "/bars.txt", "100;1.5\n");
  struct Case {
    std::string args;
    std::string out;
  } cases[] = {
      {"--home " + home + " import " + home + "/bars.txt DAX", "1 rows imported into DAX\n"},
      {"tables --home " + home, "DAX\n"},
      {"--trace tables --home=" + home, "DAX\n"},
      {"--home " + home + " --trace tables", "DAX\n"},
  };
  for (const Case& c : cases) {
    ProgramRun r = qavix(c.args);
    EXPECT_EQ(r.status, 0) << c.args << "\n" << r.out;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
  testing_support::WriteFile(home + "/feeds/F1/GUI.ini", "[DEFAULT]\nCT=2\nSYMB=A\n");
  testing_support::WriteFile(home + "/feeds/F1/symbols.ini", "[DAX]\nA=D\nTABLE=DAX\n");
  testing_support::WriteFile(home + "/ticks.txt", "D;M;100;1;12/14/2026;09:00:10\n");
  for (const std::string& args :
       {"--home " + home + " replay --feed F1 " + home + "/ticks.txt",
        "--trace replay --feed F1 " + home + "/ticks.txt --home " + home}) {
    ProgramRun r = qavix(args);
    EXPECT_EQ(r.status, 0) << args << "\n" << r.out;
    EXPECT_NE(r.out.find("ticks accepted: 1"), std::string::npos) << r.out;
  }
  ProgramRun missing = qavix("tables --home");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.out.find("--home needs a folder"), std::string::npos) << missing.out;
}

#ifdef QAVIX_WINDOW_PROGRAM
// SIGTERM (a logout, a shutdown, kill) ends the window as closing it does: the program ends with
// status 0 and writes what it keeps at its end (the feed session), instead of dying on the spot
// with the current bars unstored.
TEST(QavixProgram, TheWindowEndsCleanlyOnSigterm) {
  testing_support::TempDir tmp("prog_term");
  const std::string home = tmp / "home";
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testing_support::ChildProcess window(
      {QAVIX_BINARY_DIR "/program/qavix", "--home", home, "--trace"});
  ::unsetenv("QT_QPA_PLATFORM");
  ASSERT_TRUE(window.running());
  ASSERT_TRUE(window.waitForOutput("captions:", std::chrono::seconds(30))) << window.output();
  EXPECT_FALSE(fs::exists(fs::path(home) / "init/session.ini"));
  ASSERT_TRUE(window.running());
  ::kill(window.pid(), SIGTERM);
  EXPECT_EQ(window.wait(std::chrono::seconds(30)), 0) << window.output();
  EXPECT_TRUE(fs::exists(fs::path(home) / "init/session.ini"));
}
#endif

#ifdef QAVIX_WINDOW_PROGRAM
// Commands start without loading a GUI library; a start that opens the window hands over to the
// window program, which has them.
TEST(QavixProgram, CommandsLoadNoGuiLibraryAndTheWindowStartRunsTheWindowProgram) {
  // The loader lists what it would load and stops (as ldd does).
  std::string loaded;
  if (FILE* p = popen("LD_TRACE_LOADED_OBJECTS=1 " QAVIX_BINARY_DIR "/program/qavix", "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) loaded += buf;
    pclose(p);
  }
  EXPECT_NE(loaded.find("libplatform_sql"), std::string::npos) << loaded;
  EXPECT_EQ(loaded.find("libQt6"), std::string::npos) << loaded;

  testing_support::TempDir tmp("prog_window");
  const std::string home = tmp / "home";
  const std::string program = QAVIX_BINARY_DIR "/program/qavix";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execl(program.c_str(), program.c_str(), "--home", home.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string image;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    std::error_code e;
    image = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", e).filename().string();
    if (image == QAVIX_WINDOW_PROGRAM) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(image, QAVIX_WINDOW_PROGRAM);
}
#endif
