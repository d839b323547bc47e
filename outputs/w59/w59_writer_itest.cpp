// The Wave59 listening socket: the port is saved and listened on at the loopback address, a client
// is accepted, an empty port or one that is taken or invalid is refused; other users' clients are
// refused, the connections held are capped, and accepting pauses while descriptors are short.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdio>

#include "outputs/w59/w59_writer.h"
#include "platform/ini/ini_file.h"
#include "platform/loop/epoll_event_loop.h"
#include "platform/testing/support/temp_dir.h"

namespace qavix {
namespace {

struct SocketHost final : IOutputHost {
  platform::EpollEventLoop loop;
  std::string home;
  TOutputTargets targets;
  std::vector<std::string> logged;
  platform::EventLoop& Loop() override { return loop; }
  TDateTime CorrectedNow() const override { return 0; }
  const std::string& HomeFolder() const override { return home; }
  const TOutputTargets& Targets() const override { return targets; }
  void LogFailure(std::string_view, std::string_view, int, std::string_view text) override {
    logged.emplace_back(text);
  }
  int Logged(const std::string& part) const {
    return static_cast<int>(std::count_if(logged.begin(), logged.end(), [&](const std::string& l) {
      return l.find(part) != std::string::npos;
    }));
  }
};

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return at;
}

// A port free a moment ago.
std::uint16_t FreePort(platform::EventLoop& loop) {
  platform::net::TcpListener probe(loop);
  if (probe.listen(Loopback(0), 1, nullptr) != 0) return 0;
  return probe.port();
}

// A blocking client socket connected to the port (the connect completes in the backlog).
int Connect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in at = Loopback(port);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

struct W59Socket : ::testing::Test {
  testing_support::TempDir tmp{"w59socket"};
  SocketHost host;
  platform::TLocaleSettings locale = platform::TLocaleSettings::englishLike();
  TW59Target target{host, locale};
  void SetUp() override {
    TW59Paths paths = TW59Paths::For(tmp.path().string());
    paths.settingsFile = tmp / "w59.ini";
    target.SetPaths(paths);
  }
};

TEST_F(W59Socket, ListensOnTheLoopbackAddressAndAcceptsClients) {
  EXPECT_EQ(target.SwitchOn(""), 102);
  EXPECT_FALSE(target.On());
  const std::uint16_t port = FreePort(host.loop);
  ASSERT_NE(port, 0);
  ASSERT_EQ(target.SwitchOn(std::to_string(port)), 0);
  EXPECT_TRUE(target.On());
  EXPECT_EQ(platform::IniFile(target.Paths().settingsFile).readString("H59", "H59PORT", ""),
            std::to_string(port));
  EXPECT_EQ(target.ListeningPort(), port);

  platform::net::TcpSocket client(host.loop);
  bool connected = false;
  ASSERT_EQ(client.connect(Loopback(port), std::chrono::seconds(10), {.onConnected = [&] { connected = true; }}), 0);
  EXPECT_TRUE(host.loop.pumpUntil([&] { return connected && target.Peers() == 1; }, std::chrono::seconds(10)));
  client.close();  // a client that leaves is let go
  EXPECT_TRUE(host.loop.pumpUntil([&] { return target.Peers() == 0; }, std::chrono::seconds(10)));

  // Bound to 127.0.0.1 only: another loopback address can still take the port, which a socket
  // bound to every address would forbid.
  platform::net::TcpListener probe(host.loop);
  sockaddr_in other2 = Loopback(port);
  other2.sin_addr.s_addr = htonl(0x7F000002);
  EXPECT_EQ(probe.listen(other2, 1, [](int) {}), 0);
  probe.close();

  target.SwitchOff();
  EXPECT_FALSE(target.On());
  EXPECT_TRUE(target.Listening());  // the socket stays open
  // Switching on at a port another socket holds: error 101, and the lamp shows it is not listening.
  platform::net::TcpListener other(host.loop);
  ASSERT_EQ(other.listen(Loopback(0), 1, [](int) {}), 0);
  EXPECT_EQ(target.SwitchOn(std::to_string(other.port())), 101);
  EXPECT_FALSE(target.On());
}

TEST_F(W59Socket, PortZeroAndPortsOutOfRangeAreRefused) {
  // Port 0 would listen where the system chooses, and the charting program could not know it.
  for (const char* port : {"0", "65536", "-1", "x"}) {
    EXPECT_EQ(target.SwitchOn(port), 101) << port;
    EXPECT_FALSE(target.On()) << port;
    EXPECT_FALSE(target.Listening()) << port;
  }
}

TEST_F(W59Socket, ClientsOfAnotherUserAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  const std::uint16_t port = FreePort(host.loop);
  ASSERT_EQ(target.SwitchOn(std::to_string(port)), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {  // nobody's client: connected, then closed by the target (exit 0) or held (1)
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int fd = Connect(port);
    if (fd < 0) ::_exit(3);
    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char c;
    ::_exit(::read(fd, &c, 1) == 0 ? 0 : 1);
  }
  int status = -1;
  EXPECT_TRUE(host.loop.pumpUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                                  std::chrono::seconds(20)));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(target.Peers(), 0u);
  EXPECT_EQ(host.Logged("another user"), 1);
  // Our own user's client is still taken.
  const int own = Connect(port);
  ASSERT_GE(own, 0);
  EXPECT_TRUE(host.loop.pumpUntil([&] { return target.Peers() == 1; }, std::chrono::seconds(10)));
  ::close(own);
}

TEST_F(W59Socket, TheConnectionsHeldAreCapped) {
  const std::uint16_t port = FreePort(host.loop);
  ASSERT_EQ(target.SwitchOn(std::to_string(port)), 0);
  std::vector<int> clients;
  for (std::size_t i = 0; i < TW59Target::kMaxPeers + 8; ++i) {
    clients.push_back(Connect(port));
    host.loop.pump(std::chrono::milliseconds(0));  // the backlog is short
  }
  // Every client beyond the cap is accepted and closed at once; the first kMaxPeers are held.
  char c;
  const int last = clients.back();
  EXPECT_TRUE(host.loop.pumpUntil([&] { return ::recv(last, &c, 1, MSG_DONTWAIT) == 0; },
                                  std::chrono::seconds(10)));
  EXPECT_EQ(target.Peers(), TW59Target::kMaxPeers);
  EXPECT_EQ(host.Logged("refusing connections beyond 16"), 1);
  for (int fd : clients) ::close(fd);
}

// In a child process with few descriptors: clients keep coming until descriptors are short.
// Accepting must pause (no busy loop on a socket that stays readable), log it once, and leave
// descriptors for files.
void DescriptorsShortScenario() {
  testing_support::TempDir tmp("w59fds");
  SocketHost host;
  platform::TLocaleSettings locale = platform::TLocaleSettings::englishLike();
  TW59Target target(host, locale);
  TW59Paths paths = TW59Paths::For(tmp.path().string());
  paths.settingsFile = tmp / "w59.ini";
  target.SetPaths(paths);
  const std::uint16_t port = FreePort(host.loop);
  if (target.SwitchOn(std::to_string(port)) != 0) ::_exit(10);
  // Room for the reserve and 4 accepted clients (each costs two descriptors here).
  const std::size_t open = TW59Target::kReserveDescriptors + 8 + [] {
    std::size_t n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
    return n;
  }();
  rlimit limit{open, open};
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(11);
  std::vector<int> clients;
  for (int i = 0; i < 12; ++i) {
    const int fd = Connect(port);
    if (fd < 0) break;
    clients.push_back(fd);
    host.loop.pump(std::chrono::milliseconds(0));
  }
  if (!host.loop.pumpUntil([&] { return target.AcceptPaused(); }, std::chrono::seconds(10)))
    ::_exit(12);
  // Paused: a socket with connections waiting wakes nobody.
  for (int i = 0; i < 20; ++i)
    if (host.loop.pump(std::chrono::milliseconds(0)) != 0) ::_exit(13);
  if (target.Peers() >= TW59Target::kMaxPeers) ::_exit(14);
  const std::string file = tmp / "day.txt";
  const int f = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (f < 0) ::_exit(15);
  ::close(f);
  if (host.Logged("cannot accept connections") != 1) ::_exit(16);
  std::fflush(nullptr);
  ::_exit(0);
}

TEST(W59SocketDescriptors, AcceptingPausesWhileDescriptorsAreShort) {
  EXPECT_EXIT(DescriptorsShortScenario(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qavix
