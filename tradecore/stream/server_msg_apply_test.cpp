// Message elements applied to the models: rates of a pair (shifts, offers, quote record, the
// instrument change entry and its events), unsubscribed and unknown instruments, bad numbers.
#include <gtest/gtest.h>

#include "platform/com/event_sink.h"
#include "platform/xml/xml_node.h"
#include "tradecore/accounts/account_data.h"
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
    ReleaseAccountData();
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

// A session of one USD account with a bought EUR/USD position and a sell entry limit order.
class TradingTest : public ApplyTest {
 protected:
  void SetUp() override {
    ApplyTest::SetUp();
    ReleaseAccountData();
    std::string pairs = DataPair("1", "EUR", "USD", "0.0001", "1.2002", "1.2") +
                        DataPair("2", "USD", "JPY", "0.01", "110.52", "110.5");
    LoadTradingState(
        Xml("<all idseq=\"0\" idbrc=\"0\"><pairs>" + pairs +
            "</pairs><accounts><account acct_id=\"100\" acct_n=\"A100\" balance=\"10000\" "
            "owner_name=\"Owner\" trader_name=\"trader\" used_mrgn=\"0\" base_currency=\"USD\" "
            "status=\"0\" /></accounts><trades><trade trade_id=\"501\" trade_n=\"9001\" "
            "acct_id=\"100\" ccy1=\"EUR\" ccy2=\"USD\" amount=\"100000\" sb=\"B\" "
            "open_rate=\"1.2000\" open_time=\"1767607200000\" comm=\"0\" interest=\"0\" />"
            "</trades><orders><order order_id=\"700\" order_n=\"8001\" acct_id=\"100\" "
            "ccy1=\"EUR\" ccy2=\"USD\" sb=\"S\" rate=\"1.2100\" time=\"1767607200000\" "
            "amount=\"100000\" cond_type=\"EL\" trade_id=\"\" duration=\"0\" "
            "if_executed_order_id=\"\" oco_order_id=\"\" /></orders></all>")
            ->Node());
    accounts_ = AccountData();
    accounts_.positions->put_Events(positions_.get());
    accounts_.accounts->put_Events(accountSink_.get());
    accounts_.orders->put_Events(orders_.get());
  }
  // P/L and equity as the models hold them after the last document.
  double NetPL(const char* tradeId) {
    TDataGuard lk(DataLock());
    return accounts_.positions->ById(tradeId)->f.NetPL_;
  }
  double GrossPL(const char* tradeId) {
    TDataGuard lk(DataLock());
    return accounts_.positions->ById(tradeId)->f.GrossPL_;
  }
  double Equity() {
    TDataGuard lk(DataLock());
    return accounts_.accounts->ById("100")->f.Equity_;
  }
  std::vector<std::string> Events() {
    std::vector<std::string> lines;
    // Of the change events and confirmations (not the positions' own OnChanged, OnChanged2).
    for (const std::string& l : events_.lines)
      if (l.rfind("pos5", 0) == 0 || l == "pos3" || l.rfind("acct", 0) == 0 ||
          l.rfind("order", 0) == 0 || l.rfind("smc3", 0) == 0)
        lines.push_back(l);
    return lines;
  }

  TAccountData accounts_;
  ComPtr<platform::com::EventSink> positions_ = events_.Sink("pos");
  ComPtr<platform::com::EventSink> accountSink_ = events_.Sink("acct");
  ComPtr<platform::com::EventSink> orders_ = events_.Sink("order");
};

TEST_F(TradingTest, ARateMarksThePairsPositionsAndTheirAccountsOnce) {
  Process("<pair act=\"U\" instrument_id=\"1\" datetime=\"1767610800000\" buy_rate=\"1.2052\" "
          "sell_rate=\"1.2050\" />"
          "<pair act=\"U\" instrument_id=\"1\" datetime=\"1767610801000\" buy_rate=\"1.2052\" "
          "sell_rate=\"1.2050\" />"
          "<pair act=\"U\" instrument_id=\"2\" datetime=\"1767610801000\" buy_rate=\"110.6\" "
          "sell_rate=\"110.58\" />");
  // Bought 100000 at 1.2000, closing at the bid 1.2050: +50 points of a lot, 500 USD.
  EXPECT_NEAR(GrossPL("501"), 500.0, 1e-6);
  EXPECT_NEAR(NetPL("501"), 500.0, 1e-6);
  EXPECT_NEAR(Equity(), 10500.0, 1e-6);
  EXPECT_EQ(Events(), (std::vector<std::string>{"pos5 501/15", "pos3", "acct1 100/8", "acct2"}));
}

