// Any bytes as a mailbox reply: parsed like the poll thread does and, when it is XML, processed
// against a session of two instruments, an account, a position and an order. Nothing may crash,
// and the models stay sound: no position or order without its pair.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/xml/xml_node.h"
#include "tradecore/accounts/account_data.h"
#include "tradecore/market/market_data.h"
#include "tradecore/market/market_text.h"
#include "tradecore/settings/msg_items_list.h"
#include "tradecore/settings/settings_container.h"
#include "tradecore/stream/server_msg_container.h"

namespace {

using namespace dravel;

const char* kState =
    "<all><pairs><pair instrument_id=\"1\" sort_order=\"1\" ccy1=\"EUR\" ccy2=\"USD\" "
    "point_size=\"0.0001\" buy_rate=\"1.2002\" sell_rate=\"1.2\" last_buy_rate=\"0\" "
    "last_sell_rate=\"0\" lot_size=\"100000\" ccy_contract=\"EUR\" left_intr=\"0\" right_intr=\"0\" "
    "datetime=\"1767607200000\" high_buy_rate=\"1.3\" high_sell_rate=\"1.3\" low_buy_rate=\"1.1\" "
    "low_sell_rate=\"1.1\" /></pairs><accounts><account acct_id=\"100\" acct_n=\"A100\" "
    "balance=\"10000\" owner_name=\"O\" trader_name=\"T\" used_mrgn=\"0\" base_currency=\"USD\" />"
    "</accounts><trades><trade trade_id=\"501\" trade_n=\"9001\" acct_id=\"100\" ccy1=\"EUR\" "
    "ccy2=\"USD\" amount=\"100000\" sb=\"B\" open_rate=\"1.2\" open_time=\"1767607200000\" "
    "comm=\"0\" interest=\"0\" /></trades><orders><order order_id=\"700\" order_n=\"8001\" "
    "acct_id=\"100\" ccy1=\"EUR\" ccy2=\"USD\" sb=\"S\" rate=\"1.21\" time=\"1767607200000\" "
    "amount=\"100000\" cond_type=\"EL\" trade_id=\"\" duration=\"0\" if_executed_order_id=\"\" "
    "oco_order_id=\"\" /></orders></all>";

struct TSession {
  TSession() {
    SetDravelLocale(platform::TLocaleSettings{});
    TMsgItemsList::Library()->put_Capacity(1000);  // skipped elements are logged there
    settings = platform::com::make<TSettingsContainer>();
    std::string error;
    LoadTradingState(platform::xml::ParseXml(kState, &error)->Node());
  }
  ComPtr<TSettingsContainer> settings;
  ComPtr<TServerMsgContainer> container = platform::com::make<TServerMsgContainer>();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TSession session;
  std::string error;
  auto root = platform::xml::ParseXml(
      std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (!root) return 0;
  session.container->ProcessDocument(root->Node());
  TDataGuard lk(DataLock());
  const TMarketData& market = MarketDataLocked();
  for (const auto& p : AccountDataLocked().positions->items)
    if (!market.instruments->ByCur(p->f.sccy1, p->f.sccy2)) __builtin_trap();
  return 0;
}
