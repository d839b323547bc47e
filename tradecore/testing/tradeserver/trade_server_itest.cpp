// The test trading server seen by a real HTTP client (libcurl): default end points, scripting,
// faults, TLS with the test CA, the proxy tunnel and the request log.
#include <curl/curl.h>
#include <unzip.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tradecore/testing/tradeserver/trade_scenario.h"
#include "tradecore/testing/tradeserver/trade_server.h"

namespace testing_support {
namespace {
using namespace std::chrono_literals;

// Keeps the two kinds of failure apart. An HTTP refusal such as 401 still leaves `code` at
// CURLE_OK, because curl is not told to fail on error statuses, so tests read `status` for
// refusals and `code` for timeouts, TLS failures and dropped connections.
struct TResult {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string headers;
};

// The libcurl write callback, used for both body and headers. One reply can arrive in several
// calls, so it appends. The data has no terminating zero, and returning anything but the full byte
// count makes curl abort the transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One request on its own connection, as the trading client makes them.
TResult Fetch(const std::string& url, const std::string& cookie = "", const std::string& caFile = "",
              const std::string& post = "", long timeoutMs = 10000,
              const std::string& userPassword = "") {
  TResult r;
  // A fresh handle for each call leaves no connection to reuse and no cookies from earlier
  // requests. The connection count asserted below depends on this.
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r.headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  // Keeps proxy settings in the environment from diverting the loopback requests.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  if (!cookie.empty()) curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.c_str());
  // Without a file curl falls back on its default CAs, which is how the HTTPS test provokes a
  // verification failure.
  if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  // Setting the fields also turns the request into a POST, so an empty `post` means GET. Curl
  // keeps only the pointer; the string must live until the transfer is over.
  if (!post.empty()) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post.c_str());
  // With Basic as the only allowed method curl sends the credentials at once, without first
  // waiting for a 401, so the server logs one request and not two.
  if (!userPassword.empty()) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(curl, CURLOPT_USERPWD, userPassword.c_str());
  }
  r.code = curl_easy_perform(curl);
  // Stays 0 when no response arrived, for example after a timeout or a hang-up.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_cleanup(curl);
  return r;
}

// The session attribute of a logon reply.
std::string SessionOf(const std::string& reply, const std::string& attribute) {
  // A plain text search, not XML parsing: the first match wins and a missing attribute gives an
  // empty string, which callers assert against before using the session.
  std::size_t at = reply.find(attribute + "=\"");
  if (at == std::string::npos) return "";
  // Skips the name, the equals sign and the opening quote: for `session` that is 7 + 2 = 9
  // characters.
  at += attribute.size() + 2;
  return reply.substr(at, reply.find('"', at) - at);
}

// The member abs.xx of a ZIP archive in memory, read with minizip from a temporary file.
std::string Unzip(const std::string& zip) {
  // The process id keeps test processes running at the same time from overwriting each other's
  // archive.
  std::string path = "/tmp/qavix_tradeserver_zip_" + std::to_string(::getpid());
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(zip.data(), 1, zip.size(), f);
  std::fclose(f);
  std::string content;
  unzFile z = unzOpen(path.c_str());
  // The 1 asks for a case-sensitive name match. The checks run in order, so nothing is read unless
  // the archive opened and holds the member; otherwise the result is empty and the caller's
  // comparison fails.
  if (z && unzLocateFile(z, "abs.xx", 1) == UNZ_OK && unzOpenCurrentFile(z) == UNZ_OK) {
    char chunk[4096];
    // Zero marks the end of the member and a negative value an error; both end the loop. The
    // 200000 byte document below needs at least 49 reads of 4096 bytes.
    int n;
    while ((n = unzReadCurrentFile(z, chunk, sizeof chunk)) > 0) content.append(chunk, n);
    unzCloseCurrentFile(z);
  }
  if (z) unzClose(z);
  std::remove(path.c_str());
  return content;
}

