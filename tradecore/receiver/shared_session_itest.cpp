// Logon and mailbox sessions shared between processes through the registries: a second process
// is answered locally, logoffs are counted, and a killed process leaves neither a locked
// registry nor a stale session behind. The other process is dravel-test-client, which makes its
// objects from libdravel.so registered in the test's own registry file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/com/unknown.h"
#include "platform/testing/support/temp_dir.h"
#include "tradecore/testing/tradeserver/trade_server.h"
#include "tradecore/receiver/data_receiver_container.h"
#include "tradecore/receiver/registries.h"
#include "tradecore/receiver/string_container.h"

extern char** environ;

namespace dravel {
namespace {

using namespace std::chrono_literals;
using testing_support::TTradeReply;
using testing_support::TTradeServer;

// dravel-test-client with its standard input and output on pipes.
class Client {
 public:
  Client(const std::string& base, std::vector<std::string> steps) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args{DRAVEL_TEST_CLIENT, base};
    args.insert(args.end(), steps.begin(), steps.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, DRAVEL_TEST_CLIENT, &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = fdopen(out[0], "r");
  }
  ~Client() {
    if (pid_ > 0) Kill();
    close(toChild_);
    fclose(fromChild_);
  }
  // The next line the client prints ("" at its end).
  std::string Line() {
    char buf[4096];
    if (!fgets(buf, sizeof buf, fromChild_)) return "";
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }
  void Continue() {
    if (write(toChild_, "\n", 1) != 1) ADD_FAILURE() << "client gone";
  }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() {
    kill(pid_, SIGKILL);
    Wait();
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  FILE* fromChild_ = nullptr;
};

std::string SessionOf(const std::string& reply) {
  std::size_t at = reply.find("session=\"");
  if (at == std::string::npos) return "";
  return reply.substr(at + 9, reply.find('"', at + 9) - at - 9);
}

class SharedSession : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DRAVEL_REGISTRY_SUFFIX", ("-ps" + std::to_string(getpid())).c_str(), 1);
    TRegistries::Instance().Reset();
    TSessionState::Instance().Reset();
    ASSERT_TRUE(server_.Ok()) << server_.Error();
    setenv("QAVIX_COM_REGISTRY", (components_.path() / "components.ini").c_str(), 1);
    ASSERT_EQ(std::system((std::string(QAVIX_REGSVR) + " " + DRAVEL_LIBRARY + " >/dev/null").c_str()), 0);
  }
  void TearDown() override {
    container_->Finalize();
    unsetenv("QAVIX_COM_REGISTRY");
  }

  std::string Get(const std::string& path) {
    auto s = platform::com::make<TStringContainer>();
    container_->DoGet(ComString(server_.BaseUrl() + path), s.get(), true, false);
    for (std::int32_t n = 1; n > 0;) {
      std::this_thread::sleep_for(5ms);  // polls a condition
      container_->Clear();
      container_->get_ThreadCount(&n);
    }
    ComString reply;
    s->get_Str(&reply);
    return reply.str();
  }

  testing_support::TempDir components_{"dravelreg"};
  TTradeServer server_;
  platform::com::ComPtr<TDataReceiverContainer> container_ =
      platform::com::make<TDataReceiverContainer>();
  const std::string logon_ = "/logon?login=trader&password=secret";
};

TEST_F(SharedSession, ASecondProcessIsAnsweredLocallyAndTheLastLogoffReachesTheServer) {
  Client other(server_.BaseUrl(), {"get:" + logon_, "pause", "logoff", "pause"});
  std::string otherSession = SessionOf(other.Line());
  ASSERT_FALSE(otherSession.empty());
  ASSERT_EQ(other.Line(), "paused");
  std::string mine = SessionOf(Get(logon_));
  EXPECT_EQ(mine, otherSession);
  EXPECT_EQ(server_.Requests("/logon").size(), 1u);  // answered from the registry
  EXPECT_EQ(Get("/logoff?ssi=" + mine), "<ok />");   // the other process still uses it
  EXPECT_TRUE(server_.Requests("/logoff").empty());
  other.Continue();  // the last user's logoff goes to the server
  EXPECT_EQ(other.Line(), "reply <ok />");
  ASSERT_EQ(other.Line(), "paused");
  ASSERT_EQ(server_.Requests("/logoff").size(), 1u);
  EXPECT_EQ(server_.Requests("/logoff")[0].Cookie("ssi"), mine);
  EXPECT_TRUE(server_.Trading().LogonSessions().empty());
  std::string error;  // and the registry forgot the session
  ASSERT_TRUE(TRegistries::Instance().LockBoth(&error)) << error;
  EXPECT_EQ(TRegistries::Instance().Logins().List().Count(), 0);
  TRegistries::Instance().UnlockBoth();
  other.Continue();
  EXPECT_EQ(other.Wait(), 0);
}

TEST_F(SharedSession, AKilledProcessLeavesNoLockedRegistryAndNoStaleSession) {
  TTradeReply slow = TTradeReply::Xml("<?xml version=\"1.0\" ?>\r\n<logon session=\"DEAD\" />");
  slow.delayMs = 60'000;
  server_.Script("/logon", slow);
  {
    Client holder(server_.BaseUrl(), {"get:" + logon_});  // holds both registries meanwhile
    ASSERT_TRUE(server_.WaitForRequests(1, 20s));
    holder.Kill();
  }
  auto start = std::chrono::steady_clock::now();
  std::string fresh = SessionOf(Get(logon_));
  EXPECT_LT(std::chrono::steady_clock::now() - start, TRegistries::kLockWait);
  EXPECT_FALSE(fresh.empty());
  EXPECT_EQ(server_.Requests("/logon").size(), 2u);
  Get("/logoff?ssi=" + fresh);
  EXPECT_EQ(server_.Requests("/logoff").size(), 1u);
  container_->Finalize();
  TRegistries::Instance().Reset();  // this process lets go of the registries too

  {
    Client dead(server_.BaseUrl(), {"get:" + logon_, "pause"});
    std::string session = SessionOf(dead.Line());
    ASSERT_FALSE(session.empty());
    dead.Kill();  // logged on, never logged off
  }
  container_ = platform::com::make<TDataReceiverContainer>();
  std::string next = SessionOf(Get(logon_));
  EXPECT_EQ(server_.Requests("/logon").size(), 4u);  // not answered with the dead one's session
  EXPECT_TRUE(server_.Trading().LogonSessions().count(next));
}

}  // namespace
}  // namespace dravel
