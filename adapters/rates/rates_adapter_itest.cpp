// The GC feed end to end: the login through a real nginx (the login service), the rate stream from
// the test rates server, the adapter, the feed item and db.db59; login errors, https, lost and
// silent streams.
#include <gtest/gtest.h>

#include <map>

#include "adapters/rates/rates_adapter.h"
#include "platform/locale/date_time.h"
#include "testing/feedhost/test_feed_host.h"
#include "platform/testing/nginx/nginx_server.h"
#include "testing/rates/rates_test_server.h"

namespace qavix {
namespace {

// Takes the GC feed through its whole path: an HTTP login at an nginx configured here, the rate
// stream from a test server, then ticks, bars and stored rows. The fixture starts both servers,
// writes ini files that point at them and creates the feed item; client and rates server run on
// the host's event loop, so results appear only while a test pumps it. The rates server must exist
// before the settings are written, because they contain its port.
std::string LoginService(const char* path, const char* token) {
  // The XML declaration ends in "?>, so the first "\">" of the reply is the one that closes the
  // string tag, just where the token is expected to begin.
  const std::string reply = "'<?xml version=\"1.0\" encoding=\"utf-8\"?>\\n<string xmlns=\"http://t/\">";
  // An nginx "if" tests one condition, so each match appends a letter to $ok and only "upbah"
  // means that all five held. The $arg_ values are compared as sent, which pins the
  // percent-encoding too: "&" must arrive as %26 and "=" as %3D. A refusal also has status 200 and
  // differs only in its text.
  return std::string("location = ") + path +
         " {\n"
         "  set $ok \"\";\n"
         "  if ($arg_UserID = \"jo%20hn\") { set $ok \"${ok}u\"; }\n"
         "  if ($arg_PWD = \"s%C3%A9%26%3Dx\") { set $ok \"${ok}p\"; }\n"
         "  if ($arg_Brand = \"B%2F1\") { set $ok \"${ok}b\"; }\n"
         "  if ($http_user_agent = \"Mozilla/3.0 (compatible; Indy Library)\") { set $ok \"${ok}a\"; }\n"
         "  if ($http_accept = \"text/html, */*\") { set $ok \"${ok}h\"; }\n"
         "  if ($ok = \"upbah\") { return 200 " + reply + token + "</string>'; }\n"
         "  return 200 " + reply + "Authentication problem: unknown user or password</string>';\n"
         "}\n";
}

// The two paths hand out different tokens, so the login line at the rates server tells which base
// address was used.
const std::string kLoginService =
    LoginService("/live/GetRatesServerAuth", "LIVE-TOKEN-1") +
    LoginService("/demo/GetRatesServerAuth", "DEMO-TOKEN-2");

struct RatesFeed : ::testing::Test {
  testing_support::TTestFeedHost host{"rates", {"EURUSD", "GBPUSD"}};
  std::unique_ptr<testing_support::TNginxServer> nginx;
  std::unique_ptr<testing_rates::TTestRatesServer> server;
  TRatesAdapter adapter{host.Registry()};
  TFeedItem* gc = nullptr;
  std::string base;  // of the login service

  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so no test meets the null nginx and
    // server pointers.
    if (!testing_support::TNginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    nginx = std::make_unique<testing_support::TNginxServer>(kLoginService);
    ASSERT_TRUE(nginx->Ok()) << nginx->Error();
    base = nginx->BaseUrl();
    Serve("LIVE-TOKEN-1");
    host.Registry().RegisterAdapter(3, &adapter);
    host.now = platform::EncodeDateTime(2026, 12, 14, 9, 0, 5);
  }
  void Serve(const std::string& token) {
    // A new server starts with no logins counted. Configure has to run after it so that the feed
    // gets this server's port.
    server = std::make_unique<testing_rates::TTestRatesServer>(host.EpollLoop(), token);
    ASSERT_EQ(server->Listen(), 0);
  }
  // `login`: [LOGIN] keys in place of the defaults; `defaults`: more [DEFAULT] lines.
  void Configure(std::map<std::string, std::string> login = {}, const std::string& defaults = "") {
    std::map<std::string, std::string> keys = {
        {"U", "jo hn"}, {"P", "s\xC3\xA9&=x"}, {"S", "0"}, {"PT", std::to_string(server->Port())}};
    for (auto& [k, v] : login) keys[k] = v;
    std::string loginLines;
    for (auto& [k, v] : keys) loginLines += k + "=" + v + "\n";
    // The two [CCYP] lines give the pair once as code=symbol and once as symbol=code, to cover
    // both directions. SILENCE=1 and PAUSE=1 keep the reconnect test to seconds.
    host.WriteFeed("GC",
                   "[DEFAULT]\nCT=3\nSYMB=A\nSYMBDELIMITER=\nBRAND=B/1\nLIVEAPI=" + base +
                       "/live\nDEMOAPI=" + base + "/demo\n" + defaults +
                       "[CCYP]\nA=EUR/USD\nGBP/USD=B\n[SERVER]\n0=127.0.0.1\n1=127.0.0.1\n"
                       "2=127.0.0.1\n3=127.0.0.1\n4=127.0.0.1\n[LOGIN]\n" + loginLines +
                       "[RECONNECT]\nPAUSE=1\nSILENCE=1\n",
                   "[EURUSD]\nA=EUR/USD\nTABLE=EURUSD\nPRIORITY=1\nMAXIDLE=60\n"
                   "[GBPUSD]\nA=GBP/USD\nTABLE=GBPUSD\nPRIORITY=1\nMAXIDLE=60\n");
    gc = &host.Registry().CreateFeedItem("GC", false);
    gc->LoadSettings();
    gc->SetupSymbols();
  }
  void ConnectAndStart() {
    Configure();
    gc->Connect();
    // Connect returns before the login is done, and the two ends of the stream notice the
    // connection in separate loop steps, so both are waited for.
    ASSERT_TRUE(Wait([&] { return gc->Connected && server->Open() == 1; })) << Errors();
    gc->StartAdvise();
    ASSERT_TRUE(gc->Advising);
  }
  std::string Errors() { return ::testing::PrintToString(host.errors); }
  TBidAskQuote& State(int i) { return *gc->Symbols[i]->State; }
  bool Wait(const std::function<bool()>& done) { return host.PumpUntil(done); }
};

TEST_F(RatesFeed, RateLinesFromTheStreamEndAsBarsInTheDatabase) {
  server->SetScript({"RA\\1.2000\\1.1990\\x\r\nRZ\\9\\9\r\n",  // Z: not configured
                     "XA\\5\\5\r\nRB\\1.30",                   // a line that is not a rate line
                     "00\\1.2990\\0\r\n",                      // ... and one split in two
                     "\r\nRA\\1.2010\\1.2000\\0\r\n"});
  ConnectAndStart();
  // 1.201 is in the last scripted line; once it shows, the lines before it have been handled as
  // well.
  ASSERT_TRUE(Wait([&] { return State(0).AskPrice == 1.201 && State(1).AskPrice == 1.3; }));
  EXPECT_EQ(State(1).BidPrice, 1.299);
  EXPECT_EQ(server->LoginLines(), std::vector<std::string>{"LIVE-TOKEN-1\\COMPACT\n\r"});
  // Ask first: the bar opens at the first ask (the bid side is still empty), then mids.
  const TQuote& bar = host.Registry().Table("EURUSD")->Bar;
  EXPECT_DOUBLE_EQ(bar.Open, 1.2);
  // The ticks of the minute run ask 1.2, bid 1.199, ask 1.201, bid 1.2. The mids after the first
  // are 1.1995 (the low), 1.2 and 1.2005 (the high and the close).
  EXPECT_DOUBLE_EQ(bar.Low, (1.2 + 1.199) / 2);
  EXPECT_DOUBLE_EQ(bar.High, (1.201 + 1.2) / 2);
  // AskTime holds the time of day alone, so 9:00:05 is expected on 1899-12-30 and not on the date
  // of the host clock.
  EXPECT_DOUBLE_EQ(State(0).AskTime, platform::EncodeDateTime(1899, 12, 30, 9, 0, 5));
  EXPECT_EQ(State(0).AskVolume + State(0).BidVolume, 0);

  host.now = platform::EncodeDateTime(2026, 12, 14, 9, 1, 10);
  server->Send("RA\\1.2100\\1.2090\\0\r\n");
  // The bid tick comes second, so seeing 1.209 means that both ticks of the line are in and the
  // 9:00 bar has been closed. Its key counts minutes from 1970: 20801 days * 1440 + 540 =
  // 29953980.
  ASSERT_TRUE(Wait([&] { return State(0).BidPrice == 1.209; }));
  // 2026-12-14 09:00
  EXPECT_EQ(host.BarRows("EURUSD"), std::vector<std::string>{"29953980 1.2 1.2005 1.1995 1.2005"});
}

TEST_F(RatesFeed, LoginSettingsChooseTheServiceOrGiveClearErrors) {
  struct Case {
    std::map<std::string, std::string> login;
    std::string token;  // what the rates server expects
    std::string error;  // empty: none
  };
  // Server 4 has a [SERVER] host but no login service, hence error 104. Ports must lie in 1 to
  // 65535, and the message repeats the text as configured.
  const Case cases[] = {
      {{{"S", "1"}}, "LIVE-TOKEN-1", ""},
      {{{"S", "2"}}, "DEMO-TOKEN-2", ""},
      {{{"S", "3"}}, "DEMO-TOKEN-2", ""},
      {{{"S", "4"}}, "", "FrmDF_GC 104 4"},
      {{{"S", "-1"}}, "", "FrmDF_GC 104 -1"},
      {{{"P", "wrong"}}, "", "FrmDF_GC 102 Authentication problem: unknown user or password"},
      {{{"PT", "0"}}, "", "FrmDF_GC 101 0"},
      {{{"PT", "abc"}}, "", "FrmDF_GC 101 abc"},
      {{{"PT", "70000"}}, "", "FrmDF_GC 101 70000"},
  };
  for (const Case& c : cases) {
    host.errors.clear();
    Serve(c.token.empty() ? "LIVE-TOKEN-1" : c.token);
    Configure(c.login);
    gc->Connect();
    if (c.error.empty()) {
      ASSERT_TRUE(Wait([&] { return gc->Connected && server->Logins() == 1; })) << Errors();
      EXPECT_EQ(server->LoginLines(), std::vector<std::string>{c.token + "\\COMPACT\n\r"});
      gc->Disconnect();
    } else {
      ASSERT_TRUE(Wait([&] { return !host.errors.empty(); })) << c.error;
      EXPECT_EQ(host.errors, std::vector<std::string>{c.error});
      EXPECT_FALSE(gc->Connected);
      // A wrong setting or a refused login would fail the same way again, so no retry is
      // scheduled, and the rates server never sees a login line.
      EXPECT_FALSE(adapter.Reconnecting());
      EXPECT_EQ(server->Logins(), 0);
    }
  }
}

TEST_F(RatesFeed, AMissingLoginServiceIsReported) {
  // Changed before Configure, which copies the address into the settings. No location matches the
  // longer path, so nginx answers 404.
  base += "/nothing";
  Configure();
  gc->Connect();
  ASSERT_TRUE(Wait([&] { return !host.errors.empty(); }));
  EXPECT_EQ(host.errors, std::vector<std::string>{"FrmDF_GC 107 HTTP status 404"});
  EXPECT_FALSE(gc->Connected);
}

TEST_F(RatesFeed, HttpsLoginIsVerified) {
  testing_support::TNginxServer tls(kLoginService, true);
  ASSERT_TRUE(tls.Ok()) << tls.Error();
  struct Case {
    std::string caFile;
    bool ok;
  };
  // The same server is used both times; only CAFILE differs, so success and failure depend on
  // certificate verification alone.
  for (const Case& c : {Case{tls.CaFile(), true}, Case{"", false}}) {
    host.errors.clear();
    Serve("LIVE-TOKEN-1");
    base = tls.BaseUrl();
    Configure({}, "CAFILE=" + c.caFile + "\n");
    gc->Connect();
    if (c.ok) {
      ASSERT_TRUE(Wait([&] { return gc->Connected; })) << Errors();
      gc->Disconnect();
    } else {  // the test CA is not one the system trusts
      ASSERT_TRUE(Wait([&] { return !host.errors.empty(); }));
      EXPECT_EQ(host.errors.at(0).rfind("FrmDF_GC 107 ", 0), 0u) << host.errors.at(0);
    }
  }
}

TEST_F(RatesFeed, DroppedAndSilentStreamsAreReconnectedAfterANewLogin) {
  ConnectAndStart();
  struct Case {
    std::string how;
    std::string line;
    double ask;
  };
  for (const Case& c : {Case{"drop", "RA\\1.4\\1.3\\0\r\n", 1.4}, Case{"stall", "RA\\1.5\\1.4\\0\r\n", 1.5}}) {
    // Taken before the loss, so the check below proves exactly one new login per reconnect.
    const int logins = server->Logins();
    if (c.how == "drop") {
      server->DropConnections();
    } else {
      // The connection stays open here and merely goes quiet, so only the SILENCE timeout of one
      // second can notice it.
      server->SetStalled(true);
    }
    ASSERT_TRUE(Wait([&] { return !gc->Connected; })) << c.how;
    // A lost stream does not end the advise: the feed stays started, and rates tick again after
    // the reconnect without another StartAdvise.
    EXPECT_TRUE(gc->Advising);
    EXPECT_TRUE(adapter.Reconnecting());
    server->SetStalled(false);
    // Set while the retry is still pausing, so that the new stream finds it. Each case has its own
    // ask, which a quote left from before cannot match.
    server->SetScript({c.line});
    ASSERT_TRUE(Wait([&] { return gc->Connected && State(0).AskPrice == c.ask; })) << c.how;
    EXPECT_EQ(server->Logins(), logins + 1);
  }
  // Both losses announce a pause of 1 s: the connection held in between, so the second loss does
  // not continue with a doubled pause.
  EXPECT_EQ(host.statuses, (std::vector<std::string>{"FrmDF_GC 105 1", "FrmDF_GC 106 ",
                                                     "FrmDF_GC 105 1", "FrmDF_GC 106 "}));
  EXPECT_TRUE(host.errors.empty()) << Errors();

  gc->Disconnect();  // the user's disconnect: nothing comes back
  EXPECT_FALSE(adapter.Reconnecting());
  ASSERT_TRUE(Wait([&] { return server->Open() == 0; }));
  // Checked again once the server has seen the stream close, because that close must not be taken
  // for a loss.
  EXPECT_FALSE(adapter.Reconnecting());
  EXPECT_FALSE(gc->Connected);
}

}  // namespace
}  // namespace qavix
