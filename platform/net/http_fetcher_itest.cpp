// The page fetcher against nginx and two raw peers: replies in request order whatever their
// speed, failures reported in their place, pages decoded to UTF-8.
#include "platform/net/http_fetcher.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/loop/epoll_event_loop.h"
#include "platform/testing/web/nginx_server.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;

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
    fetcher.fetch(url, [&, name](FetchedPage&& p) { replies.push_back({name, std::move(p)}); });
  };
  ask("slow", silent.url("/x"));  // answered by the time-out, after the quick ones are in
  ask("latin1", nginx.url("/latin1/quote.html"));
  ask("missing", nginx.url("/nothing.html"));
  ask("refused", "http://127.0.0.1:" + std::to_string(testing_web::RefusedPort()) + "/");
  ask("csv", nginx.url("/yh/DAX.csv"));
  EXPECT_TRUE(replies.empty());  // never inside fetch()
  ASSERT_TRUE(loop.pumpUntil([&] { return replies.size() == 5; }, 20s));
  EXPECT_EQ(fetcher.pending(), 0u);
  ASSERT_EQ(replies[0].name, "slow");
  EXPECT_EQ(replies[0].page.result.curlCode, CURLE_OPERATION_TIMEDOUT);
  ASSERT_EQ(replies[1].name, "latin1");
  EXPECT_TRUE(replies[1].page.result.ok());
  EXPECT_NE(replies[1].page.body.find("B\xC3\xB6rsenkurs"), std::string::npos);
  ASSERT_EQ(replies[2].name, "missing");
  EXPECT_EQ(replies[2].page.result.status, 404);
  EXPECT_TRUE(replies[2].page.body.empty());
  ASSERT_EQ(replies[3].name, "refused");
  EXPECT_EQ(replies[3].page.result.curlCode, CURLE_COULDNT_CONNECT);
  ASSERT_EQ(replies[4].name, "csv");
  EXPECT_EQ(replies[4].page.body.substr(0, 6), "\"DAX\",");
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