// Walks one trader through the whole session life. The steps build on each other: later requests
// use the `ssi` and `bmssi` values taken from earlier replies, and the final log checks count
// every request made on the way.
TEST(TradeServerTest, SessionsTravelAsCookiesThroughLogonMailboxAndLogoff) {
  TTradeServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  std::string base = server.BaseUrl();

  TResult bad = Fetch(base + "/logon?login=trader&password=wrong");
  EXPECT_NE(bad.body.find("<error code=\"-1\""), std::string::npos) << bad.body;
  TResult logon = Fetch(base + "/logon?login=trader&password=secret");
  std::string ssi = SessionOf(logon.body, "session");
  ASSERT_FALSE(ssi.empty()) << logon.body;
  EXPECT_EQ(server.Trading().LogonSessions().count(ssi), 1u);

  EXPECT_EQ(Fetch(base + "/getData?ssi=" + ssi).status, 401) << "a session in the query is not one";
  TResult data = Fetch(base + "/getData", "ssi=" + ssi);
  EXPECT_EQ(data.status, 200);
  EXPECT_NE(data.body.find("<all "), std::string::npos);

  EXPECT_EQ(Fetch(base + "/activateMailbox").status, 401);
  TResult mailbox = Fetch(base + "/activateMailbox", "", "", "", 10000, "trader:secret");
  std::string bmssi = SessionOf(mailbox.body, "bmssi");
  ASSERT_FALSE(bmssi.empty()) << mailbox.body;

  // Ordinary and broadcast messages are numbered separately: the settings get 1 and 2, the news
  // gets broadcast number 0. Asking with lid=1 and lidbrc=-1 therefore skips the first setting and
  // returns the other two in the order they were pushed.
  server.Trading().PushMessage("<setting act=\"U\" name=\"A\" value=\"1\" />");
  server.Trading().PushMessage("<news id=\"1\" />", true);
  server.Trading().PushMessage("<setting act=\"U\" name=\"A\" value=\"2\" />");
  TResult messages = Fetch(base + "/getMessages?lid=1&lidbrc=-1", "bmssi=" + bmssi);
  EXPECT_EQ(messages.body,
            "<?xml version=\"1.0\" ?>\r\n<messages last=\"2\" last_brcast=\"0\"><news id=\"1\" />"
            "<setting act=\"U\" name=\"A\" value=\"2\" /></messages>");

  EXPECT_EQ(Fetch(base + "/deactivateMailbox", "bmssi=" + bmssi).body, "<ok />");
  EXPECT_EQ(Fetch(base + "/logoff", "ssi=" + ssi).body, "<ok />");
  EXPECT_EQ(Fetch(base + "/logoff", "ssi=" + ssi).status, 401) << "the session has ended";
  EXPECT_TRUE(server.Trading().LogonSessions().empty());

  std::vector<TTradeRequest> log = server.Requests("/logon");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].ParamNames(), (std::vector<std::string>{"login", "password"}));
  // Index 1 is the request with the cookie; index 0 is the refused one that carried the session in
  // its query.
  EXPECT_EQ(server.Requests("/getData")[1].Cookie("ssi"), ssi);
  // Two logons, two getData, two activateMailbox, one getMessages, one deactivateMailbox and two
  // logoffs; refused requests count too.
  EXPECT_EQ(server.Requests().size(), 10u);
}

TEST(TradeServerTest, ScriptedRepliesAndFaultsComeFirstThenTheDefault) {
  TTradeServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  std::string url = server.BaseUrl() + "/version?user=trader";
  // Replies are used up in the order queued, one per request, so the fetches below must keep this
  // same order.
  server.Script("/version", TTradeReply::Status(503, "3"));
  server.Script("/version", TTradeReply::Status(503));
  server.Script("/version", TTradeReply::Status(403), 2);
  server.Script("/version", TTradeReply::Xml("<version><broken"));
  TTradeReply slow = TTradeReply::Xml("<late />");
  slow.delayMs = 2000;
  server.Script("/version", slow);
  TTradeReply gone;
  gone.hangUp = true;
  server.Script("/version", gone);

  TResult r = Fetch(url);
  EXPECT_EQ(r.status, 503);
  EXPECT_NE(r.headers.find("Retry-After: 3\r\n"), std::string::npos) << r.headers;
  r = Fetch(url);
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.headers.find("Retry-After"), std::string::npos);
  EXPECT_EQ(Fetch(url).status, 403);
  EXPECT_EQ(Fetch(url).status, 403);
  EXPECT_EQ(Fetch(url).body, "<version><broken");
  // The client gives up after 300 ms while the reply is held for 2000 ms. The request has still
  // consumed its scripted reply, so the next one gets the hang-up.
  EXPECT_EQ(Fetch(url, "", "", "", 300).code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(Fetch(url).code, CURLE_GOT_NOTHING);
  r = Fetch(url);
  EXPECT_NE(r.body.find("<version MINVER="), std::string::npos) << "the script is used up";
  EXPECT_NE(r.body.find("<Logon value=\"/logon\" />"), std::string::npos);
  EXPECT_EQ(Fetch(server.BaseUrl() + "/nowhere").status, 404);
  // Seven scripted replies, one default answer and one 404, each on its own connection.
  EXPECT_EQ(server.ConnectionCount(), 9);

  // Curl does not follow redirects unless told to, so the 302 and its Location header stay visible
  // to the test.
  server.Handle("/version", [](const TTradeRequest& req) {
    return TTradeReply::Redirect(302, "/interface?user=" + req.Param("user"));
  });
  r = Fetch(url);
  EXPECT_EQ(r.status, 302);
  EXPECT_NE(r.headers.find("Location: /interface?user=trader"), std::string::npos);
}

