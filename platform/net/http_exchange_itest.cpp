// The blocking HTTP exchange against nginx (plain and TLS with a test CA) and raw loopback peers:
// redirects by hand with their limits, secrets kept from other hosts and from http, one deadline
// for the whole exchange, abort from another thread, POST, authentication and the proxy tunnel;
// connections kept alive between the exchanges of a pool.
#include "platform/net/http_exchange.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/testing/netpeers/net_peers.h"
#include "platform/testing/nginx/nginx_server.h"
#include "platform/testing/web/nginx_server.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;
using testing_support::TNginxServer;

// Every location answers with what it received, so tests see what was sent.
constexpr const char* kEcho =
    "return 200 'path=$uri;args=$args;cookie=$http_cookie;auth=$http_authorization;"
    "method=$request_method;agent=$http_user_agent;conn=$connection';";

// nginx fills in the $ variables for each request. `always` matters for the 503 and the 401, since
// add_header otherwise skips such statuses. `otherHost` is where /away leads; tests that never ask
// for /away pass an address nobody needs to answer.
std::string Locations(const std::string& otherHost) {
  return std::string("default_type text/plain;\n") +
         "location /echo { " + kEcho + " }\n"
         "location = /rel { return 302 /echo; }\n"
         "location = /withquery { return 302 /echo?b=2; }\n"
         "location = /post303 { return 303 /echo; }\n"
         "location = /keep307 { return 307 /echo; }\n"
         "location = /loop { return 302 /loop; }\n"
         "location = /away { return 302 " + otherHost + "/echo; }\n"
         "location = /busy { add_header Retry-After 3 always; return 503; }\n"
         "location = /auth { if ($http_authorization != 'Basic dXNlcjpwJXNz') {\n"
         "  add_header WWW-Authenticate 'Basic realm=\"t\"' always; return 401; }\n"
         "  return 200 'in'; }\n";
}

// Takes the request by value to set its url, and uses a new exchange each time, so no connection
// or abort flag carries over between calls.
HttpReply Get(const std::string& url, HttpRequest request = {}) {
  request.url = url;
  HttpExchange exchange;
  return exchange.perform(request);
}

TEST(HttpExchange, RedirectsAreFollowedWithTheQueryAppendedWhereTheLocationHasNone) {
  ASSERT_TRUE(TNginxServer::Available());
  // $server_port is expanded by nginx itself, so /away can name the server's own port before the
  // test knows it.
  TNginxServer nginx(Locations("http://localhost:$server_port"));
  ASSERT_TRUE(nginx.Ok()) << nginx.Error();
  struct Case {
    const char* path;
    bool append;
    std::string args;
  } cases[] = {
      {"/rel?a=1&c=x%20y", true, "a=1&c=x%20y"},  // the current query goes along
      {"/rel?a=1", false, ""},                    // unless not asked for
      {"/withquery?a=1", true, "b=2"},            // a location with its own query keeps it
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.appendQueryOnRedirect = c.append;
    HttpReply reply = Get(nginx.BaseUrl() + c.path, request);
    ASSERT_TRUE(reply.ok()) << c.path << ": " << reply.error;
    EXPECT_EQ(reply.redirects, 1) << c.path;
    // The closing ";" makes the match exact: with empty args the body must hold "args=;", so a
    // query passed on by mistake would fail the test.
    EXPECT_NE(reply.body.find("path=/echo;args=" + c.args + ";"), std::string::npos)
        << c.path << ": " << reply.body;
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
  }
  HttpReply loop = Get(nginx.BaseUrl() + "/loop");
  EXPECT_EQ(loop.curlCode, CURLE_TOO_MANY_REDIRECTS);
  // Ten redirects were followed; the eleventh reply, again a 302, was turned into the error.
  EXPECT_EQ(loop.redirects, 10);
}

// Both names lead to the same server and port, so the host name is the only difference that can
// hold the secrets back.
TEST(HttpExchange, CookieAndCredentialsStayOnTheirHost) {
  TNginxServer nginx(Locations("http://localhost:$server_port"));
  ASSERT_TRUE(nginx.Ok()) << nginx.Error();
  HttpRequest request;
  request.cookie = "ssi=ABC";
  request.user = "user";
  request.password = "p%ss";
  HttpReply same = Get(nginx.BaseUrl() + "/rel", request);
  ASSERT_TRUE(same.ok()) << same.error;
  // The cookie is looked for after a redirect, which shows that a hop within the host keeps it.
  EXPECT_NE(same.body.find("cookie=ssi=ABC;"), std::string::npos) << same.body;
  HttpReply away = Get(nginx.BaseUrl() + "/away", request);  // 127.0.0.1 -> localhost
  ASSERT_TRUE(away.ok()) << away.error;
  // The two fields stand next to each other in kEcho, so one search proves both empty.
  EXPECT_NE(away.body.find("cookie=;auth=;"), std::string::npos) << away.body;
}

