// Runs qavix-regsvr and qavix-com from a shell against the stand-in component, in process and
// out of process, with a private registry file and run folder.
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/com/com_test_support.h"

namespace {

// Each test hands complete shell command lines to run and checks the exit status, the printed text
// or both against literals, so the tools' output format and exit codes are themselves under test.
// The fixture sets up the environment before each test and collects ended child processes after
// it. Order counts within a test: a class has to be registered before a call can find it, and the
// first test unregisters it again to see the lookup fail.
struct Output {
  int status;
  std::string out;
};

// Standard error is merged into out, so failure messages can be matched too. The status is -1 when
// the pipe cannot be opened or the shell does not exit normally.
Output run(const std::string& command) {
  Output r{-1, {}};
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class ComToolsTest : public platform::com::testing::ComEnvironment {
 protected:
  // As a subreaper this process inherits descendants whose parent has exited, such as a server
  // that outlives the tool, so TearDown can wait for them.
  void SetUp() override {
    ComEnvironment::SetUp();
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  void TearDown() override {
    // WNOHANG collects only children that have already ended; one still running stops the loop
    // instead of blocking it.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    ComEnvironment::TearDown();
  }
};

TEST_F(ComToolsTest, RegisterCallAndUnregisterInProcess) {
  Output reg = run(std::string(QAVIX_REGSVR) + " " + QAVIX_STANDIN_LIBRARY);
  EXPECT_EQ(reg.status, 0) << reg.out;
  EXPECT_NE(reg.out.find("registered: /"), std::string::npos) << reg.out;
  Output list = run(std::string(QAVIX_REGSVR) + " --list");
  EXPECT_NE(list.out.find("{0515DF5C-9E60-4CC8-8DE2-FA78B5B8D428} Qavix.StandIn.1 library=/"),
            std::string::npos)
      << list.out;

  // The quotes around #2 keep the shell from reading the rest of the line as a comment.
  Output calls = run(
      std::string(QAVIX_COM) +
      " --inproc Qavix.StandIn Add 2 3 -- Fire 2 -- --put Name s:abc -- --get Name -- '#2' x:00ff"
      " -- Echo null -- Fail 'bad thing'");
  EXPECT_EQ(calls.status, 1);  // Fail fails
  EXPECT_EQ(calls.out,
            "Add = 5\n"
            "event #1(1)\nevent #1(2)\nevent #2(\"fired 2\")\nFire = empty\n"
            "Name = empty\nName = \"abc\"\n#2 = bytes[2] 00 ff\nEcho = null\n"
            "Fail failed: E_FAIL: bad thing\n");

  Output unreg = run(std::string(QAVIX_REGSVR) + " -u " + QAVIX_STANDIN_LIBRARY);
  EXPECT_EQ(unreg.status, 0) << unreg.out;
  Output gone = run(std::string(QAVIX_COM) + " --inproc Qavix.StandIn Add 1 1");
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.out.find("REGDB_E_CLASSNOTREG"), std::string::npos) << gone.out;
}

TEST_F(ComToolsTest, CallsAnAutomationServerOutOfProcess) {
  ASSERT_EQ(run(std::string(QAVIX_STANDIN_SERVER) + " --regserver").status, 0);
  Output calls = run(std::string(QAVIX_COM) +
                     " --local {0515DF5C-9E60-4CC8-8DE2-FA78B5B8D428} Fire 1 -- Add i:7 l:8");
  EXPECT_EQ(calls.status, 0) << calls.out;
  EXPECT_EQ(calls.out, "event #1(1)\nevent #2(\"fired 1\")\nFire = empty\nAdd = 15\n");
}

TEST_F(ComToolsTest, UsageErrorsExitWithTwo) {
  // These all fail while arguments are parsed, before any class lookup, so nothing needs
  // registering here.
  for (const char* args : {"", " Qavix.StandIn", " --wait x Qavix.StandIn Add",
                           " Qavix.StandIn Add i:nope", " Qavix.StandIn --get"}) {
    EXPECT_EQ(run(std::string(QAVIX_COM) + args).status, 2) << args;
  }
  EXPECT_EQ(run(QAVIX_REGSVR).status, 2);
  // An unknown option is a usage error, not a library that is missing; --help is no error.
  Output option = run(std::string(QAVIX_REGSVR) + " --lsit");
  EXPECT_EQ(option.status, 2);
  EXPECT_NE(option.out.find("usage: qavix-regsvr"), std::string::npos) << option.out;
  Output help = run(std::string(QAVIX_REGSVR) + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: qavix-regsvr"), std::string::npos) << help.out;
  Output missing = run(std::string(QAVIX_REGSVR) + " /nonexistent/lib.so");
  EXPECT_EQ(missing.status, 1);
}

}  // namespace
