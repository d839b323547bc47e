// The page fetcher against nginx and two raw peers: replies in request order whatever their
// speed, failures reported in their place, pages decoded to UTF-8.
#include "platform/net/http_fetcher.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "platform/loop/epoll_event_loop.h"
#include "platform/testing/web/nginx_server.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;

// Drives HttpFetcher from an EpollEventLoop on the test's own thread, so replies are handed over
// while the test pumps the loop and the handlers can fill plain locals without a lock. The
// transfers run on the fetcher's worker against nginx, a silent peer, a refused port or
// EndlessPeer. The loop is declared before the fetcher because the worker posts its replies to it
// until the fetcher's destructor has joined the worker. EndlessPeer has a thread of its own and
// shows the test its progress through atomics.
TEST(HttpFetcher, RepliesArriveInRequestOrderWithFailuresInTheirPlace) {
  testing_web::NginxServer nginx;
  ASSERT_TRUE(nginx.running()) << nginx.error();
  testing_web::SilentPeer silent;
  EpollEventLoop loop;
  HttpFetcher::Options options;
  options.http.timeout = 1000ms;
  HttpFetcher fetcher(loop, options);
  struct Reply {
    std::string name;
    FetchedPage page;
  };
  std::vector<Reply> replies;
  auto ask = [&](const std::string& name, const std::string& url) {
    // The name is captured by copy, since the parameter is gone when the reply comes; `replies`
    // outlives the pumping and is captured by reference.
    fetcher.fetch(url, [&, name](FetchedPage&& p) { replies.push_back({name, std::move(p)}); });
  };
  ask("slow", silent.url("/x"));  // answered by the time-out, after the quick ones are in
  ask("latin1", nginx.url("/latin1/quote.html"));
  ask("missing", nginx.url("/nothing.html"));
  ask("refused", "http://127.0.0.1:" + std::to_string(testing_web::RefusedPort()) + "/");
  ask("csv", nginx.url("/yh/DAX.csv"));
  EXPECT_TRUE(replies.empty());  // never inside fetch()
  // All five requests share the empty order key. A quick page is parked, and its deliver() returns
  // because sequence 0 is still at the front of the queue. The time-out of "slow" after about 1 s
  // then releases 0 to 4 in one pass.
  ASSERT_TRUE(loop.pumpUntil([&] { return replies.size() == 5; }, 20s));
  // deliver() erases a request's entry before it calls the handler, so the count is already 0 when
  // the fifth reply has been recorded.
  EXPECT_EQ(fetcher.pending(), 0u);
  ASSERT_EQ(replies[0].name, "slow");
  EXPECT_EQ(replies[0].page.result.curlCode, CURLE_OPERATION_TIMEDOUT);
  ASSERT_EQ(replies[1].name, "latin1");
  EXPECT_TRUE(replies[1].page.result.ok());
  // The ö must arrive as the two UTF-8 bytes C3 B6; the single Latin-1 byte F6 would not be found.
  // The hex escape ends at the "r", which is no hex digit.
  EXPECT_NE(replies[1].page.body.find("B\xC3\xB6rsenkurs"), std::string::npos);
  ASSERT_EQ(replies[2].name, "missing");
  EXPECT_EQ(replies[2].page.result.status, 404);
  EXPECT_TRUE(replies[2].page.body.empty());
  ASSERT_EQ(replies[3].name, "refused");
  EXPECT_EQ(replies[3].page.result.curlCode, CURLE_COULDNT_CONNECT);
  ASSERT_EQ(replies[4].name, "csv");
  EXPECT_EQ(replies[4].page.body.substr(0, 6), "\"DAX\",");
}

TEST(HttpFetcher, RepliesOfOtherKeysDoNotWaitBehindASlowOne) {
  testing_web::NginxServer nginx;
  ASSERT_TRUE(nginx.running()) << nginx.error();
  testing_web::SilentPeer silent;
  EpollEventLoop loop;
  HttpFetcher::Options options;
  // Long enough for "quick B" to arrive before "slow A" times out, which the first check on the
  // order depends on.
  options.http.timeout = 3000ms;
  HttpFetcher fetcher(loop, options);
  std::vector<std::string> order;
  auto ask = [&](const std::string& name, const std::string& url, const std::string& key) {
    fetcher.fetch(url, [&, name](FetchedPage&&) { order.push_back(name); }, key);
  };
  ask("slow A", silent.url("/x"), "A");
  ask("quick A", nginx.url("/yh/DAX.csv"), "A");
  ask("quick B", nginx.url("/yh/DAX.csv"), "B");
  ASSERT_TRUE(loop.pumpUntil([&] { return !order.empty(); }, 20s));
  EXPECT_EQ(order, std::vector<std::string>{"quick B"});  // A's slow page is still running
  ASSERT_TRUE(loop.pumpUntil([&] { return order.size() == 3; }, 20s));
  // The time-out of "slow A" frees its key, so "quick A" follows directly behind it.
  EXPECT_EQ(order, (std::vector<std::string>{"quick B", "slow A", "quick A"}));
}

