// Message elements applied to the models: rates of a pair (shifts, offers, quote record, the
// instrument change entry and its events), unsubscribed and unknown instruments, bad numbers.
#include <gtest/gtest.h>

#include "platform/com/event_sink.h"
#include "platform/xml/xml_node.h"
#include "tradecore/market/market_data.h"
#include "tradecore/market/market_text.h"
#include "tradecore/settings/msg_items_list.h"
#include "tradecore/settings/settings_container.h"
#include "tradecore/stream/server_msg_container.h"

namespace dravel {
namespace {

using platform::com::Args;
using platform::com::DispId;
using platform::com::make;

ComPtr<platform::xml::IXmlNode> Xml(const std::string& text) {
  std::string error;
  ComPtr<platform::xml::IXmlNode> node = platform::xml::ParseXml(text, &error);
  EXPECT_TRUE(node) << error;
  return node;
}

// A pair of the get-data reply, as the server sends it.
std::string DataPair(const std::string& id, const std::string& c1, const std::string& c2,
                     const std::string& point, const std::string& buy, const std::string& sell) {
  return "<pair instrument_id=\"" + id + "\" sort_order=\"" + id + "\" ccy1=\"" + c1 +
         "\" ccy2=\"" + c2 + "\" point_size=\"" + point + "\" buy_rate=\"" + buy +
         "\" sell_rate=\"" + sell +
         "\" last_buy_rate=\"0\" last_sell_rate=\"0\" lot_size=\"100000\" ccy_contract=\"" + c1 +
         "\" left_intr=\"0.5\" right_intr=\"0.25\" datetime=\"1767607200000\" high_buy_rate=\"" +
         buy + "\" high_sell_rate=\"" + sell + "\" low_buy_rate=\"" + buy +
         "\" low_sell_rate=\"" + sell + "\" />";
}

// "name arg|arg" per event, in arrival order.
struct TEvents {
  std::vector<std::string> lines;
  ComPtr<platform::com::EventSink> Sink(const std::string& name) {
    return make<platform::com::EventSink>([this, name](DispId id, Args args) {
      std::string line = name + std::to_string(id);
      for (const Variant& v : args) {
        ComString s;
        v.toString(&s);
        line += " " + s.str();
      }
      lines.push_back(line);
    });
  }
};

class ApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDravelLocale(platform::TLocaleSettings{});
    ReleaseMarketData();
    settings_ = make<TSettingsContainer>();
    LoadPairsOfReply(Xml("<pairs>" + DataPair("1", "EUR", "USD", "0.0001", "1.2002", "1.2") +
                         DataPair("2", "USD", "JPY", "0.01", "110.52", "110.5") + "</pairs>")
                         ->Node());
    market_ = MarketData();
    container_->put_Events(smc_.get());
    market_.referenceRates->put_Events(instruments_.get());
  }
  void TearDown() override {
    container_->StopT();
    ReleaseMarketData();
  }
  void Process(const std::string& body) {
    container_->ProcessDocument(
        Xml("<messages last=\"5\" last_brcast=\"0\">" + body + "</messages>")->Node());
  }
  TDealingRatesModel::TFields Rates(const char* c1, const char* c2) {
    TDataGuard lk(DataLock());
    return market_.dealingRates->ByCCY(c1, c2)->f;
  }
  TCurrencyReferenceRatesModel::TFields Quote(std::int32_t id) {
    TDataGuard lk(DataLock());
    return market_.referenceRates->ById(id)->f;
  }
  std::string LastLog() {
    auto list = TMsgItemsList::Library();
    std::int32_t id = -1;
    list->get_CurrentItemID(&id);
    ComPtr<IMsgItem> item;
    list->get_ItemByID(id, &item);
    ComString text;
    if (item) item->get_sEventDetail(&text);
    return text.str();
  }

  ComPtr<TSettingsContainer> settings_;
  TMarketData market_;
  ComPtr<TServerMsgContainer> container_ = make<TServerMsgContainer>();
  TEvents events_;
  ComPtr<platform::com::EventSink> smc_ = events_.Sink("smc");
  ComPtr<platform::com::EventSink> instruments_ = events_.Sink("instr");
};