TEST_F(TradingTest, NewChangedAndClosedPositions) {
  Process("<pair act=\"U\" instrument_id=\"1\" datetime=\"1767610800000\" buy_rate=\"1.2052\" "
          "sell_rate=\"1.2050\" />");
  events_.lines.clear();
  Process("<trade act=\"U\" trade_id=\"502\" trade_n=\"9002\" acct_id=\"100\" ccy1=\"EUR\" "
          "ccy2=\"USD\" amount=\"50000\" sb=\"S\" open_rate=\"1.205\" open_time=\"1767610800000\" "
          "comm=\"5\" interest=\"0\" />");
  // Sold 50000 at 1.2050, closing at the ask 1.2052: -10 USD, commission -5: net -15.
  EXPECT_NEAR(GrossPL("502"), -10.0, 1e-6);
  EXPECT_NEAR(NetPL("502"), -15.0, 1e-6);
  // 10000 + (500 - 15) - (-5) = 10490: the commission enters the floating P/L and is taken back.
  EXPECT_NEAR(Equity(), 10490.0, 1e-6);
  EXPECT_EQ(Events(), (std::vector<std::string>{
                          "smc3 Recive\tNew position EUR/USD Price: 1.2050 id: 9002 Lot: 50000",
                          "pos5 9002/0", "pos3"}));
  events_.lines.clear();
  Process("<trade act=\"U\" trade_id=\"502\" interest=\"-2\" />");
  EXPECT_NEAR(NetPL("502"), -17.0, 1e-6);
  EXPECT_EQ(Events(), (std::vector<std::string>{"pos5 9002/15", "pos3"}));
  events_.lines.clear();
  Process("<order act=\"D\" order_id=\"990\" status=\"C\" trade_id=\"501\" rate=\"1.2050\" />"
          "<trade act=\"D\" trade_id=\"501\" />");
  EXPECT_EQ(Events(), (std::vector<std::string>{
                          "smc3 Recive\tClose position EUR/USD Price: 1.2050 id: 9001 Lot: 100000",
                          "pos5 9001/1", "pos3"}));
  TDataGuard lk(DataLock());
  EXPECT_EQ(accounts_.positions->ById("501"), nullptr);
}

TEST_F(TradingTest, OrdersAreCreatedChangedAndRemovedWithTheirTexts) {
  struct Case {
    const char* element;
    std::vector<std::string> events;
  } cases[] = {
      {"<order act=\"U\" order_id=\"700\" rate=\"1.2120\" />",
       {"smc3 Recive\tUpdate order EUR/USD ASK id: 8001 Old value:1.2100 New Value: 1.2120 "
        "Lot:100000 Cond type:EL",
        "order1 700/7", "order2"}},
      {"<order act=\"U\" order_id=\"701\" order_n=\"8002\" acct_id=\"100\" ccy1=\"EUR\" "
       "ccy2=\"USD\" sb=\"B\" rate=\"1.19\" amount=\"100000\" cond_type=\"S\" trade_id=\"501\" />",
       {"smc3 Recive\tCreate stop EUR/USD BID id: 8002 Value: 1.1900", "order1 701/2", "order2"}},
      {"<order act=\"U\" order_id=\"701\" rate=\"1.1850\" />",
       {"smc3 Recive\tUpdate stop EUR/USD BID id: 8002 Old value:1.1900 Value: 1.1850",
        "order1 701/5", "order2"}},
      {"<order act=\"D\" order_id=\"701\" />",
       {"smc3 Recive\tRemove stop EUR/USD BID id: 8002 rate: 1.1850", "order1 701/8", "order2"}},
      {"<order act=\"D\" order_id=\"700\" rate=\"1.2125\" />",
       {"smc3 Recive\tRemove order EUR/USD ASK id: 8001 rate: 1.2125 Lot:100000", "order1 700/10",
        "order2"}},
  };
  for (const Case& c : cases) {
    events_.lines.clear();
    Process(c.element);
    EXPECT_EQ(Events(), c.events) << c.element;
  }
  TDataGuard lk(DataLock());
  EXPECT_TRUE(accounts_.orders->items.empty());
}

