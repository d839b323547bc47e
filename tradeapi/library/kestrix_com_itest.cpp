// A script's view of the library through qavix-com: the result-code texts in both languages, the
// message window opened and hidden from a console host (offscreen), and a session with the test
// trading server read through the collections, with a candle history.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/testing/support/child_process.h"
#include "platform/testing/support/temp_dir.h"
#include "tradecore/testing/tradeserver/trade_scenario.h"
#include "tradecore/testing/tradeserver/trade_server.h"

namespace {

TEST(KestrixCom, ErrorTextsAndTheMessageWindowFromAScript) {
  testing_support::TempDir dir("kestrixcom");
  ::setenv("QAVIX_COM_REGISTRY", (dir / "components.ini").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (const char* library : {DRAVEL_LIBRARY, KESTRIX_LIBRARY}) {
    testing_support::ChildProcess reg({QAVIX_REGSVR, library});
    ASSERT_EQ(reg.wait(), 0);
  }
  testing_support::ChildProcess com(
      {QAVIX_COM, "--inproc", "--wait", "300", "Kestrix.KX_API", "ShowMessageWindow", "i:0", "b:true",
       "--", "GetErrorMessage", "i:12", "--", "SetErrorMessageLanguage", "s:deu", "--",
       "GetErrorMessage", "i:12", "--", "SetErrorMessageLanguage", "s:xx", "--", "GetErrorMessage",
       "i:5", "--", "HideMessageWindow"});
  EXPECT_EQ(com.wait(std::chrono::seconds(20)), 0);
  EXPECT_EQ(com.output(),
            "ShowMessageWindow = 0\n"
            "GetErrorMessage = \"Wrong user name or password (WRONG_PASSWORD)\"\n"
            "SetErrorMessageLanguage = 0\n"
            "GetErrorMessage = \"Falscher Benutzername oder falsches Kennwort (WRONG_PASSWORD)\"\n"
            "SetErrorMessageLanguage = 5\n"
            "GetErrorMessage = \"Unable to load dictionary (DICTIONARY_ERROR)\"\n"
            "HideMessageWindow = 0\n");
}

TEST(KestrixCom, AScriptReadsAccountsPositionsOrdersAndACandleHistory) {
  testing_support::TempDir dir("kestrixscript");
  testing_support::TTradeServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  testing_support::TTradeScenario scenario;
  std::string error;
  ASSERT_TRUE(testing_support::ParseScenario(
      "data <all idseq=\"0\" idbrc=\"-1\" sysdate=\"2026-01-05 10:15:00\"><pairs><pair instrument_id=\"1\" "
      "sort_order=\"1\" ccy1=\"EUR\" ccy2=\"USD\" point_size=\"0.0001\" buy_rate=\"1.2002\" sell_rate=\"1.2\" "
      "last_buy_rate=\"0\" last_sell_rate=\"0\" lot_size=\"100000\" ccy_contract=\"EUR\" left_intr=\"0\" "
      "right_intr=\"0\" datetime=\"1767607200000\" high_buy_rate=\"1.2002\" high_sell_rate=\"1.2\" "
      "low_buy_rate=\"1.2002\" low_sell_rate=\"1.2\" /></pairs><accounts><account acct_id=\"1\" acct_n=\"N1\" "
      "balance=\"10000\" owner_name=\"Owner\" trader_name=\"Trader\" used_mrgn=\"0\" base_currency=\"USD\" />"
      "</accounts><trades><trade trade_id=\"T1\" trade_n=\"T1\" acct_id=\"1\" ccy1=\"EUR\" ccy2=\"USD\" "
      "amount=\"100000\" sb=\"B\" open_rate=\"1.2\" open_time=\"1767607200000\" comm=\"0\" interest=\"0\" />"
      "</trades><orders><order order_id=\"O1\" order_n=\"O1\" acct_id=\"1\" ccy1=\"EUR\" ccy2=\"USD\" sb=\"S\" "
      "rate=\"1.25\" time=\"1767607200000\" amount=\"100000\" cond_type=\"EL\" trade_id=\"\" duration=\"0\" "
      "if_executed_order_id=\"\" oco_order_id=\"\" /></orders><settings><setting name=\"LIMIT_RATE_FROM_MARKET\" "
      "type=\"1\" system_id=\"\" value=\"5\" /><setting name=\"STOP_RATE_FROM_MARKET\" type=\"1\" system_id=\"\" "
      "value=\"10\" /><setting name=\"ACCOUNT_HEDGING\" type=\"1\" system_id=\"N1\" value=\"1\" /></settings><users><user user_id=\"1\" /></users></all>\n"
      "history 0 1 <c openbid=\"1.1\" highbid=\"1.2\" lowbid=\"1.0\" closebid=\"1.15\" openask=\"1.1002\" "
      "highask=\"1.2002\" lowask=\"1.0002\" closeask=\"1.1502\" vol=\"4\" starttime=\"2026-01-05 10:01:00\" "
      "endtime=\"2026-01-05 10:02:00\" />\n"
      "history 0 1 <c openbid=\"1.2\" highbid=\"1.3\" lowbid=\"1.1\" closebid=\"1.25\" openask=\"1.2002\" "
      "highask=\"1.3002\" lowask=\"1.1002\" closeask=\"1.2502\" vol=\"5\" starttime=\"2026-01-05 10:00:00\" "
      "endtime=\"2026-01-05 10:01:00\" />\n",
      &scenario, &error))
      << error;
  testing_support::TScenarioPlayer player(server.Trading(), scenario);
  testing_support::WriteFile(dir / "servers.api.ini",
                             "[SRV1]\nAddress=127.0.0.1\nPort=" + std::to_string(server.Port()) +
                                 "\nAlias=Test\nInterfaceEntryPoint=/interface\nVersionEntryPoint=/version\n");
  ::setenv("QAVIX_COM_REGISTRY", (dir / "components.ini").c_str(), 1);
  ::setenv("DRAVEL_LIBRARY_DIR", dir.path().c_str(), 1);
  ::setenv("DRAVEL_REGISTRY_SUFFIX", ("kxscript" + std::to_string(::getpid())).c_str(), 1);
  for (const char* library : {DRAVEL_LIBRARY, KESTRIX_LIBRARY}) {
    testing_support::ChildProcess reg({QAVIX_REGSVR, library});
    ASSERT_EQ(reg.wait(), 0);
  }
  testing_support::ChildProcess com(
      {QAVIX_COM, "--inproc", "--no-events", "Kestrix.KX_API", "Login", "s:trader", "s:secret", "i:0", "--",
       "GetAccountCount", "--", "GetAccountByIndex", "i:0", "--", ".ID", "--", ".Balance", "--",
       "GetOpenPositionByIndex", "i:0", "--", ".ID", "--", ".OpenRate", "--", ".Account", "--", ".ID", "--",
       "GetOrderByIndex", "i:0", "--", ".OrderType", "--", ".Rate", "--",
       "Settings", "--", ".LimitRateFromMarket", "--", ".StopRateFromMarket", "--", ".HedgingEnabled", "i:0", "--",
       "GetHistory", "i:0", "i:1", "b:false", "i:2", "--", "GetMessageByIndex", "i:0", "--", ".Details", "i:0", "--",
       "Logout"});
  EXPECT_EQ(com.wait(std::chrono::seconds(30)), 0) << com.output();
  const std::string& out = com.output();
  for (const char* line : {"Login = 0\n", "GetAccountCount = 1\n", ".ID = \"N1\"\n", ".Balance = 10000\n",
                           ".ID = \"T1\"\n", ".OpenRate = 1.2\n", ".OrderType = \"EL\"\n", ".Rate = 1.25\n",
                           ".LimitRateFromMarket = 5\n", ".StopRateFromMarket = 10\n", ".HedgingEnabled = true\n",
                           ".Details = \"Sent Get interface command.\"\n", "Logout = 0\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
  // The candles of the server, oldest first.
  const std::size_t first = out.find("starttime=\"2026-01-05 10:00:00.0\" endtime=\"2026-01-05 10:01:00.0\" open=\"1.2\"");
  const std::size_t second = out.find("starttime=\"2026-01-05 10:01:00.0\"");
  EXPECT_TRUE(first != std::string::npos && second != std::string::npos && first < second) << out;
  ::unsetenv("DRAVEL_LIBRARY_DIR");
  ::unsetenv("DRAVEL_REGISTRY_SUFFIX");
}

}  // namespace
