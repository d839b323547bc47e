// The demo quote server program as a user runs it: two subscribers one after the other, in the
// modes that a subscriber starts (TCP, UDP, HTTP stream); each one gets the file from its start.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ostream>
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

INSTANTIATE_TEST_SUITE_P(
    Modes, QuoteServerProgram,
    ::testing::Values(Mode{"tcp", SOCK_STREAM, "login user:secret version=2\n"},
                      Mode{"udp", SOCK_DGRAM, "login user:secret version=2"},
                      Mode{"http-stream", SOCK_STREAM, "GET /stream HTTP/1.1\r\nHost: a\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name) == "http-stream" ? "http" : info.param.name; });

}  // namespace