TEST(TradeServerTest, ZippedRepliesCarryTheDocumentAsMemberAbsXx) {
  TTradeServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  std::string base = server.BaseUrl();
  std::string ssi = SessionOf(Fetch(base + "/logon?login=trader&password=secret").body, "session");
  server.Trading().SetCandleDocument("<candles><c o=\"1.2\" /></candles>");
  TResult r = Fetch(base + "/getOpenCandles?instrs=1&ver=2&zip=Z", "ssi=" + ssi);
  // ZIP archives begin with these two letters; checking them first separates an unzipped reply
  // from a damaged archive.
  ASSERT_EQ(r.body.substr(0, 2), "PK");
  EXPECT_EQ(Unzip(r.body), "<candles><c o=\"1.2\" /></candles>");

  TTradeReply big = TTradeReply::Xml(std::string(200000, 'x'));
  // The flag alone makes the reply an archive; this request has no `zip` parameter.
  big.zip = true;
  server.Script("/anything", big);
  EXPECT_EQ(Unzip(Fetch(base + "/anything").body), std::string(200000, 'x'));
}

TEST(TradeServerTest, HttpsWithTheTestCaAndAPostBody) {
  TTradeServer server({.tls = true});
  ASSERT_TRUE(server.Ok()) << server.Error();
  ASSERT_EQ(server.BaseUrl().substr(0, 8), "https://");
  EXPECT_EQ(Fetch(server.BaseUrl() + "/version").code, CURLE_PEER_FAILED_VERIFICATION)
      << "without the test CA the certificate is not trusted";
  TResult r = Fetch(server.BaseUrl() + "/interface?user=trader", "", server.CaFile());
  ASSERT_EQ(r.code, CURLE_OK);
  EXPECT_NE(r.body.find("<url>" + server.BaseUrl() + "</url><secure type=\"ssl\" />"),
            std::string::npos)
      << r.body;

  std::string ssi = SessionOf(
      Fetch(server.BaseUrl() + "/logon?login=trader&password=secret", "", server.CaFile()).body,
      "session");
  server.Script("/customizeFeed", TTradeReply::Xml("<customizeFeed />"));
  r = Fetch(server.BaseUrl() + "/customizeFeed", "ssi=" + ssi, server.CaFile(), "<feed />");
  EXPECT_EQ(r.body, "<customizeFeed />");
  // `at` throws on an empty log, so a request that never arrived fails the test instead of reading
  // out of bounds.
  TTradeRequest post = server.Requests("/customizeFeed").at(0);
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.body, "<feed />");
  EXPECT_TRUE(post.tls);
}

TEST(TradeServerTest, ProxyTunnelsToTheTradingServerWithItsOwnLogin) {
  TTradeServer trading({.tls = true});
  TTradeServer proxy({.proxy = true, .proxyUser = "pu", .proxyPassword = "pp"});
  ASSERT_TRUE(trading.Ok() && proxy.Ok());
  // Fetch cannot serve here because it switches proxies off for every host.
  auto viaProxy = [&](const std::string& proxyLogin) {
    TResult r;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, (trading.BaseUrl() + "/version").c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.BaseUrl().c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, proxyLogin.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, trading.CaFile().c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
    r.code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return r;
  };
  // The proxy refuses the CONNECT, so nothing reaches the trading server; that is why its log
  // holds a single /version at the end.
  EXPECT_NE(viaProxy("pu:wrong").code, CURLE_OK);
  TResult r = viaProxy("pu:pp");
  ASSERT_EQ(r.code, CURLE_OK);
  EXPECT_NE(r.body.find("<version "), std::string::npos);
  // The refused CONNECT is logged as well, so the accepted one is at index 1.
  ASSERT_EQ(proxy.Requests().size(), 2u);
  EXPECT_EQ(proxy.Requests()[1].method, "CONNECT");
  EXPECT_EQ(proxy.Requests()[1].target, trading.Host());
  EXPECT_EQ(trading.Requests("/version").size(), 1u);
}

}  // namespace
}  // namespace testing_support

