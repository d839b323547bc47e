// The demo quote server program as a user runs it: two subscribers one after the other, in the
// modes that a subscriber starts (TCP, UDP, HTTP stream); each one gets the file from its start.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <utility>
#include <string>

#include "platform/testing/support/child_process.h"
#include "platform/testing/support/temp_dir.h"

namespace {

using testing_support::ChildProcess;

// A blocking loopback client that reads lines (10 s at most per read).
class Subscriber {
 public:
  Subscriber(int type, std::uint16_t port) : fd_(::socket(AF_INET, type, 0)) {
    timeval limit{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Subscriber() { ::close(fd_); }
  bool connected() const { return connected_; }
  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
  // The next line without its end; "(nothing)" when none came in time.
  std::string line() {
    for (;;) {
      if (std::size_t lf = in_.find('\n'); lf != std::string::npos) {
        std::string l = in_.substr(0, lf);
        in_.erase(0, lf + 1);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        return l;
      }
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return "(nothing)";
      in_.append(buf, std::size_t(n));
    }
  }
  // Skips lines up to the first message of the stream and returns it with the next two.
  std::string firstMessages() {
    std::string l;
    do l = line();
    while (l != "(nothing)" && !l.starts_with('m'));
    std::string second = line();
    return l + "," + second + "," + line();
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string in_;
};

struct Mode {
  const char* name;
  int socketType;
  const char* subscribe;
};

void PrintTo(const Mode& mode, std::ostream* os) { *os << mode.name; }

class QuoteServerProgram : public ::testing::TestWithParam<Mode> {};

TEST_P(QuoteServerProgram, EachSubscriberGetsTheFileFromItsStart) {
  testing_support::TempDir dir("quoteserver");
  std::string file;
  for (int i = 0; i < 50; ++i) file += "m" + std::to_string(i) + "\n";
  testing_support::WriteFile(dir / "quotes.txt", file);
  ChildProcess server({QUOTE_SERVER_PROGRAM, "--mode", GetParam().name, "--file",
                       dir / "quotes.txt", "--interval-ms", "1", "--repeat"});
  ASSERT_TRUE(server.waitForOutput("\n"));
  const std::string& out = server.output();
  const auto port = std::uint16_t(std::stoi(out.substr(out.rfind(':') + 1)));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Subscriber s(GetParam().socketType, port);
    ASSERT_TRUE(s.connected());
    ASSERT_TRUE(s.send(GetParam().subscribe));
    EXPECT_EQ(s.firstMessages(), "m0,m1,m2");
    if (GetParam().socketType == SOCK_STREAM) s.send("logoff");
  }
}

// --rate 0 writes as fast as the subscriber reads, nothing lost or reordered; a rate above 0
// spreads the messages over the time it asks for.
TEST(QuoteServerProgramRate, SendsEveryMessageInOrderAtTheRateAskedFor) {
  testing_support::TempDir dir("quoteserver");
  for (const auto& [rate, count] : {std::pair{"0", 20000}, std::pair{"400", 41}}) {
    SCOPED_TRACE(rate);
    std::string file;
    for (int i = 0; i < count; ++i) file += "m" + std::to_string(i) + "\n";
    testing_support::WriteFile(dir / "quotes.txt", file);
    ChildProcess server({QUOTE_SERVER_PROGRAM, "--mode", "tcp", "--file", dir / "quotes.txt",
                         "--rate", rate});
    ASSERT_TRUE(server.waitForOutput("\n"));
    const std::string& out = server.output();
    const auto port = std::uint16_t(std::stoi(out.substr(out.rfind(':') + 1)));
    Subscriber s(SOCK_STREAM, port);
    ASSERT_TRUE(s.send("login user:secret version=2\n"));
    std::string l;
    do l = s.line();
    while (l != "(nothing)" && !l.starts_with('m'));
    const auto first = std::chrono::steady_clock::now();
    int i = 0;
    for (; l == "m" + std::to_string(i) && ++i < count;) l = s.line();
    EXPECT_EQ(i, count) << l;
    if (std::string(rate) == "400") {  // 40 intervals of 2.5 ms after the first message
      // The first message may reach us later than it left; the pacing, not the last
      // microsecond, is the point (unpaced, the 41 lines take well under a millisecond).
      EXPECT_GE(std::chrono::steady_clock::now() - first, std::chrono::milliseconds(90));
    }
    EXPECT_TRUE(server.waitForOutput("sent " + std::to_string(count) + " messages"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, QuoteServerProgram,
    ::testing::Values(Mode{"tcp", SOCK_STREAM, "login user:secret version=2\n"},
                      Mode{"udp", SOCK_DGRAM, "login user:secret version=2"},
                      Mode{"http-stream", SOCK_STREAM, "GET /stream HTTP/1.1\r\nHost: a\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name) == "http-stream" ? "http" : info.param.name; });

}  // namespace