TEST_F(ApplyTest, ARateUpdateMovesOffersQuoteRecordAndRaisesTheInstrumentEvents) {
  Process("<pair act=\"U\" instrument_id=\"1\" datetime=\"1767610800250\" buy_rate=\"1.2053\" "
          "sell_rate=\"1,2051\" high_buy_rate=\"1.2099\" left_intr=\"0.75\" />");
  TDealingRatesModel::TFields r = Rates("EUR", "USD");
  EXPECT_DOUBLE_EQ(r.sell, 1.2051);
  EXPECT_DOUBLE_EQ(r.buy, 1.2053);
  EXPECT_EQ(r.strate_sell, "1.2051");
  EXPECT_EQ(r.strate_by, "1.2053");
  EXPECT_EQ(r.sellDir, 1);  // up from 1.2
  EXPECT_EQ(r.stime, "20260105110000");
  TCurrencyReferenceRatesModel::TFields q = Quote(1);
  EXPECT_EQ(q.slast_sell_rate, "1.2051");
  EXPECT_EQ(q.sext_buy_rate, "1.2053");
  EXPECT_EQ(q.stime, "11:00:00.250");
  EXPECT_EQ(q.shigh_buy_rate, "1.2099");
  EXPECT_EQ(q.shigh_rate, "1.2099");
  EXPECT_EQ(q.sleft_intr, "0.75");
  EXPECT_EQ(events_.lines,
            (std::vector<std::string>{"smc4", "instr1 1/1.2051/1.2053/1767610800250", "instr2",
                                      "smc5"}));
  EXPECT_DOUBLE_EQ(Rates("USD", "JPY").sell, 110.5);  // the other pair is untouched
}

TEST_F(ApplyTest, TraderShiftsAreAddedInPointsOfThePair) {
  settings_->Open(Xml("<settings><setting name=\"TRADER_BUY_RATE_SHIFT\" type=\"0\" "
                      "system_id=\"\" value=\"2\" /><setting name=\"TRADER_SELL_RATE_SHIFT\" "
                      "type=\"0\" system_id=\"\" value=\"-1\" /></settings>")
                      ->Node());
  Process("<pair act=\"U\" instrument_id=\"2\" datetime=\"1767610800000\" buy_rate=\"110.60\" "
          "sell_rate=\"110.58\" />");
  TDealingRatesModel::TFields r = Rates("USD", "JPY");
  EXPECT_DOUBLE_EQ(r.buy, 110.62);   // 110.60 + 2 x 0.01
  EXPECT_DOUBLE_EQ(r.sell, 110.57);  // 110.58 - 1 x 0.01
  EXPECT_EQ(r.strate_by, "110.62");
}

TEST_F(ApplyTest, UnsubscribedUnknownAndMalformedPairsChangeNothing) {
  {
    TDataGuard lk(DataLock());
    market_.referenceRates->ById(2)->f.Subscribed = false;
  }
  struct Case {
    const char* pair;
    const char* log;  // "" when nothing is logged
  } cases[] = {
      {"<pair act=\"U\" instrument_id=\"2\" datetime=\"1767610800000\" buy_rate=\"111\" "
       "sell_rate=\"110.9\" />",
       ""},
      {"<pair act=\"U\" instrument_id=\"9\" datetime=\"1767610800000\" buy_rate=\"1\" />",
       "Skipped message <pair>: unknown instrument 9"},
      {"<pair act=\"U\" instrument_id=\"1\" datetime=\"1767610800000\" buy_rate=\"1.2x\" />",
       "Skipped message <pair>: not a number in buy_rate: \"1.2x\""},
      {"<pair act=\"U\" instrument_id=\"1\" datetime=\"soon\" buy_rate=\"1.3\" />",
       "Skipped message <pair>: not a time in datetime: \"soon\""},
      {"<pair act=\"U\" buy_rate=\"1.3\" />", "Skipped message <pair>: no instrument_id"},
  };
  for (const Case& c : cases) {
    std::string before = LastLog();
    Process(c.pair);
    if (*c.log)
      EXPECT_NE(LastLog().find(c.log), std::string::npos) << LastLog();
    else
      EXPECT_EQ(LastLog(), before);
  }
  EXPECT_TRUE(events_.lines.empty());
  EXPECT_DOUBLE_EQ(Rates("USD", "JPY").buy, 110.52);
  EXPECT_DOUBLE_EQ(Rates("EUR", "USD").buy, 1.2002);
  std::int64_t last = 0;
  container_->get_LastMsgId(&last);
  EXPECT_EQ(last, 5);
}

TEST_F(ApplyTest, ASkippedElementDoesNotStopTheRestOfItsDocument) {
  Process("<pair act=\"U\" instrument_id=\"9\" buy_rate=\"1\" />"
          "<pair act=\"U\" instrument_id=\"1\" datetime=\"1767610800000\" buy_rate=\"1.2010\" />");
  EXPECT_DOUBLE_EQ(Rates("EUR", "USD").buy, 1.2010);
  EXPECT_DOUBLE_EQ(Rates("EUR", "USD").sell, 1.2);  // absent: the current rate stays
}

}  // namespace
}  // namespace dravel
