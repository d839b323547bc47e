// The session of the four-currency scenario loaded through libdravel.so by another process
// (dravel-session-report, which makes every object by ProgID through the component registry):
// the figures of its positions and accounts before and after a rate change of EUR/USD, as worked
// out by hand.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "platform/testing/support/child_process.h"
#include "platform/testing/support/temp_dir.h"
#include "tradecore/testing/tradeserver/trade_scenario.h"
#include "tradecore/testing/tradeserver/trade_server.h"

namespace dravel {
namespace {

// Hand-computed (lot size 100000; a buy closes at the bid, a sell at the ask; JPY -> USD at
// 1 / 120.00, USD -> GBP at 1 / 1.6000, JPY -> GBP through the default currency USD):
// 1001 buy 1 lot EUR/USD at 1.2000, bid 1.2050: 50 points, 500 USD; bid 1.2080: 80, 800.
// 1002 sell 2 lots USD/JPY at 120.60, ask 120.00: 120 points, 120000 JPY = 1000 USD.
// 1003 buy 1 lot USD/JPY at 118.00, bid 119.98: 198 points, 198000 JPY = 1031.25 GBP.
// 1004 sell 0.5 lot EUR/USD at 1.2100, ask 1.2052: 24 points, 240 USD = 150 GBP, net after
//      commission 7.5 and interest -2.5: 140; ask 1.2082: 9 points, 90 USD = 56.25, net 46.25.
// Equity = balance + net results - commissions - interest; usable = equity - used margin.
// 10000 + 500 + 1000 = 11500 (usable 10500), then 11800 (10800).
// B-102: 5000 + 1031.25 + 140 + 7.5 + 2.5 = 6181.25 (usable 5881.25), then 6087.50 (5787.50).
// Margin-call rates: long N lots at sell - usable / N / 100000 / ratio, short at
// buy + usable / N / 100000 / ratio:
// A-101 EUR/USD 1.2050 - 0.105 = 1.1000 (then 1.2080 - 0.108); USD/JPY 120 + 10500 * 120 /
// 200000 = 126.30 (then 126.48); B-102 EUR/USD 1.2052 + 5881.25 / 0.5 / 100000 * 1.6 = 1.3934
// (then 1.2082 + 0.1852); USD/JPY 119.98 - 5881.25 * 192 / 100000 = 108.69 (then 108.87).
constexpr const char* kExpected =
    "loaded\n"
    "position 1001 A-101 EUR/USD B pl 50.0 gross 500.00 net 500.00 USD\n"
    "position 1002 A-101 USD/JPY S pl 120.0 gross 1000.00 net 1000.00 USD\n"
    "position 1003 B-102 USD/JPY B pl 198.0 gross 1031.25 net 1031.25 GBP\n"
    "position 1004 B-102 EUR/USD S pl 24.0 gross 150.00 net 140.00 GBP\n"
    "account A-101 USD equity 11500.00 usable 10500.00 mc EUR/USD 1.1000 mc USD/JPY 126.30\n"
    "account B-102 GBP equity 6181.25 usable 5881.25 mc EUR/USD 1.3934 mc USD/JPY 108.69\n"
    "rates EUR/USD=1.2082/1.2080\n"
    "position 1001 A-101 EUR/USD B pl 80.0 gross 800.00 net 800.00 USD\n"
    "position 1002 A-101 USD/JPY S pl 120.0 gross 1000.00 net 1000.00 USD\n"
    "position 1003 B-102 USD/JPY B pl 198.0 gross 1031.25 net 1031.25 GBP\n"
    "position 1004 B-102 EUR/USD S pl 9.0 gross 56.25 net 46.25 GBP\n"
    "account A-101 USD equity 11800.00 usable 10800.00 mc EUR/USD 1.1000 mc USD/JPY 126.48\n"
    "account B-102 GBP equity 6087.50 usable 5787.50 mc EUR/USD 1.3934 mc USD/JPY 108.87\n";

TEST(SessionReport, FiguresOfTheScenarioBeforeAndAfterARateChange) {
  testing_support::TempDir dir("sessionreport");
  ::setenv("QAVIX_COM_REGISTRY", (dir.path() / "components.ini").c_str(), 1);
  ASSERT_EQ(std::system((std::string(QAVIX_REGSVR) + " " + DRAVEL_LIBRARY + " >/dev/null").c_str()),
            0);
  testing_support::TTradeScenario scenario;
  std::string error;
  ASSERT_TRUE(testing_support::LoadScenario(SCENARIO_FILE, &scenario, &error)) << error;
  testing_support::TTradeServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  testing_support::TScenarioPlayer player(server.Trading(), scenario);
  testing_support::ChildProcess report({SESSION_REPORT, server.BaseUrl(), "EUR/USD=1.2082/1.2080"});
  ASSERT_TRUE(report.running());
  EXPECT_EQ(report.wait(std::chrono::seconds(30)), 0);
  report.waitForOutput("", std::chrono::milliseconds(0));
  EXPECT_EQ(report.output(), kExpected);
  // It logged on, read the data and logged off, with the session of its logon.
  EXPECT_EQ(server.Requests("/logon").size(), 1u);
  EXPECT_EQ(server.Requests("/getData").size(), 1u);
  EXPECT_EQ(server.Requests("/logoff").size(), 1u);
  ::unsetenv("QAVIX_COM_REGISTRY");
}

}  // namespace
}  // namespace dravel
