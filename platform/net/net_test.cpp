// Tests of the non-blocking TCP sockets and the libcurl HTTP client on one epoll loop, over
// loopback, with a canned HTTP peer built from the listener.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/loop/epoll_event_loop.h"
#include "platform/net/http_client.h"
#include "platform/net/tcp_socket.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;

// Runs the sockets, the HTTP client and their peer on one event loop and one thread, so a test
// starts something, then pumps until its handlers have recorded the expected result. Addresses use
// port 0 where the kernel is to choose, and the listener tells the port it got. CannedPeer keeps a
// socket, the received bytes and an open flag for each connection, under one index in order of
// acceptance. The loop is declared first in these tests because the sockets and clients refer to
// it. The uid test at the end needs no loop and parses table text.
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  EXPECT_TRUE(parseIpv4("127.0.0.1", port, &a));
  return a;
}

// Accepts connections and answers each with `reply` once a request head has arrived.
struct CannedPeer {
  CannedPeer(EventLoop& loop, std::string reply)
      : loop(loop), listener(loop), reply(std::move(reply)) {
    // The listener's handler and those of the accepted sockets capture `this`, so a CannedPeer has
    // to stay where it was built.
    EXPECT_EQ(listener.listen(loopback(0), 8, [this](int fd) { accept(fd); }), 0);
  }
  void accept(int fd) {
    auto sock = std::make_unique<TcpSocket>(loop);
    TcpSocket* s = sock.get();
    // Taken before the three vectors grow, so it names the new entry in each. The handlers keep
    // the index because a reference into `heads` would dangle once the vector reallocates; `s`
    // stays valid, as the socket itself does not move.
    std::size_t index = peers.size();
    peers.push_back(std::move(sock));
    heads.emplace_back();
    open.push_back(true);
    TcpSocket::Handlers h;
    h.onData = [this, s, index](const char* d, std::size_t n) {
      heads[index].append(d, n);
      // The search covers everything received so far, so a blank line split over two reads is
      // still found. Data arriving after the head would trigger the reply again, which suits GET
      // requests without a body. An empty reply makes the peer a mere receiver.
      if (heads[index].find("\r\n\r\n") != std::string::npos && !reply.empty()) s->send(reply);
    };
    h.onClosed = [this, index](int) { open[index] = false; };
    // Comes last, so the entries at `index` exist before a handler can use them.
    s->adopt(fd, std::move(h));
  }
  std::string url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(listener.port()) + path;
  }
  EventLoop& loop;
  TcpListener listener;
  std::string reply;
  std::vector<std::unique_ptr<TcpSocket>> peers;
  std::vector<std::string> heads;
  std::vector<bool> open;
};

TEST(TcpSocket, ConnectsSendsReceivesAndSeesThePeerClose) {
  EpollEventLoop loop;
  CannedPeer peer(loop, "");
  TcpSocket client(loop);
  bool connected = false;
  std::string got;
  // -1 stands for "not closed yet", since onClosed reports 0 for an orderly close and an errno
  // value for a failure.
  int closed = -1;
  TcpSocket::Handlers h;
  h.onConnected = [&] { connected = true; };
  h.onData = [&](const char* d, std::size_t n) { got.append(d, n); };
  h.onClosed = [&](int e) { closed = e; };
  ASSERT_EQ(client.connect(loopback(peer.listener.port()), 1000ms, std::move(h)), 0);
  ASSERT_TRUE(client.send("hello "));  // queued until connected
  // The client's connect and the peer's accept are separate events in either order; peers[0] and
  // heads[0] exist only after the accept.
  ASSERT_TRUE(loop.pumpUntil([&] { return connected && !peer.heads.empty(); }, 5000ms));
  ASSERT_TRUE(client.send("world"));
  // TCP keeps no message boundaries, so the test compares the joined bytes and not single reads.
  ASSERT_TRUE(loop.pumpUntil([&] { return peer.heads[0] == "hello world"; }, 5000ms));
  peer.peers[0]->send("reply");
  ASSERT_TRUE(loop.pumpUntil([&] { return got == "reply"; }, 5000ms));
  peer.peers[0]->close();
  ASSERT_TRUE(loop.pumpUntil([&] { return closed == 0; }, 5000ms));
  EXPECT_FALSE(client.isOpen());
}

TEST(TcpSocket, RefusedConnectIsReportedAndSendBufferIsBounded) {
  EpollEventLoop loop;
  std::uint16_t port;
  {
    // Borrows a free port from the kernel and gives it up at the end of the scope, so that nothing
    // listens there when the client connects.
    TcpListener probe(loop);
    ASSERT_EQ(probe.listen(loopback(0), 1, nullptr), 0);
    port = probe.port();
  }
  TcpSocket client(loop);
  int closed = -1;
  TcpSocket::Handlers h;
  h.onClosed = [&](int e) { closed = e; };
  ASSERT_EQ(client.connect(loopback(port), 1000ms, std::move(h)), 0);
  // The loop has not been pumped since connect(), so nothing has drained: exactly kMaxSendBuffer
  // bytes are still accepted, and one more is refused.
  EXPECT_TRUE(client.send(std::string(TcpSocket::kMaxSendBuffer, 'x')));
  EXPECT_FALSE(client.send("y"));
  ASSERT_TRUE(loop.pumpUntil([&] { return closed != -1; }, 5000ms));
  EXPECT_EQ(closed, ECONNREFUSED);
  EXPECT_FALSE(client.send("z"));
}