TEST_F(TradingTest, AMarginCallDeletionOnlyTellsTheTrader) {
  Process("<order act=\"D\" order_id=\"700\" status=\"M\" ccy1=\"EUR\" ccy2=\"USD\" "
          "amount=\"100000\" rate=\"1.1500\" />");
  EXPECT_EQ(Events(), (std::vector<std::string>{
                          "smc3 Recive\tDue to margin call your open  \"EUR/USD\" position(s) in "
                          "amount of \"100000\" were closed at \"1.1500"}));
  EXPECT_EQ(events_.lines.size(), 1u);  // no change: no OnChangesStart
  TDataGuard lk(DataLock());
  EXPECT_NE(accounts_.orders->ById("700"), nullptr);
}

TEST_F(TradingTest, AccountStatusChangesGiveTheirTextAndCode) {
  struct Case {
    const char* status;
    const char* text;  // "" for none
    const char* entry;
  } cases[] = {
      {"-2", "Margin Call Level 2 was issued on account A100", "acct1 100/5"},
      {"-2", "", "acct1 100/5"},  // unchanged: no new text
      {"1", "Margin Call was issued on account A100", "acct1 100/1"},
      {"-3", "Margin Call Level 3 was issued on account A100", "acct1 100/6"},
      {"0", "", "acct1 100/0"},
  };
  for (const Case& c : cases) {
    events_.lines.clear();
    std::string before = LastLog();
    Process(std::string("<account act=\"U\" acct_id=\"100\" status=\"") + c.status +
            "\" balance=\"10600\" />");
    if (*c.text)
      EXPECT_NE(LastLog().find(c.text), std::string::npos) << LastLog();
    else
      EXPECT_EQ(LastLog(), before);
    EXPECT_EQ(Events(), (std::vector<std::string>{c.entry, "acct2"})) << c.status;
  }
  EXPECT_NEAR(Equity(), 10600.0, 1e-6);  // the position is at 0: closing rate 1.2000
}

TEST_F(TradingTest, UnknownObjectsAndBadNumbersAreSkippedWithALine) {
  struct Case {
    const char* element;
    const char* log;
  } cases[] = {
      {"<trade act=\"D\" trade_id=\"77\" />", "Skipped message <trade>: unknown position 77"},
      {"<trade act=\"U\" trade_id=\"78\" acct_id=\"100\" ccy1=\"GBP\" ccy2=\"USD\" />",
       "Skipped message <trade>: unknown instrument GBP/USD"},
      {"<trade act=\"U\" trade_id=\"79\" acct_id=\"999\" ccy1=\"EUR\" ccy2=\"USD\" />",
       "Skipped message <trade>: unknown account 999"},
      {"<trade act=\"U\" trade_id=\"501\" amount=\"lots\" />",
       "Skipped message <trade>: not a number in amount: \"lots\""},
      {"<order act=\"D\" order_id=\"55\" />", "Skipped message <order>: unknown order 55"},
      {"<account act=\"U\" acct_id=\"100\" balance=\"1e\" />",
       "Skipped message <account>: not a number in balance: \"1e\""},
      {"<account act=\"U\" acct_id=\"100\" status=\"high\" />",
       "Skipped message <account>: not a status: \"high\""},
  };
  for (const Case& c : cases) {
    Process(c.element);
    EXPECT_NE(LastLog().find(c.log), std::string::npos) << c.element << ": " << LastLog();
  }
  EXPECT_TRUE(Events().empty());
  EXPECT_NEAR(Equity(), 10000.0, 1e-6);
}

}  // namespace
}  // namespace dravel