namespace testing_support {
namespace {

TEST(TradeScenarioTest, ParsesEntriesAndRefusesMalformedLines) {
  TTradeScenario s;
  std::string error;
  // The input also covers a comment, a blank line, a CRLF ending and leading spaces, none of which
  // may show up in the parsed result.
  ASSERT_TRUE(ParseScenario("# a session\n"
                            "data <all idseq=\"0\" />\r\n"
                            "\n"
                            "0 <pair act=\"U\" />\n"
                            "  250 broadcast <announcement><from>x</from></announcement>\n",
                            &s, &error))
      << error;
  EXPECT_EQ(s.dataDocument, "<all idseq=\"0\" />");
  ASSERT_EQ(s.messages.size(), 2u);
  EXPECT_EQ(s.messages[1].atMs, 250);
  EXPECT_TRUE(s.messages[1].broadcast);
  EXPECT_EQ(s.messages[1].xml, "<announcement><from>x</from></announcement>");
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"x <pair />", "line 1: no release time in ms"},
      {"10 <pair />\n5 <pair />", "line 2: the time goes back"},
      {"10 <pair>", "line 1: the message is not one XML element"},
      {"10 <a /><b />", "line 1: the message is not one XML element"},
      {"data nothing", "line 1: the data is not one XML element"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ParseScenario(c.text, &s, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(TradeScenarioTest, DataRecordsBuildTheGetDataReply) {
  TTradeScenario s;
  std::string error;
  ASSERT_TRUE(ParseScenario("data trades <trade trade_id=\"1\" />\n"
                            "data pairs <pair instrument_id=\"1\" />\n"
                            "data pairs <pair instrument_id=\"2\" />\n"
                            "0 <offer />\n",
                            &s, &error))
      << error;
  // The sections come in a fixed order, whatever the order of the input: trades were given first
  // but follow pairs. Records keep their order within a section, sections without records are
  // still written, and a default user is filled in.
  EXPECT_EQ(s.dataDocument,
            "<all idseq=\"0\" idbrc=\"-1\" sysdate=\"2026-01-05 10:15:00\"><pairs>"
            "<pair instrument_id=\"1\" /><pair instrument_id=\"2\" /></pairs><accounts></accounts>"
            "<trades><trade trade_id=\"1\" /></trades><orders></orders><settings></settings>"
            "<users><user user_id=\"1\" /></users></all>");
  EXPECT_EQ(s.messages.size(), 1u);
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"data prices <pair />", "line 1: unknown data section prices"},
      {"data pairs <trade />", "line 1: a record of pairs is one <pair ... /> element"},
      {"data pairs", "line 1: the data is not one XML element"},
      {"data pairs <pair />\ndata <all />", "line 2: both a data document and data records"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ParseScenario(c.text, &s, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(TradeScenarioTest, ThePlayerReleasesTheMessagesIntoTheMailboxInOrder) {
  TTradeServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  TTradeScenario s;
  std::string error;
  ASSERT_TRUE(ParseScenario("data <all idseq=\"0\" />\n0 <a />\n20 broadcast <b />\n40 <c />", &s,
                            &error));
  // Declared after the server and so destroyed before it, while the trading state it was given
  // still exists.
  TScenarioPlayer player(server.Trading(), s);
  // The last message is due at 40 ms; ten seconds is only the upper limit for a slow machine.
  ASSERT_TRUE(player.WaitDone(std::chrono::seconds(10)));
  std::string base = server.BaseUrl();
  std::string ssi = SessionOf(Fetch(base + "/logon?login=trader&password=secret").body, "session");
  EXPECT_EQ(Fetch(base + "/getData", "ssi=" + ssi).body, "<?xml version=\"1.0\" ?>\r\n<all idseq=\"0\" />");
  // The messages were released before this session logged on, yet reading from lid=0 and lidbrc=-1
  // returns them all, with the broadcast in its place between the other two.
  EXPECT_EQ(Fetch(base + "/getMessages?lid=0&lidbrc=-1", "ssi=" + ssi).body,
            "<?xml version=\"1.0\" ?>\r\n<messages last=\"2\" last_brcast=\"0\"><a /><b /><c />"
            "</messages>");
}

}  // namespace
}  // namespace testing_support