TEST(HttpExchange, HttpsIsVerifiedAndNeverDowngradesSecretsToHttp) {
  TNginxServer plain(Locations("http://127.0.0.1:1"));
  ASSERT_TRUE(plain.Ok()) << plain.Error();
  // The TLS server's /away points at the plain server, which therefore has to be started first.
  TNginxServer tls(Locations(plain.BaseUrl()), true);
  ASSERT_TRUE(tls.Ok()) << tls.Error();
  HttpRequest request;
  request.cookie = "ssi=ABC";
  // No caFile is set yet and the test CA is not among the system's, so the handshake has to fail.
  HttpReply unknownCa = Get(tls.BaseUrl() + "/echo", request);
  EXPECT_EQ(unknownCa.curlCode, CURLE_PEER_FAILED_VERIFICATION);
  request.caFile = tls.CaFile();
  // The control case: over https the cookie does arrive, so its absence below comes from the step
  // down to http.
  HttpReply direct = Get(tls.BaseUrl() + "/echo", request);
  ASSERT_TRUE(direct.ok()) << direct.error;
  EXPECT_NE(direct.body.find("cookie=ssi=ABC;"), std::string::npos);
  // The host is the same on both sides, which leaves the scheme check in MayCarrySecrets as the
  // only reason to drop the cookie.
  HttpReply down = Get(tls.BaseUrl() + "/away", request);  // https 127.0.0.1 -> http 127.0.0.1
  ASSERT_TRUE(down.ok()) << down.error;
  // Shows that the redirect itself was still followed and only the cookie stayed behind.
  EXPECT_EQ(down.finalUrl, plain.BaseUrl() + "/echo");
  EXPECT_NE(down.body.find("cookie=;"), std::string::npos) << down.body;
}

TEST(HttpExchange, StatusLineHeadersAndAuthentication) {
  TNginxServer nginx(Locations("http://127.0.0.1:1"));
  ASSERT_TRUE(nginx.Ok()) << nginx.Error();
  HttpReply busy = Get(nginx.BaseUrl() + "/busy");
  // A 503 is a complete transfer, so curlCode is OK; only the status tells of the refusal.
  EXPECT_EQ(busy.curlCode, CURLE_OK);
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.statusLine, "HTTP/1.1 503 Service Temporarily Unavailable");
  EXPECT_EQ(busy.header("Retry-After"), "3");
  EXPECT_EQ(Get(nginx.BaseUrl() + "/auth").status, 401);
  HttpRequest request;
  request.user = "user";
  request.password = "p%ss";
  // The first try goes out without credentials and gets the 401; curl then repeats it within the
  // same transfer, so the caller sees just the 200.
  HttpReply in = Get(nginx.BaseUrl() + "/auth", request);
  EXPECT_EQ(in.status, 200);
  EXPECT_EQ(in.body, "in");
}

// The raw echo server shows the exact bytes of the POST, and nginx then shows which method is used
// after a redirect.
TEST(HttpExchange, PostSendsItsBodyAndA303GoesOnAsGet) {
  testing_netpeers::EchoServer echo;
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(echo.port()) + "/cmd?x=1";
  request.post = true;
  request.body = "<order id=\"7\"/>";
  request.userAgent = "Kestrix1_2006042800";
  HttpExchange exchange;
  HttpReply reply = exchange.perform(request);
  ASSERT_TRUE(reply.ok()) << reply.error;
  // rfind with position 0 matches only at the start, so this checks the request line and its
  // query.
  EXPECT_EQ(reply.body.rfind("POST /cmd?x=1 HTTP/1.1\r\n", 0), 0u) << reply.body;
  EXPECT_NE(reply.body.find("User-Agent: Kestrix1_2006042800\r\n"), std::string::npos);
  // The blank line in the pattern ties the XML to the body, right after the headers.
  EXPECT_NE(reply.body.find("\r\n\r\n<order id=\"7\"/>"), std::string::npos);

  TNginxServer nginx(Locations("http://127.0.0.1:1"));
  ASSERT_TRUE(nginx.Ok()) << nginx.Error();
  // The request keeps post = true for both rounds, because perform() changes only its own copy of
  // the flag.
  for (auto [path, method] : {std::pair{"/post303", "GET"}, std::pair{"/keep307", "POST"}}) {
    request.url = nginx.BaseUrl() + path;
    HttpReply r = HttpExchange().perform(request);
    // The method is the one /echo saw, that is, after the redirect.
    EXPECT_NE(r.body.find(std::string("method=") + method), std::string::npos) << path << r.body;
  }
}

TEST(HttpExchange, OneDeadlineForTheWholeExchangeAndAbortFromAnotherThread) {
  testing_web::SilentPeer silent;
  HttpRequest request;
  request.url = silent.url("/x");
  request.timeout = 300ms;
  auto start = std::chrono::steady_clock::now();
  HttpReply late = HttpExchange().perform(request);
  EXPECT_EQ(late.curlCode, CURLE_OPERATION_TIMEDOUT);
  // The transfer library times the deadline on its own clock and may end it a fraction of a
  // millisecond before ours says 300 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 295ms);
  EXPECT_EQ(late.error.find("/x"), std::string::npos);  // no URL in the text

  request.timeout = 60s;
  HttpExchange exchange;
  auto running = std::async(std::launch::async, [&] { return exchange.perform(request); });
  exchange.abort();  // before or during the exchange: it ends either way, long before 60 s
  ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
  HttpReply aborted = running.get();
  EXPECT_TRUE(aborted.aborted);
  EXPECT_NE(aborted.curlCode, CURLE_OK);
  EXPECT_TRUE(exchange.perform(request).aborted);  // and stays aborted
}

