// The test workstation speaks the TWS API as real clients expect: an independent client from npm
// (@stoqey/ib, installed into the build folder on first use) connects, requests market data and
// receives the scripted ticks. Skipped only when node or npm is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/loop/epoll_event_loop.h"
#include "testing/tws/tws_test_server.h"

namespace testing_tws {
namespace {

std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  *status = pclose(p);
  return out;
}

TEST(TwsTestServer, AnIndependentClientFromNpmGetsItsTicks) {
  int status = 0;
  if (Shell("command -v node && command -v npm", &status), status != 0)
    GTEST_SKIP() << "node or npm is not installed: the npm TWS client cannot be run";
  const std::string npm = std::string(QAVIX_BINARY_DIR) + "/testing/tws/npm";
  if (!std::filesystem::exists(npm + "/node_modules/@stoqey/ib/package.json")) {
    const std::string log = Shell("npm install --prefix '" + npm +
                                    "' --no-audit --no-fund @stoqey/ib 2>&1", &status);
    ASSERT_EQ(status, 0) << "npm install @stoqey/ib failed:\n" << log;
  }

  std::promise<std::uint16_t> port;
  platform::EventLoop* loop = nullptr;
  std::vector<TRequest> requests;
  std::thread serverThread([&] {
    platform::EpollEventLoop own;
    TTestTwsServer server(own);
    server.SetScript({{1, 1.2345, 100}, {2, 1.2347, 200}, {4, 1.2346, 50}});
    loop = &own;
    port.set_value(server.Listen() == 0 ? server.Port() : 0);
    own.run();
    requests = server.Requests();
  });
  const std::uint16_t p = port.get_future().get();
  const std::string out =
      Shell("NODE_PATH='" + npm + "/node_modules' timeout 30 node '" + QAVIX_SOURCE_DIR +
              "/testing/tws/npm_client.js' " + std::to_string(p) + " 2>&1",
          &status);
  loop->quit();
  serverThread.join();
  ASSERT_NE(p, 0);
  EXPECT_EQ(status, 0) << out;
  // The client reports every price and, after it, the size it carried (more than once, the
  // size tick of the workstation too); the order of the prices is the server's.
  std::vector<std::string> lines, prices;
  for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(out.substr(at, end - at));
    if (lines.back().rfind("tickPrice", 0) == 0) prices.push_back(lines.back());
  }
  auto has = [&](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  EXPECT_EQ(lines.at(0), "server 176");
  EXPECT_EQ(lines.at(1), "nextValidId 1");
  EXPECT_EQ(prices, (std::vector<std::string>{"tickPrice 1 1 1.2345", "tickPrice 1 2 1.2347",
                                              "tickPrice 1 4 1.2346"}));
  EXPECT_TRUE(has("tickSize 1 0 100") && has("tickSize 1 3 200")) << out;
  for (const auto& l : lines) EXPECT_EQ(l.rfind("error", 0), std::string::npos) << l;
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].clientId, 11);
  EXPECT_EQ(requests[0].tickerId, 1);
  EXPECT_EQ(requests[0].contract.Symbol, "EUR");
  EXPECT_EQ(requests[0].contract.SecType, "CASH");
  EXPECT_EQ(requests[0].contract.Currency, "USD");
  EXPECT_EQ(requests[0].contract.Exchange, "IDEALPRO");
  EXPECT_EQ(requests[0].contract.LocalSymbol, "EUR.USD");
}

}  // namespace
}  // namespace testing_tws
