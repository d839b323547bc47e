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

TEST(KXApiHistory, ASubscribedIntervalReportsItsCandles) {
  using platform::com::makeClassFactory;
  platform::com::registerClassObject(dravel::CLSID_DataReceiverContainer, makeClassFactory<dravel::TDataReceiverContainer>());
  platform::com::registerClassObject(dravel::CLSID_StringContainer, makeClassFactory<dravel::TStringContainer>());
  platform::com::registerClassObject(dravel::CLSID_Core, makeClassFactory<dravel::TCore>());
  platform::com::registerClassObject(dravel::CLSID_SettingsContainer, makeClassFactory<dravel::TSettingsContainer>());
  testing_support::TempDir dir("kxhistory");
  testing_support::TTradeServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  ::setenv("DRAVEL_LIBRARY_DIR", dir.path().c_str(), 1);
  ::setenv("DRAVEL_REGISTRY_SUFFIX", ("kxhistory" + std::to_string(::getpid())).c_str(), 1);
  dravel::TRegistries::Instance().Reset();
  dravel::TSessionState::Instance().Reset();
  testing_support::WriteFile(dir / "servers.api.ini", "[SRV1]\nAddress=127.0.0.1\nPort=" + std::to_string(server.Port()) +
                                                          "\nAlias=Test\nInterfaceEntryPoint=/interface\nVersionEntryPoint=/version\n");
  const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
  const platform::TLocaleSettings plain{};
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
  testing_support::TScenarioPlayer player(server.Trading(), scenario);
  ASSERT_TRUE(player.WaitDone(std::chrono::seconds(10)));

  platform::EpollEventLoop loop;
  auto api = TKX_API::Create(&error);
  ASSERT_TRUE(api) << error;
  std::vector<std::string> candles;
  auto sink = platform::com::make<platform::com::EventSink>([&](platform::com::DispId id, platform::com::Args args) {
    if (id != kOnCandleUpdated) return;
    std::string line;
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
  ASSERT_EQ(instrument->Invoke(12, platform::com::InvokeKind::kMethod, on, nullptr), platform::com::S_OK);
  Variant subscribed;
  const Variant one[] = {Variant(std::int32_t(1))};
  instrument->Invoke(13, platform::com::InvokeKind::kMethod, one, &subscribed);
  EXPECT_EQ(subscribed.get<bool>() ? *subscribed.get<bool>() : false, true);
  // The mailbox's rate starts a new candle: a new-candle event on this thread.
  ASSERT_TRUE(loop.pumpUntil([&] { return !candles.empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(candles[0], "0 1 True ");
  api->Logout();
  api->Finalize();
  api.reset();
  ::unsetenv("DRAVEL_LIBRARY_DIR");
  ::unsetenv("DRAVEL_REGISTRY_SUFFIX");
  dravel::TRegistries::Instance().Reset();
}

}  // namespace
}  // namespace kestrix