// The certificate is checked against the test CA through the tunnel, so a good reply means that
// TLS ran to the server itself and did not end at the proxy.
TEST(HttpExchange, ProxyTunnelCarriesTlsToTheServer) {
  TNginxServer tls(Locations("http://127.0.0.1:1"), true);
  ASSERT_TRUE(tls.Ok()) << tls.Error();
  testing_netpeers::ConnectProxy proxy;
  HttpRequest request;
  request.caFile = tls.CaFile();
  request.proxyHost = "127.0.0.1";
  request.proxyPort = proxy.port();
  request.proxyUser = "pu";
  request.proxyPassword = "pp";
  HttpReply reply = Get(tls.BaseUrl() + "/echo", request);
  ASSERT_TRUE(reply.ok()) << reply.error;
  // CURLAUTH_ANY makes curl send the first CONNECT without credentials, so the header checked
  // below is in the second request, at index 1.
  ASSERT_EQ(proxy.requests().size(), 2u);  // a 407 first, then with the credentials
  std::string head = proxy.requests()[1];
  // CONNECT names the server's host and port, not the proxy's.
  EXPECT_EQ(head.rfind("CONNECT 127.0.0.1:" + std::to_string(tls.Port()), 0), 0u) << head;
  EXPECT_NE(head.find("Proxy-Authorization: Basic cHU6cHA="), std::string::npos) << head;
}

// nginx's connection serial number from an /echo reply ("conn=N").
std::string ConnectionOf(const HttpReply& reply) {
  std::size_t at = reply.body.find(";conn=");
  return at == std::string::npos ? "none" : reply.body.substr(at + 6);
}

TEST(HttpConnectionPool, ExchangesOneAfterAnotherShareAConnectionAndNothingElse) {
  TNginxServer tls(Locations("http://127.0.0.1:1"), true);
  ASSERT_TRUE(tls.Ok()) << tls.Error();
  auto pool = std::make_shared<HttpConnectionPool>();
  HttpRequest request;
  request.url = tls.BaseUrl() + "/echo";
  request.caFile = tls.CaFile();
  request.cookie = "ssi=ABC";
  HttpReply first = HttpExchange(pool).perform(request);
  ASSERT_TRUE(first.ok()) << first.error;
  EXPECT_NE(first.body.find("cookie=ssi=ABC;"), std::string::npos) << first.body;
  // An authentication round sends the request twice on purpose.
  HttpRequest auth = request;
  auth.url = tls.BaseUrl() + "/auth";
  auth.user = "user";
  auth.password = "p%ss";
  HttpReply in = HttpExchange(pool).perform(auth);
  EXPECT_EQ(in.body, "in") << in.error;

  // The next exchanges (other objects, as each worker has its own) go over the same
  // connection, and carry nothing of an earlier request's cookie and credentials.
  request.cookie.clear();
  HttpReply second = HttpExchange(pool).perform(request);
  ASSERT_TRUE(second.ok()) << second.error;
  EXPECT_EQ(ConnectionOf(second), ConnectionOf(first));
  EXPECT_NE(second.body.find("cookie=;auth=;"), std::string::npos) << second.body;

  // A request that does not trust the test CA is never answered over the connection that was
  // verified with it.
  request.caFile.clear();
  EXPECT_EQ(HttpExchange(pool).perform(request).curlCode, CURLE_PEER_FAILED_VERIFICATION);
  // An exchange without the pool opens its own.
  request.caFile = tls.CaFile();
  HttpReply own = HttpExchange().perform(request);
  ASSERT_TRUE(own.ok()) << own.error;
  EXPECT_NE(ConnectionOf(own), ConnectionOf(first));
}

TEST(HttpConnectionPool, AnAbortedExchangeLeavesThePoolUsable) {
  TNginxServer nginx(Locations("http://127.0.0.1:1"));
  ASSERT_TRUE(nginx.Ok()) << nginx.Error();
  testing_web::SilentPeer silent;
  auto pool = std::make_shared<HttpConnectionPool>();
  HttpRequest request;
  request.url = nginx.BaseUrl() + "/echo";
  HttpReply kept = HttpExchange(pool).perform(request);
  ASSERT_TRUE(kept.ok()) << kept.error;

  request.url = silent.url("/x");
  request.timeout = 60s;
  HttpExchange exchange(pool);
  auto running = std::async(std::launch::async, [&] { return exchange.perform(request); });
  exchange.abort();  // before or during the exchange
  ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(running.get().aborted);
  EXPECT_TRUE(exchange.perform(request).aborted);

  request.url = nginx.BaseUrl() + "/echo";
  HttpReply after = HttpExchange(pool).perform(request);
  ASSERT_TRUE(after.ok()) << after.error;
  EXPECT_EQ(ConnectionOf(after), ConnectionOf(kept));
}

}  // namespace
}  // namespace platform::net
