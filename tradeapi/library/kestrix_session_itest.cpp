// A whole trading session in two processes, as the README shows it: this test runs the test
// trading server with the demo scenario; qavix-com, in a process of its own, registers nothing,
// creates Kestrix.KX_API by ProgID through the registry file, logs on, lists the instruments,
// opens and closes a position, places and removes an entry order with stop and limit, and
// prints every result and event, which the test reads back in order.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>

#include "platform/testing/support/temp_dir.h"
#include "tradecore/testing/tradeserver/trade_command_script.h"
#include "tradecore/testing/tradeserver/trade_scenario.h"
#include "tradecore/testing/tradeserver/trade_server.h"

namespace {

std::vector<std::string> RunCommand(const std::string& command) {
  std::vector<std::string> lines;
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return lines;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, out)) {
    std::string line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  ::pclose(out);
  return lines;
}

// The client's own registry file, Dravel folder and shared registries (the shared document cache
// is keyed by host and user, and other tests talk to other servers on the same host).
std::string Environment(const testing_support::TempDir& dir) {
  static int count = 0;
  return "QAVIX_COM_REGISTRY=" + (dir / "components.ini") +
         " DRAVEL_LIBRARY_DIR=" + dir.path().string() + " DRAVEL_REGISTRY_SUFFIX=-kx" +
         std::to_string(::getpid()) + "x" + std::to_string(++count) + " ";
}

TEST(KestrixSessionTest, DemoSessionThroughQavixCom) {
  testing_support::TempDir dir("kxsession");
  const std::string scenarioFile =
      std::string(QAVIX_SOURCE_DIR) + "/tradecore/testing/tradeserver/scenarios/kestrix_demo.scenario";
  testing_support::TTradeScenario scenario;
  testing_support::TCommandScript script;
  std::string error;
  ASSERT_TRUE(testing_support::LoadScenario(scenarioFile, &scenario, &error)) << error;
  ASSERT_TRUE(testing_support::LoadCommandScript(scenarioFile, &script, &error)) << error;
  testing_support::TTradeServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  testing_support::ApplyCommandScript(server, script);
  testing_support::TScenarioPlayer player(server.Trading(), scenario);
  testing_support::WriteFile(dir / "servers.api.ini",
                             "[SRV1]\nAddress=127.0.0.1\nPort=" + std::to_string(server.Port()) +
                                 "\nAlias=Demo\nInterfaceEntryPoint=/interface\n");

  const std::string env = Environment(dir);
  ASSERT_EQ(std::system((env + QAVIX_REGSVR " " DRAVEL_LIBRARY " >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system((env + QAVIX_REGSVR " " KESTRIX_LIBRARY " >/dev/null").c_str()), 0);
  auto lines = RunCommand(env + QAVIX_COM
                   " Kestrix.KX_API Login trader secret 0 -- GetInstrumentCount"
                   " -- --until OnInstrumentChangeEx 20000"
                   " -- SendCreateOrder 0 EUR/USD true 0 false 0 1 false true"
                   " -- --until OnPositionsChange 20000 -- GetOpenPositionCount"
                   " -- SendClosePosition 0 1 0 0 false"
                   " -- --until OnPositionsChange 20000 -- GetOpenPositionCount"
                   " -- SendCreateOrderWithSL 0 EUR/USD true 0 false 1.21 1 false false 1.215 1.205 0"
                   " -- --until OnOrdersChange 20000 -- GetOrderCount"
                   " -- SendRemoveOrder 0 -- --until OnOrdersChange 20000 -- GetOrderCount"
                   " -- Logout 2>&1");
  // The results and events that matter, in the order they must come.
  const std::vector<std::string> expected = {
      "Login = 0",
      "GetInstrumentCount = 2",
      "event #16 OnInstrumentChangeEx \"1\"",
      "SendCreateOrder = -105",
      "event #3 OnPositionChange \"9601\" 0",
      "GetOpenPositionCount = 1",
      "SendClosePosition = -106",
      "event #3 OnPositionChange \"9601\" 1",
      "GetOpenPositionCount = 0",
      "SendCreateOrderWithSL = -107",
      "event #2 OnOrderChange \"701\"",
      "GetOrderCount = 1",
      "SendRemoveOrder = -108",
      "event #2 OnOrderChange \"701\"",
      "GetOrderCount = 0",
      "Logout = 0",
  };
  std::size_t next = 0;
  std::ostringstream all;
  for (const auto& line : lines) {
    all << line << "\n";
    if (next < expected.size() && line.rfind(expected[next], 0) == 0) ++next;
  }
  EXPECT_EQ(next, expected.size()) << "missing: " << (next < expected.size() ? expected[next] : "")
                                   << "\n" << all.str();
  EXPECT_EQ(all.str().find("secret"), std::string::npos);
  // The order went out with the parameters of a market buy of one lot (100000 EUR).
  auto orders = server.Requests("/createOrder");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].Param("amount"), "100000");
  EXPECT_EQ(orders[0].Param("sb"), "B");
  EXPECT_EQ(orders[0].Param("rate").rfind("1.20", 0), 0u) << "the ask of the moment";
  EXPECT_EQ(orders[0].Param("cond_type"), "I");
  auto entry = server.Requests("/createOrderWithSL");
  ASSERT_EQ(entry.size(), 1u);
  EXPECT_EQ(entry[0].Param("rateS"), "1.205");
  EXPECT_EQ(entry[0].Param("rateL"), "1.215");
  EXPECT_EQ(server.Requests("/closeTrade").at(0).Param("trade"), "601");
  EXPECT_EQ(server.Requests("/deleteOrder").at(0).Param("order"), "701");
}

TEST(KestrixSessionTest, AnotherProcessThroughTheLocalServer) {
  testing_support::TempDir dir("kxlocal");
  testing_support::TTradeServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  testing_support::WriteFile(dir / "servers.api.ini",
                             "[SRV1]\nAddress=127.0.0.1\nPort=" + std::to_string(server.Port()) +
                                 "\nAlias=Demo\nInterfaceEntryPoint=/interface\n");
  const std::string env = Environment(dir);
  ASSERT_EQ(std::system((env + QAVIX_REGSVR " " DRAVEL_LIBRARY " >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system((env + KESTRIX_HOST " --regserver >/dev/null").c_str()), 0);
  // qavix-com asks for the local server: the registry starts kestrix-host, which makes the
  // object and sends its events back over the local transport.
  auto lines = RunCommand(env + QAVIX_COM " --local Kestrix.KX_API Login trader secret 0"
                                " -- --get LoggedIn -- Logout -- --get LoggedIn 2>&1");
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  EXPECT_NE(all.find("Login = 0\n"), std::string::npos) << all;
  EXPECT_NE(all.find("LoggedIn = true\n"), std::string::npos) << all;
  EXPECT_NE(all.find("event #1 OnNewServerMessage"), std::string::npos) << all;
  EXPECT_NE(all.find("Logout = 0\n"), std::string::npos) << all;
  EXPECT_NE(all.find("LoggedIn = false\n"), std::string::npos) << all;
  EXPECT_EQ(server.Requests("/logon").size(), 1u);
}

}  // namespace
