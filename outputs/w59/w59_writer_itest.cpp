// The Wave59 listening socket: the port is saved and listened on at the loopback address, a client
// is accepted, an empty port or one that is taken is refused.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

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
  platform::EventLoop& Loop() override { return loop; }
  TDateTime CorrectedNow() const override { return 0; }
  const std::string& HomeFolder() const override { return home; }
  const TOutputTargets& Targets() const override { return targets; }
  void LogFailure(std::string_view, std::string_view, int, std::string_view) override {}
};

TEST(W59Socket, ListensOnTheLoopbackAddressAndAcceptsClients) {
  testing_support::TempDir tmp("w59socket");
  SocketHost host;
  platform::TLocaleSettings locale = platform::TLocaleSettings::englishLike();
  TW59Target target(host, locale);
  TW59Paths paths = TW59Paths::For(tmp.path().string());
  paths.settingsFile = tmp / "w59.ini";
  target.SetPaths(paths);

  EXPECT_EQ(target.SwitchOn(""), 102);
  EXPECT_FALSE(target.On());
  ASSERT_EQ(target.SwitchOn("0"), 0);  // port 0: a free port of the system's choosing
  EXPECT_TRUE(target.On());
  EXPECT_EQ(platform::IniFile(paths.settingsFile).readString("H59", "H59PORT", ""), "0");
  const std::uint16_t port = target.ListeningPort();
  ASSERT_NE(port, 0);

  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  platform::net::TcpSocket client(host.loop);
  bool connected = false;
  ASSERT_EQ(client.connect(at, std::chrono::seconds(10), {.onConnected = [&] { connected = true; }}), 0);
  EXPECT_TRUE(host.loop.pumpUntil([&] { return connected && target.Peers() == 1; }, std::chrono::seconds(10)));
  client.close();  // a client that leaves is let go
  EXPECT_TRUE(host.loop.pumpUntil([&] { return target.Peers() == 0; }, std::chrono::seconds(10)));

  // Bound to 127.0.0.1 only: another loopback address can still take the port, which a socket
  // bound to every address would forbid.
  platform::net::TcpListener probe(host.loop);
  sockaddr_in other2{};
  other2.sin_family = AF_INET;
  other2.sin_port = htons(port);
  other2.sin_addr.s_addr = htonl(0x7F000002);
  EXPECT_EQ(probe.listen(other2, 1, [](int) {}), 0);
  probe.close();

  target.SwitchOff();
  EXPECT_FALSE(target.On());
  EXPECT_TRUE(target.Listening());  // the socket stays open
  // Switching on at a port another socket holds: error 101, and the lamp shows it is not listening.
  platform::net::TcpListener other(host.loop);
  sockaddr_in held = at;
  held.sin_port = 0;
  ASSERT_EQ(other.listen(held, 1, [](int) {}), 0);
  EXPECT_EQ(target.SwitchOn(std::to_string(other.port())), 101);
  EXPECT_FALSE(target.On());
}

}  // namespace
}  // namespace qavix
