// The KX feed end to end: the test trading server plays a session (instruments in its trading
// state, rates in its mailbox), Kestrix's KX_API logs on and raises the instrument changes, the
// feed turns them into ticks, and the bars are read back from db.db59 with the sqlite3 shell.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "adapters/kestrix/kestrix_feed.h"
#include "platform/com/activation.h"
#include "platform/locale/date_time.h"
#include "testing/feedhost/test_feed_host.h"
#include "tradecore/testing/tradeserver/trade_scenario.h"
#include "tradecore/testing/tradeserver/trade_server.h"
#include "tradeapi/activity/activity_log.h"
#include "tradeapi/api/kx_api.h"
#include "tradecore/core/core.h"
#include "tradecore/receiver/data_receiver_container.h"
#include "tradecore/receiver/registries.h"
#include "tradecore/receiver/session_state.h"
#include "tradecore/receiver/string_container.h"
#include "tradecore/settings/settings_container.h"

namespace qavix {
namespace {

// Runs one statement and returns what the shell prints. Both arguments stand in single quotes, so
// neither may contain one; table names use double quotes. Error output is joined in, so a failing
// statement shows up in the compared text.
std::string Shell(const std::string& file, const std::string& sql) {
  std::string out;
  FILE* p = ::popen(("sqlite3 -batch '" + file + "' '" + sql + "' 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

// Builds one instrument record of the trading state. High and low are set to the current rates,
// the sort order to the identifier and the contract currency to the first currency; ms is the time
// of the rates in milliseconds since 1970.
std::string Pair(const std::string& id, const std::string& c1, const std::string& c2, const std::string& buy,
                 const std::string& sell, long long ms) {
  return "<pair instrument_id=\"" + id + "\" sort_order=\"" + id + "\" ccy1=\"" + c1 + "\" ccy2=\"" + c2 +
         "\" point_size=\"0.0001\" buy_rate=\"" + buy + "\" sell_rate=\"" + sell +
         "\" last_buy_rate=\"0\" last_sell_rate=\"0\" lot_size=\"100000\" ccy_contract=\"" + c1 +
         "\" left_intr=\"0.5\" right_intr=\"0.25\" datetime=\"" + std::to_string(ms) + "\" high_buy_rate=\"" + buy +
         "\" high_sell_rate=\"" + sell + "\" low_buy_rate=\"" + buy + "\" low_sell_rate=\"" + sell + "\" />";
}

// The test server, a feed host with its own home folder and the feed under test. adapter is
// declared last and so destroyed first, while the host it refers to still exists.
struct KxEndToEnd : ::testing::Test {
  // The library's parts are created by class identifier, so their factories are registered in this
  // process once, before a test makes the API object.
  static void SetUpTestSuite() {
    using platform::com::makeClassFactory;
    platform::com::registerClassObject(dravel::CLSID_DataReceiverContainer,
                                       makeClassFactory<dravel::TDataReceiverContainer>());
    platform::com::registerClassObject(dravel::CLSID_StringContainer, makeClassFactory<dravel::TStringContainer>());
    platform::com::registerClassObject(dravel::CLSID_Core, makeClassFactory<dravel::TCore>());
    platform::com::registerClassObject(dravel::CLSID_SettingsContainer,
                                       makeClassFactory<dravel::TSettingsContainer>());
  }
  // The environment and the server list must be in place before the API object is created. The
  // process number in the suffix keeps runs side by side apart, and the two resets clear what
  // these process-wide objects may hold from an earlier test.
  void SetUp() override {
    ASSERT_TRUE(server.Ok()) << server.Error();
    ::setenv("DRAVEL_LIBRARY_DIR", host.Home().c_str(), 1);
    ::setenv("DRAVEL_REGISTRY_SUFFIX", ("kxe2e" + std::to_string(::getpid())).c_str(), 1);
    dravel::TRegistries::Instance().Reset();
    dravel::TSessionState::Instance().Reset();
    // The list has one server, at position 0, which is the S=0 of the feed's settings below. Its
    // port is the one the test server reports.
    testing_support::WriteFile(host.Home() + "/servers.api.ini",
                               "[SRV1]\nAddress=127.0.0.1\nPort=" + std::to_string(server.Port()) +
                                   "\nAlias=Test\nInterfaceEntryPoint=/interface\nVersionEntryPoint=/version\n");
  }
  void TearDown() override {
    // The feed goes first, and with it the library object it holds, while the environment is still
    // set.
    adapter.reset();
    ::unsetenv("DRAVEL_LIBRARY_DIR");
    ::unsetenv("DRAVEL_REGISTRY_SUFFIX");
    dravel::TRegistries::Instance().Reset();
  }
  testing_support::TTradeServer server;
  testing_support::TTestFeedHost host{"kxe2e", {"EURUSD", "USDJPY"}};
  std::unique_ptr<TFrmDF_KX> adapter;
};

using platform::com::Variant;

// Calls a member by its number. With hr the caller judges the result itself, as the checks of
// refused calls do; without it anything but S_OK fails the test.
Variant Call(platform::com::IDispatch* o, platform::com::DispId id, std::vector<Variant> args = {},
             platform::com::HRESULT* hr = nullptr) {
  Variant r;
  const auto result = o->Invoke(id, platform::com::InvokeKind::kMethod, platform::com::Args(args.data(), args.size()), &r);
  if (hr) *hr = result;
  else EXPECT_EQ(result, platform::com::S_OK) << id;
  return r;
}
// Gives null when the value holds no object, which is how a search without a match is tested
// below.
platform::com::ComPtr<platform::com::IDispatch> Obj(const Variant& v) {
  platform::com::ComPtr<platform::com::IDispatch> o;
  v.toObject(&o);
  return o;
}
// Compares values in their text form, whatever type the member returns: a balance of 10000 is
// expected as "10000".
std::string Str(const Variant& v) {
  platform::com::ComString s;
  v.toString(&s);
  return s.str();
}

// The accounts, positions and orders of the session through the API object's collections.
void CheckCollections(platform::com::IDispatch* api) {
  EXPECT_EQ(Str(Call(api, 7)), "1");  // GetAccountCount
  // The account is the one in the scenario's data record: number N1, balance 10000, base currency
  // USD.
  auto account = Obj(Call(api, 6, {Variant(std::int32_t(0))}));
  ASSERT_TRUE(account);
  EXPECT_EQ(Str(Call(account.get(), 2)), "N1");
  EXPECT_EQ(Str(Call(account.get(), 45)), "10000");
  EXPECT_EQ(Str(Call(account.get(), 54)), "USD");
  EXPECT_TRUE(Obj(Call(api, 5, {Variant("N1")})));
  EXPECT_FALSE(Obj(Call(api, 5, {Variant("n1")}))) << "identifiers compare exactly";
  platform::com::HRESULT hr;
  // With one account only index 0 exists, so 1 is the first index outside the list. hr is passed
  // because the failure is expected here.
  Call(api, 6, {Variant(std::int32_t(1))}, &hr);
  EXPECT_TRUE(platform::com::failed(hr)) << "an index outside the list fails";

  EXPECT_EQ(Str(Call(api, 11)), "1");  // GetOpenPositionCount
  auto position = Obj(Call(api, 12, {Variant(std::int32_t(0))}));
  ASSERT_TRUE(position);
  EXPECT_EQ(Str(Call(position.get(), 3)), "T1");
  EXPECT_EQ(Str(Call(position.get(), 53)), "1.2");
  // A position leads to its account and its instrument as objects, so both are followed and
  // checked against the same scenario records.
  auto owner = Obj(Call(position.get(), 48));
  ASSERT_TRUE(owner);
  EXPECT_EQ(Str(Call(owner.get(), 2)), "N1");
  auto instrument = Obj(Call(position.get(), 50));
  ASSERT_TRUE(instrument);
  EXPECT_EQ(Str(Call(instrument.get(), 34)), "EUR");
  // Actions are the API object's Send... members: a close away from the market is refused there.
  EXPECT_EQ(Str(Call(position.get(), 2, {Variant(1.0), Variant(1.0), Variant(std::int32_t(0)), Variant(false)})), "15")
      << "INVALID_CLOSE_RATE";

  EXPECT_EQ(Str(Call(api, 14)), "1");  // GetOrderCount
  auto order = Obj(Call(api, 16, {Variant("O1")}));
  ASSERT_TRUE(order);
  EXPECT_EQ(Str(Call(order.get(), 42)), "EL");
  EXPECT_EQ(Str(Call(order.get(), 46)), "1.25");
  EXPECT_EQ(Str(Call(order.get(), 5)), "0");
  EXPECT_FALSE(Obj(Call(order.get(), 38))) << "no stop attached";
  // Starts at 0, which does not meet the limit below, so a result that does not convert to a
  // number fails the check.
  std::int32_t sent = 0;
  Call(order.get(), 1).toInt32(&sent);  // Remove
  EXPECT_LE(sent, -100) << "sent: the number of its command";
}

TEST_F(KxEndToEnd, RatesOfTheTradingServerBecomeBarsInTheDatabase) {
  // The bars are read back with the sqlite3 shell; on a machine without it the test is skipped and
  // not failed.
  if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "sqlite3 shell not installed";
  // The rates are dated with the present time, in milliseconds since 1970, so the ticks made from
  // them belong to the current minute.
  const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
  // Three minutes of history before now, out of order: the table gets them back.
  std::string history;
  const TDateTime local = platform::LocalNow();
  // The volume of each candle is its distance from now in minutes, so 3, 2, 1 later proves the
  // order from oldest to newest although the text gives 2, 3, 1.
  for (int back : {2, 3, 1}) {
    // A TDateTime counts days, and a day has 1440 minutes: back / 1440.0 is that many minutes.
    const TDateTime start = local - back / 1440.0;
    // The seconds are written as 00, so each candle starts on a full minute.
    const std::string s = platform::FormatDateTime("yyyy-mm-dd hh:nn:00", start, platform::TLocaleSettings{});
    const std::string e = platform::FormatDateTime("yyyy-mm-dd hh:nn:00", start + 1 / 1440.0, platform::TLocaleSettings{});
    history += "history 0 1 <c openbid=\"1.1\" highbid=\"1.2\" lowbid=\"1.0\" closebid=\"1.15\" "
               "openask=\"1.1002\" highask=\"1.2002\" lowask=\"1.0002\" closeask=\"1.1502\" vol=\"" +
               std::to_string(back) + "\" starttime=\"" + s + "\" endtime=\"" + e + "\" />\n";
  }
  testing_support::TTradeScenario scenario;
  std::string error;
  // The session opens with EUR/USD at 1.2002 and 1.2, then one update moves it to 1.2053 and
  // 1.2051; USD/JPY moves from 110.52 and 110.5 to 110.62 and 110.6. The differing values let the
  // test tell an update from the opening state.
  ASSERT_TRUE(testing_support::ParseScenario(
      "data <all idseq=\"0\" idbrc=\"-1\" sysdate=\"2026-01-05 10:15:00\"><pairs>" +
          Pair("1", "EUR", "USD", "1.2002", "1.2", now) + Pair("2", "USD", "JPY", "110.52", "110.5", now) +
          "</pairs><accounts><account acct_id=\"1\" acct_n=\"N1\" balance=\"10000\" owner_name=\"Owner\" "
          "trader_name=\"Trader\" used_mrgn=\"0\" base_currency=\"USD\" /></accounts>"
          "<trades><trade trade_id=\"T1\" trade_n=\"T1\" acct_id=\"1\" ccy1=\"EUR\" ccy2=\"USD\" amount=\"100000\" "
          "sb=\"B\" open_rate=\"1.2\" open_time=\"1767607200000\" comm=\"0\" interest=\"0\" /></trades>"
          "<orders><order order_id=\"O1\" order_n=\"O1\" acct_id=\"1\" ccy1=\"EUR\" ccy2=\"USD\" sb=\"S\" "
          "rate=\"1.25\" time=\"1767607200000\" amount=\"100000\" cond_type=\"EL\" trade_id=\"\" duration=\"0\" "
          "if_executed_order_id=\"\" oco_order_id=\"\" /></orders><settings>"
          "<setting name=\"DEFAULT_CURRENCY\" type=\"0\" system_id=\"\" value=\"USD\" /></settings>"
          "<users><user user_id=\"1\" /></users></all>\n"
          "0 <pair act=\"U\" instrument_id=\"1\" datetime=\"" + std::to_string(now) +
          "\" buy_rate=\"1.2053\" sell_rate=\"1.2051\" />\n"
          "0 <pair act=\"U\" instrument_id=\"2\" datetime=\"" + std::to_string(now) +
          "\" buy_rate=\"110.62\" sell_rate=\"110.6\" />\n" + history,
      &scenario, &error))
      << error;
  testing_support::TScenarioPlayer player(server.Trading(), scenario);
  // The whole scenario has to be played before the feed logs on, so the history is there when
  // Connect back-fills.
  ASSERT_TRUE(player.WaitDone(std::chrono::seconds(10)));

  // CT=5 is kConnectionType and leads to the adapter registered below. BACKFILL=10 asks for ten
  // minutes, enough for the three candles of history.
  host.WriteFeed("KX", "[DEFAULT]\nCT=5\nSYMB=A\nBACKFILL=10\n[LOGIN]\nU=trader\nP=secret\nS=0\n",
                 "[EURUSD]\nA=1\nTABLE=EURUSD\nPRIORITY=1\nMAXIDLE=600\n"
                 "[USDJPY]\nA=2\nTABLE=USDJPY\nPRIORITY=1\nMAXIDLE=600\n");
  platform::com::ComPtr<platform::com::IDispatch> made;
  // Replaces the default creation, so the test gets the very object the feed uses. A failure to
  // create it reaches Attach as an HRESULT and would show up in host.errors.
  adapter = std::make_unique<TFrmDF_KX>(host.Registry(), [&made](platform::com::ComPtr<platform::com::IDispatch>* out) {
    std::string why;
    auto api = kestrix::TKX_API::Create(&why);
    if (!api) return platform::com::fail(platform::com::E_FAIL, "test", why);
    *out = platform::com::ComPtr<platform::com::IDispatch>(static_cast<platform::com::IDispatch*>(api.get()));
    // A second reference, kept for the direct calls further down.
    made = *out;
    return platform::com::S_OK;
  });
  // The adapter has to be known under its type before the feed item connects through it.
  host.Registry().RegisterAdapter(TFrmDF_KX::kConnectionType, adapter.get());
  TFeedItem& kx = host.Registry().CreateFeedItem("KX", false);
  kx.SetupSymbols();
  kx.Connect();
  ASSERT_TRUE(kx.Connected) << ::testing::PrintToString(host.errors);
  kx.StartAdvise();
  ASSERT_TRUE(kx.Advising);
  // The mailbox is polled every few seconds; its rates reach both tables.
  ASSERT_TRUE(host.PumpUntil([&] {
    return kx.Symbols[0]->State->BidPrice == 1.2051 && kx.Symbols[1]->State->AskPrice == 110.62;
  }, 30));
  // The ask goes out before the bid within one event, so once the bid of 1.2051 has arrived, the
  // ask of the same update is there too.
  EXPECT_EQ(kx.Symbols[0]->State->AskPrice, 1.2053);
  // Starting the feed subscribed its instruments with the customize-feed command.
  ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(5)));
  // The last request is looked at, and it must name both instruments: Subscribe marks every symbol
  // and then commits them together.
  const auto feeds = server.Requests("/customizeFeed");
  ASSERT_FALSE(feeds.empty());
  EXPECT_NE(feeds.back().body.find("instrumentId=\"1\""), std::string::npos) << feeds.back().body;
  EXPECT_NE(feeds.back().body.find("instrumentId=\"2\""), std::string::npos) << feeds.back().body;
  EXPECT_EQ(host.statuses, (std::vector<std::string>{"FrmDF_KX 107 EURUSD 3"})) << "the gap was filled";

  // A client's candle history: the three minutes of the server and the live one, oldest first.
  const platform::com::Variant args[] = {platform::com::Variant(std::int32_t(0)), platform::com::Variant(std::int32_t(1)),
                                         platform::com::Variant(true), platform::com::Variant(std::int32_t(4))};
  platform::com::Variant text;
  // Four candles of the ask side are asked for: three from the history and the current one. Here
  // the instrument is given by its index 0, while the feed passes the identifier as text.
  ASSERT_EQ(made->Invoke(54, platform::com::InvokeKind::kMethod, args, &text), platform::com::S_OK);
  const std::string candles = text.get<platform::com::ComString>()->str();
  EXPECT_EQ(candles.rfind("<Candles instrument=\"0\" interval=\"1\">\r\n <Candle starttime=", 0), 0u) << candles;
  // The oldest candle, with volume 3, must carry the ask prices, such as 1.1002 and not the bid's
  // 1.1.
  const std::size_t three = candles.find("open=\"1.1002\" min=\"1.0002\" max=\"1.2002\" last=\"1.1502\" vol=\"3\"/>\r\n");
  // npos is the largest value, so the rising order three < two < one, with one itself found,
  // proves that all were found.
  const std::size_t two = candles.find("vol=\"2\"/>\r\n <Candle"), one = candles.find("vol=\"1\"/>\r\n <Candle");
  EXPECT_TRUE(three != std::string::npos && three < two && two < one && one != std::string::npos) << candles;
  EXPECT_NE(candles.find("last=\"1.2053\""), std::string::npos) << "the live candle: " << candles;
  CheckCollections(made.get());
  // The session's activity log lies below the library folder, by server and user.
  EXPECT_EQ(kestrix::TActivityLog::Instance().FileName().rfind(host.Home() + "/Logs.API/127.0.0.1/trader/activity", 0), 0u)
      << kestrix::TActivityLog::Instance().FileName();
  // Given up before the disconnect, since the library object logs out with its last reference and
  // that has to be the feed's.
  made = nullptr;
  kx.Disconnect();  // stores the current bars

  const std::string db = host.Home() + "/db.db59";
  // Three minutes from the history (the mid of bid and ask), then the live one.
  EXPECT_EQ(Shell(db, "SELECT Close, Volumen FROM \"EURUSD\" ORDER BY Minutes;"),
            "1.1501|3\n1.1501|2\n1.1501|1\n1.2052|0\n");  // 1.2052: the mid of 1.2051 and 1.2053
  // One row, from live ticks alone: the mid of 110.6 and 110.62 is 110.61. No history bar was
  // stored for this table.
  EXPECT_EQ(Shell(db, "SELECT Close FROM \"USDJPY\";"), "110.61\n");
}

}  // namespace
}  // namespace qavix