TEST(HttpClient, DeliversTheBodyAndReportsSuccess) {
  EpollEventLoop loop;
  CannedPeer peer(loop, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nquote");
  HttpClient http(loop, {});
  std::string body;
  std::optional<HttpResult> done;
  ASSERT_EQ(http.get(
                peer.url("/page?a=1"), [&](const char* d, std::size_t n) { body.append(d, n); },
                [&](const HttpResult& r) { done = r; }),
            CURLE_OK);
  ASSERT_TRUE(loop.pumpUntil([&] { return done.has_value(); }, 5000ms));
  EXPECT_TRUE(done->ok());
  EXPECT_EQ(body, "quote");
  // rfind with position 0 can match only at the start, which makes this a prefix test; the query
  // must arrive unchanged.
  EXPECT_EQ(peer.heads[0].rfind("GET /page?a=1 HTTP/1.1\r\n", 0), 0u);
  EXPECT_FALSE(http.busy());
}

TEST(HttpClient, RedirectIsNotFollowedAndItsBodyIsNoData) {
  EpollEventLoop loop;
  CannedPeer peer(loop,
                  "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 4\r\n"
                  "Connection: close\r\n\r\nmove");
  HttpClient http(loop, {});
  std::string body;
  std::optional<HttpResult> done;
  http.get(
      peer.url("/"), [&](const char* d, std::size_t n) { body.append(d, n); },
      [&](const HttpResult& r) { done = r; });
  ASSERT_TRUE(loop.pumpUntil([&] { return done.has_value(); }, 5000ms));
  EXPECT_FALSE(done->ok());
  EXPECT_EQ(done->status, 302);
  EXPECT_EQ(body, "");
  // The peer answers any path and the reply asks for the connection to be closed, so following the
  // redirect would have shown up as a second connection.
  EXPECT_EQ(peer.heads.size(), 1u);
}

TEST(HttpClient, NewRequestEndsTheRunningOne) {
  EpollEventLoop loop;
  // The reply has no length and the peer keeps its socket open, so this body does not end by
  // itself and the first request is still running when the second starts.
  CannedPeer peer(loop, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nstream start\n");
  HttpClient http(loop, {});
  int firstData = 0, firstDone = 0;
  http.get(
      peer.url("/stream"), [&](const char*, std::size_t) { ++firstData; },
      [&](const HttpResult&) { ++firstDone; });
  ASSERT_TRUE(loop.pumpUntil([&] { return firstData > 0; }, 5000ms));
  std::string second;
  http.get(
      peer.url("/stream"), [&](const char* d, std::size_t n) { second.append(d, n); },
      [](const HttpResult&) {});
  ASSERT_TRUE(loop.pumpUntil([&] { return !second.empty() && !peer.open[0]; }, 5000ms));
  // The replaced request ends without a report: its connection is closed, but its completion
  // handler does not run.
  EXPECT_EQ(firstDone, 0);
  EXPECT_TRUE(peer.open[1]);
}

}  // namespace
}  // namespace platform::net

namespace platform::net {
namespace {

TEST(LoopbackPeerUid, FoundInTheKernelTablesByBothEnds) {
  sockaddr_in peer{}, ours{};
  parseIpv4("127.0.0.1", 40000, &peer);  // 0100007F:9C40
  parseIpv4("127.0.0.1", 4059, &ours);   // 0100007F:0FDB
  // Row 0 is the listener, without a remote end. Row 1 is our accepted socket, and row 2 the
  // peer's own, with 9C40 (40000) as local and 0FDB (4059) as remote port. Rows 1 and 2 hold the
  // same two ends swapped, so the direction decides which uid is found.
  const std::string tcp =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:0FDB 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
      "   1: 0100007F:0FDB 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 2 1\n"
      "   2: 0100007F:9C40 0100007F:0FDB 01 00000000:00000000 00:00000000 00000000  1001        0 3 1\n";
  uid_t uid = 0;
  ASSERT_TRUE(uidInTcpTable(tcp, peer, ours, &uid));
  EXPECT_EQ(uid, 1001u);  // the peer's own socket, not our accepted end (uid 0)
  sockaddr_in other = peer;
  other.sin_port = htons(40001);
  // Port 40001 is 9C41 in hex, which is in no row; a matching remote end alone must not be enough.
  EXPECT_FALSE(uidInTcpTable(tcp, other, ours, &uid));
  // An IPv6 socket of the peer shows the IPv4-mapped form.
  const std::string tcp6 =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0000000000000000FFFF00000100007F:9C40 0000000000000000FFFF00000100007F:0FDB 01 00000000:00000000 00:00000000 00000000  1002        0 4 1\n";
  ASSERT_TRUE(uidInTcpTable(tcp6, peer, ours, &uid));
  EXPECT_EQ(uid, 1002u);
  EXPECT_FALSE(uidInTcpTable("heading only", peer, ours, &uid));
}

}  // namespace
}  // namespace platform::net