// A peer whose page never ends (up to 256 MiB, so that a client without the bound stays bounded
// too); it counts what it could write before the client closed.
class EndlessPeer {
 public:
  EndlessPeer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // With sin_port 0 the kernel picks a free port, and getsockname writes it back into `a`. On
    // failure no thread is started and port_ stays 0.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      // Without a Content-Length the body lasts until the connection closes, so the client cannot
      // refuse it by a declared size and has to count what arrives.
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";
      [[maybe_unused]] auto h = ::send(c, head.data(), head.size(), MSG_NOSIGNAL);
      const std::string chunk(64 << 10, 'x');
      while (written_ < (256u << 20)) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return, which ends the
        // loop; otherwise SIGPIPE could end the whole test process.
        const ssize_t n = ::send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        written_ += static_cast<std::size_t>(n);
      }
      // Set on reaching the 256 MiB cap as well as after a cut, so a test has to look at written()
      // to tell the two apart.
      closed_ = true;
      ::close(c);
    });
  }
  // The shutdown wakes a thread still blocked in accept. The descriptor is closed after the join,
  // so its number cannot be reused while the thread works with it.
  ~EndlessPeer() {
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::size_t written() const { return written_; }
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<std::size_t> written_{0};
  std::atomic<bool> closed_{false};
};

TEST(HttpFetcher, APagePastTheLimitEndsItsTransferAtOnce) {
  // Declared before the fetcher and so destroyed after it: a peer still sending can be joined once
  // the client has closed its end.
  EndlessPeer peer;
  EpollEventLoop loop;
  HttpFetcher::Options options;
  options.maxBytes = 1 << 20;
  options.http.timeout = 60'000ms;
  HttpFetcher fetcher(loop, options);
  std::optional<FetchedPage> page;
  fetcher.fetch(peer.url(), [&](FetchedPage&& p) { page = std::move(p); });
  ASSERT_TRUE(loop.pumpUntil([&] { return page.has_value(); }, 60s));
  EXPECT_EQ(page->result.curlCode, CURLE_FILESIZE_EXCEEDED);
  EXPECT_TRUE(page->body.empty());
  // The peer is cut off then: it wrote the limit and what the sockets' buffers took, no more.
  ASSERT_TRUE(loop.pumpUntil([&] { return peer.closed(); }, 60s));
  // 64 MiB leaves ample room for socket buffers above the 1 MiB limit, yet is a quarter of what an
  // uncut peer would write.
  EXPECT_LT(peer.written(), 64u << 20);
}

TEST(HttpFetcher, AFetcherEndedWithRequestsUnderWayCallsNoHandler) {
  testing_web::SilentPeer silent;
  EpollEventLoop loop;
  int called = 0;
  {
    HttpFetcher fetcher(loop, {});
    for (int i = 0; i < 3; ++i) fetcher.fetch(silent.url("/"), [&](FetchedPage&&) { ++called; });
    EXPECT_EQ(fetcher.pending(), 3u);
  }
  // Runs any delivery posted before the fetcher ended. Such a task still holds the Shared state,
  // finds no handler for its sequence number and returns.
  loop.pump(0ms);
  EXPECT_EQ(called, 0);
}

TEST(HttpFetcher, HttpsPagesNeedATrustedCertificate) {
  testing_web::NginxServer nginx(true);
  ASSERT_TRUE(nginx.running()) << nginx.error();
  EpollEventLoop loop;
  HttpFetcher::Options trusting;
  trusting.http.caFile = nginx.certificate();
  HttpFetcher withCa(loop, trusting);
  HttpFetcher withSystemCas(loop, {});
  // Sized beforehand, so each reply has its fixed place whichever of the two fetchers finishes
  // first.
  std::vector<FetchedPage> pages(2);
  int done = 0;
  withCa.fetch(nginx.url("/yh/DAX.csv"), [&](FetchedPage&& p) { pages[0] = std::move(p), ++done; });
  withSystemCas.fetch(nginx.url("/yh/DAX.csv"), [&](FetchedPage&& p) { pages[1] = std::move(p), ++done; });
  ASSERT_TRUE(loop.pumpUntil([&] { return done == 2; }, 20s));
  EXPECT_TRUE(pages[0].result.ok()) << pages[0].result.error;
  EXPECT_EQ(pages[0].body.substr(0, 6), "\"DAX\",");
  EXPECT_EQ(pages[1].result.curlCode, CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_TRUE(pages[1].body.empty());
}

}  // namespace
}  // namespace platform::net
