// Tests of the UDP socket: a loopback exchange between two sockets, and clear errors.
#include "platform/net/udp_socket.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/loop/epoll_event_loop.h"

using namespace std::chrono_literals;
using platform::EpollEventLoop;
using platform::UdpEndpoint;
using platform::UdpSocket;

// Exercises UdpSocket with real kernel sockets on the loopback interface. The echo test follows a
// datagram to the server and back to the sender's address, pumping the loop so that both handlers
// run. The error test goes through a failed lookup, a send on a closed socket and a port already
// taken, and checks the text each one leaves.
TEST(UdpSocket, EchoOverLoopback) {
  EpollEventLoop loop;
  UdpEndpoint local;
  ASSERT_TRUE(UdpEndpoint::resolve("127.0.0.1", 0, local));
  UdpSocket server(loop), client(loop);
  ASSERT_TRUE(
      server.open(local, [&](const std::uint8_t* data, std::size_t size, const UdpEndpoint& from) {
        std::string reply = "re:" + std::string(reinterpret_cast<const char*>(data), size);
        server.sendTo(from, reply.data(), reply.size());
      }));
  // The server was bound with port 0, so the port actually chosen has to be asked for before the
  // client can send to it.
  UdpEndpoint serverAddr = server.localEndpoint();
  EXPECT_NE(serverAddr.port(), 0);
  EXPECT_EQ(serverAddr.toString(), "127.0.0.1:" + std::to_string(serverAddr.port()));

  std::string got;
  ASSERT_TRUE(client.openFor(serverAddr,
                             [&](const std::uint8_t* data, std::size_t size, const UdpEndpoint&) {
                               got.assign(reinterpret_cast<const char*>(data), size);
                               client.close();  // a handler may close its own socket
                             }));
  ASSERT_TRUE(client.sendTo(serverAddr, "ping", 4));
  EXPECT_TRUE(loop.pumpUntil([&] { return !got.empty(); }, 5s));
  EXPECT_EQ(got, "re:ping");
  EXPECT_FALSE(client.isOpen());
}

TEST(UdpSocket, ErrorsAreReported) {
  EpollEventLoop loop;
  UdpEndpoint e;
  std::string error;
  // The .invalid domain is reserved and never resolves.
  EXPECT_FALSE(UdpEndpoint::resolve("no-such-host.invalid", 123, e, &error));
  EXPECT_NE(error.find("no-such-host.invalid"), std::string::npos);

  UdpSocket socket(loop);
  // The check for an open descriptor comes before the endpoint is used, so it does not matter that
  // e is still empty.
  EXPECT_FALSE(socket.sendTo(e, "x", 1, &error));
  EXPECT_EQ(error, "socket not open");

  ASSERT_TRUE(UdpEndpoint::resolve("127.0.0.1", 0, e));
  UdpSocket first(loop), second(loop);
  // A null handler is allowed; datagrams would be read and dropped.
  ASSERT_TRUE(first.open(e, nullptr));
  EXPECT_FALSE(second.open(first.localEndpoint(), nullptr, &error));  // port in use
  EXPECT_NE(error.find("bind"), std::string::npos);
}
