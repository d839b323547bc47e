// KX_API's candle history against the test trading server: the server's history loads a list,
// and a subscribed instrument's live rate raises OnCandleUpdated on the creating thread.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>

#include "platform/com/activation.h"
#include "platform/com/event_sink.h"
#include "platform/locale/date_time.h"
#include "platform/loop/epoll_event_loop.h"
#include "platform/testing/support/temp_dir.h"
#include "tradecore/testing/tradeserver/trade_scenario.h"
#include "tradecore/testing/tradeserver/trade_server.h"
#include "tradeapi/api/kx_api.h"
#include "tradecore/core/core.h"
#include "tradecore/receiver/data_receiver_container.h"
#include "tradecore/receiver/registries.h"
#include "tradecore/receiver/session_state.h"
#include "tradecore/receiver/string_container.h"
#include "tradecore/settings/settings_container.h"

namespace kestrix {
namespace {

using platform::com::Variant;

// Dravel's classes, a test trading server named in servers.api.ini, and Dravel's folder.
class KXApiHistory : public ::testing::Test {
 protected:
  // Puts in place what TKX_API::Create and Login need, in order: class factories, a running
  // server, the environment, empty process-wide state, and last the ini file, which can be written
  // only once the server has a port.
  void SetUp() override {
    using platform::com::makeClassFactory;
    // Create fails without Dravel's classes, so the factories are registered before any test body
    // runs.
    platform::com::registerClassObject(dravel::CLSID_DataReceiverContainer, makeClassFactory<dravel::TDataReceiverContainer>());
    platform::com::registerClassObject(dravel::CLSID_StringContainer, makeClassFactory<dravel::TStringContainer>());
    platform::com::registerClassObject(dravel::CLSID_Core, makeClassFactory<dravel::TCore>());
    platform::com::registerClassObject(dravel::CLSID_SettingsContainer, makeClassFactory<dravel::TSettingsContainer>());
    // A fatal failure here ends SetUp, and gtest then skips the test body, so no test goes on with
    // the port of a server that did not start.
    ASSERT_TRUE(server.Ok()) << server.Error();
    ::setenv("DRAVEL_LIBRARY_DIR", dir.path().c_str(), 1);
    // Dravel's document cache is keyed by host and user: each test has its own.
    static int tests = 0;
    ::setenv("DRAVEL_REGISTRY_SUFFIX", ("kxh" + std::to_string(::getpid()) + "x" + std::to_string(++tests)).c_str(), 1);
    // Both objects are reached through Instance() and outlive a test, so what an earlier test in
    // this process left in them is cleared before the new logon.
    dravel::TRegistries::Instance().Reset();
    dravel::TSessionState::Instance().Reset();
    testing_support::WriteFile(dir / "servers.api.ini", "[SRV1]\nAddress=127.0.0.1\nPort=" + std::to_string(server.Port()) +
                                                            "\nAlias=Test\nInterfaceEntryPoint=/interface\nVersionEntryPoint=/version\n");
  }
  // The environment belongs to the process, so the folder and suffix of this test are withdrawn
  // before the next one sets its own.
  void TearDown() override {
    ::unsetenv("DRAVEL_LIBRARY_DIR");
    ::unsetenv("DRAVEL_REGISTRY_SUFFIX");
    dravel::TRegistries::Instance().Reset();
  }
  // Members are destroyed in reverse order, so the server stops before the folder is removed.
  testing_support::TempDir dir{"kxhistory"};
  testing_support::TTradeServer server;
};

// The scenario supplies a logon document, one finished minute candle and one live rate. After the
// logon the candle is loaded through the history call, the interval is switched on at the
// instrument, and the loop is pumped until the rate comes back as an event.
TEST_F(KXApiHistory, ASubscribedIntervalReportsItsCandles) {
  // Milliseconds since the epoch, the unit of the datetime attributes below. The live rate carries
  // this time, so it is later than the end of the history candle.
  const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
  const platform::TLocaleSettings plain{};
  // Dates are doubles counted in days, so 1/1440 is one minute. The literal 00 in the format cuts
  // the seconds: at 10:15:40 the candle runs from 10:12:00 to 10:13:00, and a rate of 10:15:40
  // lies past its end.
  const double start = platform::LocalNow() - 3 / 1440.0;
  const std::string s = platform::FormatDateTime("yyyy-mm-dd hh:nn:00", start, plain);
  const std::string e = platform::FormatDateTime("yyyy-mm-dd hh:nn:00", start + 1 / 1440.0, plain);
  testing_support::TTradeScenario scenario;
  std::string error;
  ASSERT_TRUE(testing_support::ParseScenario(
      "data <all idseq=\"0\" idbrc=\"-1\" sysdate=\"2026-01-05 10:15:00\"><pairs><pair instrument_id=\"1\" "
      "sort_order=\"1\" ccy1=\"EUR\" ccy2=\"USD\" point_size=\"0.0001\" buy_rate=\"1.2002\" sell_rate=\"1.2\" "
      "last_buy_rate=\"0\" last_sell_rate=\"0\" lot_size=\"100000\" ccy_contract=\"EUR\" left_intr=\"0\" "
      "right_intr=\"0\" datetime=\"" + std::to_string(now) + "\" high_buy_rate=\"1.2002\" high_sell_rate=\"1.2\" "
      "low_buy_rate=\"1.2002\" low_sell_rate=\"1.2\" /></pairs><accounts /><trades /><orders /><settings />"
      "<users><user user_id=\"1\" /></users></all>\n"
      "history 0 1 <c openbid=\"1.1\" highbid=\"1.2\" lowbid=\"1.0\" closebid=\"1.15\" openask=\"1.1002\" "
      "highask=\"1.2002\" lowask=\"1.0002\" closeask=\"1.1502\" vol=\"4\" starttime=\"" + s + "\" endtime=\"" + e + "\" />\n"
      "0 <pair act=\"U\" instrument_id=\"1\" datetime=\"" + std::to_string(now) + "\" buy_rate=\"1.2053\" sell_rate=\"1.2051\" />\n",
      &scenario, &error))
      << error;
  // The scenario is played to its end before the API object exists, so the logon document and the
  // history are already on the server when Login asks for them.
  testing_support::TScenarioPlayer player(server.Trading(), scenario);
  ASSERT_TRUE(player.WaitDone(std::chrono::seconds(10)));

  // Create needs a loop on this thread, and events are raised from a timer on it, so none arrives
  // until the loop is pumped. Declared before api, the loop also outlives it.
  platform::EpollEventLoop loop;
  auto api = TKX_API::Create(&error);
  ASSERT_TRUE(api) << error;
  std::vector<std::string> candles;
  auto sink = platform::com::make<platform::com::EventSink>([&](platform::com::DispId id, platform::com::Args args) {
    // The sink receives the other events too; they are dropped so that candles[0] is the first
    // candle event.
    if (id != kOnCandleUpdated) return;
    std::string line;
    // Each argument is followed by a space, which is why the expected text ends with one.
    for (const Variant& v : args) {
      platform::com::ComString text;
      v.toString(&text);
      line += text.str() + " ";
    }
    candles.push_back(line);
  });
  ASSERT_EQ(api->SetMsgRefresh(sink->unknown()), NO_ERROR);
  ASSERT_EQ(api->Login("trader", "secret", 0), NO_ERROR);
  // The server's minute loads the list; the instrument subscribes its one-minute candles.
  EXPECT_NE(api->InstrumentHistory(0, 1, false, 1).find("vol=\"4\""), std::string::npos);
  Variant item;
  const Variant zero[] = {Variant(std::int32_t(0))};
  ASSERT_EQ(api->Invoke(kDispGetInstrumentByIndex, platform::com::InvokeKind::kMethod, zero, &item), platform::com::S_OK);
  platform::com::ComPtr<platform::com::IDispatch> instrument;
  ASSERT_EQ(item.toObject(&instrument), platform::com::S_OK);
  const Variant on[] = {Variant(std::int32_t(1)), Variant(true)};
  // Member 12 takes the interval and the flag; member 13, called next with the same interval,
  // reads the flag back.
  ASSERT_EQ(instrument->Invoke(12, platform::com::InvokeKind::kMethod, on, nullptr), platform::com::S_OK);
  Variant subscribed;
  const Variant one[] = {Variant(std::int32_t(1))};
  instrument->Invoke(13, platform::com::InvokeKind::kMethod, one, &subscribed);
  // get yields a null pointer when the variant holds no bool; that case counts as false and fails
  // the check instead of being dereferenced.
  EXPECT_EQ(subscribed.get<bool>() ? *subscribed.get<bool>() : false, true);
  // The mailbox's rate starts a new candle: a new-candle event on this thread.
  ASSERT_TRUE(loop.pumpUntil([&] { return !candles.empty(); }, std::chrono::seconds(20)));
  // The 0 is the instrument's collection index, not its id, which is 1. Then come the interval in
  // minutes and the new-candle flag.
  EXPECT_EQ(candles[0], "0 1 True ");
  api->Logout();
  api->Finalize();
  // api was declared before candles, so at the end of the scope it would be released after the
  // vector that the sink writes to. Releasing it here keeps that order right.
  api.reset();
}

// One EUR/USD instrument (bid 1.2, ask 1.2002) and nothing else.
constexpr const char* kOneInstrument =
    "data <all idseq=\"0\" idbrc=\"-1\" sysdate=\"2026-01-05 10:15:00\"><pairs><pair instrument_id=\"1\" "
    "sort_order=\"1\" ccy1=\"EUR\" ccy2=\"USD\" point_size=\"0.0001\" buy_rate=\"1.2002\" sell_rate=\"1.2\" "
    "last_buy_rate=\"0\" last_sell_rate=\"0\" lot_size=\"100000\" ccy_contract=\"EUR\" left_intr=\"0\" "
    "right_intr=\"0\" datetime=\"1767607200000\" high_buy_rate=\"1.2002\" high_sell_rate=\"1.2\" "
    "low_buy_rate=\"1.2002\" low_sell_rate=\"1.2\" /></pairs><accounts /><trades /><orders /><settings />"
    "<users><user user_id=\"1\" /></users></all>\n";

// Runs several logons on one API object: a refused one, one that checks both candle forms, and two
// that compare cache limits. The candle document set on the server stays in force until it is
// replaced, so the last two logons start from the same candles.
TEST_F(KXApiHistory, TheLogonSeedsEveryIntervalWithTheServersOpenCandles) {
  testing_support::TTradeScenario scenario;
  std::string error;
  ASSERT_TRUE(testing_support::ParseScenario(kOneInstrument, &scenario, &error)) << error;
  testing_support::TScenarioPlayer player(server.Trading(), scenario);
  ASSERT_TRUE(player.WaitDone(std::chrono::seconds(10)));
  platform::EpollEventLoop loop;
  auto api = TKX_API::Create(&error);
  ASSERT_TRUE(api) << error;

  // The cache limit is the process's, kept across logons; a negative one is refused.
  auto call = [&](platform::com::DispId id, std::vector<Variant> args) {
    // Returns the HRESULT with the result as an integer, since a refused setter shows in the first
    // and a getter's value in the second.
    Variant r;
    const auto hr = api->Invoke(id, platform::com::InvokeKind::kMethod, platform::com::Args(args.data(), args.size()), &r);
    std::int32_t v = -1;
    r.toInt32(&v);
    return std::pair(hr, v);
  };
  // Expects the limit to be untouched in this process, so a test that changes it must put it back
  // to 0.
  EXPECT_EQ(call(kDispGetHistoryCacheLimit, {}), std::pair(platform::com::S_OK, 0));
  EXPECT_EQ(call(kDispSetHistoryCacheLimit, {Variant(std::int32_t(300))}).first, platform::com::S_OK);
  EXPECT_NE(call(kDispSetHistoryCacheLimit, {Variant(std::int32_t(-1))}).first, platform::com::S_OK);
  // The refused -1 left the earlier value in place.
  EXPECT_EQ(call(kDispGetHistoryCacheLimit, {}).second, 300);

  // A candle of an instrument the session does not have ends the logon.
  server.Trading().SetCandleDocument("<Candles><Candle instr=\"5\" inter=\"5\" /></Candles>");
  // instr is a collection index counted from 0. The session has one instrument, so 0 is the sole
  // valid index and 5 matches nothing.
  EXPECT_EQ(api->Login("trader", "secret", 0), GETOPENCANDLES_ERROR);
  EXPECT_FALSE(api->LoggedIn());

  // Five minutes in the new form, one hour in the old one (the ask is the bid plus the spread
  // 0.0002). Neither list asks the server for more when one candle is wanted.
  server.Trading().SetCandleDocument(
      "<Candles sysdate=\"2026-01-05 10:15:00\">"
      "<Candle instr=\"0\" inter=\"5\" openbid=\"1.1\" highbid=\"1.3\" lowbid=\"1.0\" closebid=\"1.2\" "
      "openask=\"1.1002\" highask=\"1.3002\" lowask=\"1.0002\" closeask=\"1.2002\" vol=\"7\" "
      "starttime=\"2026-01-05 10:10:00\" endtime=\"2026-01-05 10:15:00\" />"
      "<Candle instr=\"0\" inter=\"60\" open=\"1.1\" max=\"1.3\" min=\"1.0\" last=\"1.2\" "
      "starttime=\"2026-01-05 10:00:00\" endtime=\"2026-01-05 11:00:00\" /></Candles>");
  ASSERT_EQ(api->Login("trader", "secret", 0), NO_ERROR);
  // With ask false the bid fields are used, so open is 1.1 and not 1.1002. Prices are parsed and
  // written anew, which turns 1.0 into 1.
  EXPECT_EQ(api->InstrumentHistory(0, 5, false, 1),
            "<Candles instrument=\"0\" interval=\"5\">\r\n <Candle starttime=\"2026-01-05 10:10:00.0\" endtime=\"2026-01-05 10:15:00.0\" open=\"1.1\" min=\"1\" "
            "max=\"1.3\" last=\"1.2\" vol=\"7\"/>\r\n</Candles>");
  // The old form has no ask prices: open is 1.1 + 0.0002 = 1.1002, and the other three are shifted
  // likewise. It has no vol either, and 1 is reported.
  EXPECT_EQ(api->InstrumentHistory(0, 60, true, 1),
            "<Candles instrument=\"0\" interval=\"60\">\r\n <Candle starttime=\"2026-01-05 10:00:00.0\" endtime=\"2026-01-05 11:00:00.0\" open=\"1.1002\" "
            "min=\"1.0002\" max=\"1.3002\" last=\"1.2002\" vol=\"1\"/>\r\n</Candles>");
  api->Logout();

  // A rate of 10:20 starts a second five-minute candle: a cache made with the limit 1 keeps only
  // that one, a cache without a limit keeps both.
  for (std::int32_t limit : {1, 0}) {
    SCOPED_TRACE(limit);
    // Set before Login because the caches made at the logon take the limit in force then. The
    // round with 0 comes last and so restores the process's starting value.
    EXPECT_EQ(call(kDispSetHistoryCacheLimit, {Variant(limit)}).first, platform::com::S_OK);
    ASSERT_EQ(api->Login("trader", "secret", 0), NO_ERROR);
    platform::com::ComPtr<platform::com::IDispatch> rates;
    // The rate is handed straight to the handler of Dravel's rates object, without the server. The
    // history is read right after it with no pumping, so the candle must be updated within the
    // call.
    api->Containers().rates->get_Events(&rates);
    ASSERT_TRUE(rates);
    // The fields are the instrument's id, the bid, the ask and the time in milliseconds.
    Variant rate("1/1.2001/1.2004/1767608400000");  // 2026-01-05 10:20:00
    rates->Invoke(dravel::kOnInstrumentUpdate, platform::com::InvokeKind::kMethod, platform::com::Args(&rate, 1),
                  nullptr);
    const std::string text = api->InstrumentHistory(0, 5, false, 0);
    std::size_t candles = 0;
    // The space after Candle keeps the enclosing Candles element out of the count.
    for (std::size_t at = text.find("<Candle "); at != std::string::npos; at = text.find("<Candle ", at + 1)) ++candles;
    EXPECT_EQ(candles, limit == 1 ? 1u : 2u) << text;
    // The new candle opens at the bid, 1.2001, and starts on the five-minute step of the rate's
    // own time. The gap from 10:15 to 10:20 gets no candle, so two is the full count.
    EXPECT_NE(text.find("starttime=\"2026-01-05 10:20:00.0\" endtime=\"2026-01-05 10:25:00.0\" open=\"1.2001\""),
              std::string::npos)
        << text;
    // Ends the session so that the next round's Login builds its caches under the new limit.
    api->Logout();
  }
  api->Finalize();
}

}  // namespace
}  // namespace kestrix
