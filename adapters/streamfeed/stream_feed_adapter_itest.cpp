// End to end: the test quote server streams over HTTP, libpavondo.so (registered in the test's
// own registry file) hosts the link, the DF feed of a headless program turns its quote events
// into ticks, and the bar lands in db.db59, read back with the sqlite3 shell.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>

#include "adapters/streamfeed/stream_feed_adapter.h"
#include "app/global.h"
#include "feeds/wiring/tick_path.h"
#include "platform/com/com.h"
#include "platform/loop/epoll_event_loop.h"
#include "streamfeed/testing/quoteserver/quote_server.h"
#include "testing/program/headless_program.h"
#include "platform/testing/support/temp_dir.h"

namespace qavix {
namespace {

using namespace platform::com;
using pavondo::testing::QuoteServer;

std::string Shell(const std::string& db, const std::string& sql) {
  std::string out;
  FILE* p = popen(("sqlite3 -batch '" + db + "' \"" + sql + "\" 2>&1").c_str(), "r");
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  pclose(p);
  return out;
}

TEST(StreamFeedEndToEnd, QuotesFromTheServerBecomeBarsInTheDatabase) {
  testing_support::TempDir home("dfe2e");
  setenv("QAVIX_COM_REGISTRY", (home / "components.ini").c_str(), 1);
  void* library = loadLibrary(PAVONDO_LIBRARY);
  ASSERT_TRUE(library);
  ASSERT_EQ(reinterpret_cast<DllRegisterServerFn>(dlsym(library, "DllRegisterServer"))(), S_OK);

  QuoteServer::Options so;
  so.mode = QuoteServer::Mode::kHttpStream;
  QuoteServer server(so);

  platform::EpollEventLoop loop;
  THeadlessUiServices ui;
  auto global = testing_program::StartHeadless(home.path(), ui, &loop);
  auto db = testing_program::OpenHomeDatabase(home.path(), *global, {"ES"});
  ASSERT_TRUE(db);
  testing_support::WriteFile(home / "feeds/DF/GUI.ini",
                             "[DEFAULT]\nCT=4\nSYMB=A\n[LOGIN]\nU=user\nS=1\nPT=0\n[SERVER]\n1=127.0.0.1:" +
                                 std::to_string(server.port()) + "\n");
  testing_support::WriteFile(home / "feeds/DF/symbols.ini", "[ES]\nA=ESH7\nTABLE=ES\nPRIORITY=1\n");
  TTimerPool timers(loop);
  {
    TTickPath path(*global, *db, timers, nullptr);
    TStreamFeedAdapter adapter(path.Registry());
    path.Registry().RegisterAdapter(TStreamFeedAdapter::kConnectionType, &adapter);
    TFeedItem& feed = path.Registry().CreateFeedItem("DF", false);
    feed.SetupSymbols();
    feed.Connect();
    ASSERT_TRUE(feed.Connected);
    feed.StartAdvise();
    ASSERT_TRUE(server.waitFor([&] { return server.openStreams() == 1; }, platform::Duration(10000)));
    EXPECT_NE(server.requests()[0].find("symbols=ESH7&"), std::string::npos) << server.requests()[0];

    // 10:00 on 14 December 2026 (day code D); ask then bid at 98 16/32 = 98.5.
    server.send("\x01#20261214100000\x03\n"
                "\x01" "2ESH7,1\x02" "4A00,9800,9900,9700,9816,9810,9820,-,9808,-,-,-,1000,2000,3000,D1\x03\n"
                "\x01" "2ESH7,0\x02" "4A009816,10D1\x03\n"
                "\x01" "2ESH7,0\x02" "4A009816,20D1\x03\n");
    const TBidAskQuote& state = *feed.Symbols[0]->State;
    ASSERT_TRUE(loop.pumpUntil([&] { return state.AskPrice == 98.5 && state.BidPrice == 98.5; },
                               platform::Duration(10000)));
    feed.Disconnect();  // stores the current bar
    EXPECT_FALSE(feed.Connected);
  }
  // Minute key of 2026-12-14 10:00: 20801 days after 1970-01-01, times 1440, plus 600.
  EXPECT_EQ(Shell(home / "db.db59", "SELECT Minutes, Open, Close FROM ES;"), "29954040|98.5|98.5\n");
}

}  // namespace
}  // namespace qavix
