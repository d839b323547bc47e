// qavix-msg against a receiver in this process: texts and numbers arrive, a call lists the
// receiver, an announcement brings the answers back to the tool, which prints them.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "outputs/interapp/inter_app.h"
#include "platform/interapp/interapp_test_support.h"
#include "platform/loop/epoll_event_loop.h"

namespace qavix {
namespace {

using QavixMsg = platform::interapp::testing::RunDirTest;

// Runs qavix-msg with `args` while `loop` goes on; its exit code and standard output.
std::pair<int, std::string> RunTool(platform::EventLoop& loop, std::vector<std::string> args) {
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  args.insert(args.begin(), QAVIX_MSG);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(QAVIX_MSG, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  std::string text;
  int status = 0;
  bool ended = false;
  // The loop must run while the tool does, because the receiver it talks to lives in this process
  // and is served by this loop; a blocking wait would leave the tool without replies.
  loop.pumpUntil(
      [&] {
        char buf[4096];
        // Reads until the non-blocking pipe is empty, so that a full pipe does not stall the tool.
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
        if (!ended) ended = ::waitpid(pid, &status, WNOHANG) == pid;
        return ended;
      },
      platform::Duration(20'000));
  // Picks up what the tool wrote between the last read and the waitpid that saw it end.
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
  ::close(out[0]);
  // -1 stands for a tool ended by a signal or still running after 20 seconds.
  return {ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST_F(QavixMsg, SendsTextsAndNumbersListsReceiversAndPrintsAnswers) {
  platform::EpollEventLoop loop;
  TInterAppReceiver receiver(loop);
  TInterAppSender sender(loop);
  std::vector<std::string> got;
  receiver.OnReceiveString = [&](TInterAppReceiver&, Handle, const std::string& t) {
    got.push_back(t);
    if (t.find_first_not_of("0123456789") == std::string::npos)  // an announcement: answer it
      sender.SendString(Handle(std::stoul(t)), "BACK:" + std::to_string(receiver.GetHandle()));
    // The reply goes to the handle announced in the first text, so got must be empty before the
    // tool starts.
    if (t == "GetSymbId") sender.SendString(Handle(std::stoul(got.front())), "SYID:END");
  };
  receiver.OnReceiveInteger = [&](TInterAppReceiver&, Handle, std::int32_t v) {
    got.push_back("int " + std::to_string(v));
  };
  const std::string h = std::to_string(receiver.GetHandle());
  EXPECT_EQ(RunTool(loop, {"call", "text", "hello", "int", "-5"}),
            (std::pair<int, std::string>{0, "reply " + h + "\n"}));
  EXPECT_EQ(got, (std::vector<std::string>{"hello", "int -5"}));
  got.clear();
  // Without --wait the tool exits after its last send, so both answers have to reach it while its
  // sends are in progress; the callback therefore replies before it returns.
  EXPECT_EQ(RunTool(loop, {"--to", h, "--announce", "text", "GetSymbId"}),
            (std::pair<int, std::string>{0, "BACK:" + h + "\nSYID:END\n"}));
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(RunTool(loop, {"--group", "nobody", "text", "x"}).first, 1);
  // The tool parses the number only after finding a target, so status 2 also depends on the
  // receiver answering; with none it would be 1.
  EXPECT_EQ(RunTool(loop, {"int", "x"}).first, 2);
}

}  // namespace
}  // namespace qavix
