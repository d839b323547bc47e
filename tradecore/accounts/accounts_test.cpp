// Accounts, positions and orders: loading the accounts, trades and orders elements, profit and
// loss in points and money with the conversion to the account currency, equity and usable
// margin, the rights from the settings, margin-call rates, the group table, reloads that keep or
// drop records, and broken numbers that never reach an account's figures. Expected values are
// worked out by hand in the comments.
#include <atomic>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "platform/xml/xml_node.h"
#include "tradecore/accounts/account_data.h"
#include "tradecore/market/market_data.h"
#include "tradecore/market/market_text.h"
#include "tradecore/settings/msg_items_list.h"
#include "tradecore/settings/settings_container.h"

namespace dravel {
namespace {
using platform::com::make;

// A parse failure is recorded with the parser's message but does not stop the test. Callers use
// the result as a temporary, which keeps the document alive until the end of the statement that
// passes its node on.
ComPtr<platform::xml::IXmlNode> Xml(const std::string& text) {
  std::string error;
  ComPtr<platform::xml::IXmlNode> node = platform::xml::ParseXml(text, &error);
  EXPECT_TRUE(node) << error;
  return node;
}

// A pair with lot size 100000 and the first currency as contract currency.
std::string Pair(int id, const std::string& c1, const std::string& c2, const std::string& point,
                 const std::string& buy, const std::string& sell) {
  // The id also serves as sort order. The high and low rates are set to the current ones and the
  // last rates to 0, so a test chooses just the id, currencies, point size and two rates.
  std::string i = std::to_string(id);
  return "<pair instrument_id=\"" + i + "\" sort_order=\"" + i + "\" ccy1=\"" + c1 + "\" ccy2=\"" +
         c2 + "\" point_size=\"" + point + "\" buy_rate=\"" + buy + "\" sell_rate=\"" + sell +
         "\" last_buy_rate=\"0\" last_sell_rate=\"0\" lot_size=\"100000\" ccy_contract=\"" + c1 +
         "\" left_intr=\"0\" right_intr=\"0\" datetime=\"1767607200000\" high_buy_rate=\"" + buy +
         "\" high_sell_rate=\"" + sell + "\" low_buy_rate=\"" + buy + "\" low_sell_rate=\"" + sell +
         "\" />";
}

// The account number is "N" plus the id, so a text that shows the number can be told from one that
// shows the id. No type attribute is written; a test that needs one spells out its own element.
std::string Account(const std::string& id, const std::string& currency, const std::string& balance,
                    const std::string& used = "0") {
  return "<account acct_id=\"" + id + "\" acct_n=\"N" + id + "\" balance=\"" + balance +
         "\" owner_name=\"Owner\" trader_name=\"Trader\" used_mrgn=\"" + used +
         "\" base_currency=\"" + currency + "\" />";
}

// Amount and rates are passed as text and pasted in as they are, so a test can also send "nan" or
// "inf" through the loader.
std::string Trade(const std::string& id, const std::string& acct, const std::string& c1,
                  const std::string& c2, const std::string& amount, const std::string& sb,
                  const std::string& open, const std::string& comm = "0",
                  const std::string& interest = "0") {
  return "<trade trade_id=\"" + id + "\" trade_n=\"" + id + "\" acct_id=\"" + acct + "\" ccy1=\"" +
         c1 + "\" ccy2=\"" + c2 + "\" amount=\"" + amount + "\" sb=\"" + sb + "\" open_rate=\"" +
         open + "\" open_time=\"1767607200000\" comm=\"" + comm + "\" interest=\"" + interest +
         "\" />";
}

// The trade argument attaches the order to a position, and entry attaches it to another order
// through if_executed_order_id. Both are empty for a free-standing entry order. The amount is
// fixed at 100000, one lot of the pairs built above.
std::string Order(const std::string& id, const std::string& acct, const std::string& c1,
                  const std::string& c2, const std::string& sb, const std::string& rate,
                  const std::string& kind, const std::string& trade = "",
                  const std::string& entry = "") {
  return "<order order_id=\"" + id + "\" order_n=\"" + id + "\" acct_id=\"" + acct + "\" ccy1=\"" +
         c1 + "\" ccy2=\"" + c2 + "\" sb=\"" + sb + "\" rate=\"" + rate +
         "\" time=\"1767607200000\" amount=\"100000\" cond_type=\"" + kind + "\" trade_id=\"" +
         trade + "\" duration=\"0\" if_executed_order_id=\"" + entry + "\" oco_order_id=\"\" />";
}

// Fixture for tests that share process-wide account and market data. It starts and ends each test
// with both released, and keeps the settings container in a member so that a test can add settings
// or swap in a new container. Direct access to containers and fields happens under a TDataGuard;
// the interface getters are mostly called without one.
class Accounts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected texts, such as "50.0" and "01/05/26 10:00", depend on the locale, so a default
    // one is set explicitly.
    SetDravelLocale(platform::TLocaleSettings{});
    settings_ = make<TSettingsContainer>();
    ReleaseAccountData();
    ReleaseMarketData();
  }
  void TearDown() override {
    ReleaseAccountData();
    ReleaseMarketData();
  }
  void Setting(const std::string& name, const std::string& value, const std::string& type = "0",
               const std::string& systemId = "") {
    // Each call opens a document with a single setting, and calls add up: a general value can be
    // followed by one for a single account. The text is not escaped, so arguments must be valid
    // inside an XML attribute.
    settings_->Open(Xml("<settings><setting name=\"" + name + "\" type=\"" + type +
                        "\" system_id=\"" + systemId + "\" value=\"" + value + "\" /></settings>")
                        ->Node());
  }
  void Load(const std::string& pairs, const std::string& accounts, const std::string& trades,
            const std::string& orders = "") {
    // All four lists go in under one root, so accounts and pairs are there for the trades and
    // orders that name them. A second Load in the same test works on the state left by the first.
    LoadTradingState(Xml("<all><pairs>" + pairs + "</pairs><accounts>" + accounts +
                         "</accounts><trades>" + trades + "</trades><orders>" + orders +
                         "</orders></all>")
                         ->Node());
  }
  // The getter is passed as a member pointer so that one helper serves every text property. Its
  // HRESULT is not looked at; a getter that leaves the string untouched shows up as an empty text.
  static std::string Text(IOpenPositionModel* p, HRESULT (IOpenPositionModel::*get)(ComString*)) {
    ComString v;
    (p->*get)(&v);
    return v.str();
  }
  static std::string Text(IAccountModel* a, HRESULT (IAccountModel::*get)(ComString*)) {
    ComString v;
    (a->*get)(&v);
    return v.str();
  }
  // The message list is shared and SetUp does not clear it, so tests compare the difference
  // between two counts, not the count itself.
  std::int32_t MessageCount() {
    std::int32_t n = 0;
    TMsgItemsList::Library()->get_Count(&n);
    return n;
  }
  std::string LastMessage() {
    ComPtr<IMsgItem> item;
    auto list = TMsgItemsList::Library();
    std::int32_t mode = 0, n = 0;
    list->get_AddMode(&mode);
    list->get_Count(&n);
    // The add mode decides where the newest message is: in mode 1 it is at the end, index n - 1,
    // otherwise at index 0. With no item the result is an empty string.
    list->get_List(mode == 1 ? n - 1 : 0, &item);
    ComString detail;
    if (item) item->get_EventDetail(0, &detail);
    return detail.str();
  }
  ComPtr<TSettingsContainer> settings_;
};

// The buy rate 1.2052 is the ask and the sell rate 1.2050 the bid, 2 points apart. The worked
// figures in the tests below rest on these two rates.
const std::string kEurUsd = Pair(1, "EUR", "USD", "0.0001", "1.2052", "1.2050");

TEST_F(Accounts, BuyAndSellPositionOfEurUsdInAUsdAccount) {
  Load(kEurUsd, Account("1", "USD", "10000"),
       Trade("11", "1", "EUR", "USD", "100000", "B", "1.2000") +
           Trade("12", "1", "EUR", "USD", "100000", "S", "1.2000"));
  // This is a copy of the container pointers, taken without holding the data lock; the calls
  // through it go to interface methods. AccountDataLocked() is used in this suite where a guard is
  // already held.
  TAccountData a = AccountData();
  ComPtr<IOpenPositionModel> buy, sell;
  a.positions->GetOpenPositionByID(ComString("11"), &buy);
  a.positions->GetOpenPositionByID(ComString("12"), &sell);
  ASSERT_TRUE(buy && sell);
  double lot = 0, pl = 0, gross = 0, close = 0;
  buy->get_LotSize(&lot);
  buy->get_pl(&pl);
  buy->get_GrossPL(&gross);
  buy->get_CloseRate(&close);
  // A buy closes at the bid 1.2050: (1.2000 - 1.2050) / 0.0001 * -1 = 50 points, 500 USD.
  EXPECT_DOUBLE_EQ(lot, 1);
  EXPECT_NEAR(pl, 50, 1e-9);
  EXPECT_NEAR(gross, 500, 1e-9);
  EXPECT_DOUBLE_EQ(close, 1.2050);
  EXPECT_EQ(Text(buy.get(), &IOpenPositionModel::get_sPL), "50.0");
  EXPECT_EQ(Text(buy.get(), &IOpenPositionModel::get_sGrossPL), "500.00");
  EXPECT_EQ(Text(buy.get(), &IOpenPositionModel::get_sclose), "1.2050");
  EXPECT_EQ(Text(buy.get(), &IOpenPositionModel::get_sAcctN), "N1");
  // 1767607200000 is in milliseconds since 1970 and falls on 5 January 2026, 10:00 UTC.
  EXPECT_EQ(Text(buy.get(), &IOpenPositionModel::get_stime), "01/05/26 10:00");
  // The label joins the trade, its lots with the side, the open rate, the result in points and the
  // account number, each in its display format.
  EXPECT_EQ(Text(buy.get(), &IOpenPositionModel::get_PositionLabel),
            "MO,11,1.0B,1.2000,P/L50.0,AC.N1");
  // A sell closes at the ask 1.2052: (1.2000 - 1.2052) / 0.0001 * 1 = -52 points, -520 USD.
  sell->get_pl(&pl);
  sell->get_GrossPL(&gross);
  sell->get_CloseRate(&close);
  EXPECT_NEAR(pl, -52, 1e-9);
  EXPECT_NEAR(gross, -520, 1e-9);
  EXPECT_DOUBLE_EQ(close, 1.2052);
  // The account: 10000 + 500 - 520 = 9980.
  ComPtr<IAccountModel> account;
  a.accounts->GetAccountByID(ComString("1"), &account);
  double equity = 0, openTrade = 0;
  account->get_Equity(&equity);
  account->get_OpenTrade(&openTrade);
  EXPECT_NEAR(equity, 9980, 1e-9);
  // The buy and the sell of one lot each do not cancel out here: 1 + 1 = 2.
  EXPECT_DOUBLE_EQ(openTrade, 2);
  EXPECT_EQ(Text(account.get(), &IAccountModel::get_sEquity), "9980.00");
}

TEST_F(Accounts, ProfitInAThirdCurrencyGoesThroughTheDefaultCurrency) {
  // No GBP/JPY pair is loaded, so the yen result cannot be converted to pounds directly and has to
  // pass through this currency.
  Setting("DEFAULT_CURRENCY", "USD");
  Load(Pair(2, "USD", "JPY", "0.01", "120.00", "119.98") +
           Pair(4, "GBP", "USD", "0.0001", "1.6000", "1.5997"),
       Account("2", "GBP", "5000"), Trade("21", "2", "USD", "JPY", "100000", "B", "118.00"));
  TDataGuard lk(DataLock());
  TOpenPositionModel* p = AccountDataLocked().positions->ById("21");
  ASSERT_TRUE(p);
  // Closes at 119.98: 198 points, 198000 JPY; JPY -> USD 1 / 120, USD -> GBP 1 / 1.6:
  // 198000 / 120 / 1.6 = 1031.25 GBP.
  EXPECT_NEAR(p->f.pl_, 198, 1e-9);
  // One point of 0.01 on 100000 USD is 1000 JPY, hence 198000 JPY for 198 points. Both conversions
  // use the buy rates; with the sell rates 119.98 and 1.5997 the result would be about 1031.6 and
  // the test would fail.
  EXPECT_NEAR(p->f.GrossPL_, 1031.25, 1e-9);
  EXPECT_NEAR(AccountDataLocked().accounts->ById("2")->f.Equity_, 6031.25, 1e-9);
}

TEST_F(Accounts, EquityAndUsableMarginOfAnAccount) {
  Load(kEurUsd, Account("1", "USD", "10000", "400"), "");
  TDataGuard lk(DataLock());
  const TAccountData& a = AccountDataLocked();
  // Two positions with net results 200 and -50, commissions -10 and 0, interest 5 and 0.
  struct Figures {
    double net, comm, interest;
  } figures[] = {{200, -10, 5}, {-50, 0, 0}};
  // The positions carry nothing but the account id and finished figures, with no instrument or
  // rates. The account's Recalculate must therefore add up the net results as they stand and find
  // the account by sacct_id.
  for (const Figures& x : figures) {
    auto p = make<TOpenPositionModel>();
    p->f.sacct_id = "1";
    p->f.NetPL_ = x.net;
    p->f.comm = x.comm;
    p->f.Interest_ = x.interest;
    a.positions->items.push_back(p);
  }
  BumpDataEpoch();
  a.accounts->Recalculate();
  TAccountModel* account = a.accounts->ById("1");
  // FltPL 150; equity 10000 + 150 - (-10) - 5 - 0 = 10155; usable 10155 - 400.
  EXPECT_DOUBLE_EQ(account->f.FltPL, 150);
  EXPECT_DOUBLE_EQ(account->f.Equity_, 10155);
  EXPECT_DOUBLE_EQ(account->f.UsblMrBase, 10155);
  EXPECT_DOUBLE_EQ(account->f.UsblMr, 9755);
  // Reading the s... fields directly bypasses the getters that would bring the texts up to date,
  // so they are formatted by hand first.
  account->FormatTexts();
  EXPECT_EQ(account->f.sNetPL, "150.00");
  EXPECT_EQ(account->f.sCommision, "-10");
  EXPECT_EQ(account->f.sInterest, "5.00");
  // With the rule of the lesser of balance and equity, the balance is the base.
  Setting("ACCOUNT_USABLE_MARGIN_CALC", "1", "0", "1");
  // Nothing is reloaded in between: the recalculation itself has to notice the changed setting.
  // The lesser of 10000 and 10155 is 10000, and less the 400 used margin that leaves 9600.
  a.accounts->Recalculate();
  EXPECT_DOUBLE_EQ(account->f.UsblMrBase, 10000);
  EXPECT_DOUBLE_EQ(account->f.UsblMr, 9600);
}

TEST_F(Accounts, HedgingAndCloseRightsFromTheSettings) {
  // Type "1" with an empty system id sets the value for all accounts, type "0" with an account id
  // for that account alone, and the latter wins. In the third case hedging is off for all but on
  // for account 2, giving false and true. Without any setting, all rights are granted.
  struct Case {
    std::vector<std::array<const char*, 4>> settings;  // name, value, type, system id
    bool hedging1, hedging2, closeAny1;
  } cases[] = {
      {{}, true, true, true},
      {{{"ACCOUNT_HEDGING", "0", "1", ""}}, false, false, true},
      {{{"ACCOUNT_HEDGING", "0", "1", ""}, {"ACCOUNT_HEDGING", "1", "0", "2"}}, false, true, true},
      {{{"ACCOUNT_HEDGING", "1", "1", ""}, {"ACCOUNT_HEDGING", "0", "0", "1"}}, false, true, true},
      {{{"ACCOUNT_CLOSE_ANY_POSITION", "0", "0", "1"}}, true, true, false},
  };
  for (const Case& c : cases) {
    // Settings add up within one container, so each case starts with a new one; otherwise the
    // hedging values of earlier cases would carry over into the last case, which expects the
    // defaults.
    settings_ = make<TSettingsContainer>();
    for (const auto& s : c.settings) Setting(s[0], s[1], s[2], s[3]);
    Load(kEurUsd, Account("1", "USD", "1000") + Account("2", "USD", "1000"), "");
    // The guard is taken after Load and ends with the loop body, so the next case loads its data
    // without the lock held.
    TDataGuard lk(DataLock());
    const TAccountContainer& accounts = *AccountDataLocked().accounts;
    SCOPED_TRACE(c.settings.size());
    EXPECT_EQ(accounts.ById("1")->f.AccountHedgingEnable, c.hedging1);
    EXPECT_EQ(accounts.ById("2")->f.AccountHedgingEnable, c.hedging2);
    EXPECT_EQ(accounts.ById("1")->f.AccountCloseAnyPositionEnable, c.closeAny1);
  }
}

TEST_F(Accounts, MarginCallRates) {
  Load(kEurUsd + Pair(2, "USD", "JPY", "0.01", "120.00", "119.98"),
       Account("1", "USD", "10000", "1000") + Account("3", "USD", "10000"),
       Trade("11", "1", "EUR", "USD", "100000", "B", "1.2050"));
  TAccountData a = AccountData();
  ComPtr<IAccountModel> account, empty;
  a.accounts->GetAccountByID(ComString("1"), &account);
  a.accounts->GetAccountByID(ComString("3"), &empty);
  ComString rate;
  // Equity 10000 (no result at the bid 1.2050), usable 9000, one lot long:
  // 1.2050 - 9000 / 1 / 100000 / 1 = 1.1150.
  account->GetMCRate(1, &rate);
  // One lot moves the account by 100000 USD for each 1.0 of rate, so the usable 9000 is used up
  // after a fall of 0.09.
  EXPECT_EQ(rate.str(), "1.1150");
  account->GetMCRate(2, &rate);  // no position in USD/JPY
  EXPECT_EQ(rate.str(), "N/A");
  // Account 3 has money but no position, so no rate could bring it to a margin call.
  empty->GetMCRate(1, &rate);
  EXPECT_EQ(rate.str(), "N/A");
  account->GetMCRate(99, &rate);  // no such instrument
  EXPECT_EQ(rate.str(), "N/A");
  std::int32_t count = 0;
  a.accounts->AccountCountWithMCRate(1, &count);
  // Two accounts are loaded, but account 3 has no position in instrument 1 and is not counted.
  EXPECT_EQ(count, 1);
}

TEST_F(Accounts, OrderRateChecksAgainstTheMarketAndTheAttachedOrders) {
  Setting("STOP_RATE_FROM_MARKET", "10");  // 10 points: 0.001
  Setting("LIMIT_RATE_FROM_MARKET", "5");  // 0.0005
  // EUR/USD buy 1.2052, sell 1.2050: spread 0.0002.
  Load(kEurUsd, Account("1", "USD", "10000"),
       Trade("11", "1", "EUR", "USD", "100000", "B", "1.2000"),
       Order("21", "1", "EUR", "USD", "S", "1.2000", "ES") +
           Order("22", "1", "EUR", "USD", "B", "1.2100", "ES") +
           Order("23", "1", "EUR", "USD", "B", "1.2000", "EL") +
           Order("24", "1", "EUR", "USD", "S", "1.2100", "EL") +
           Order("25", "1", "EUR", "USD", "B", "1.2100", "ES") +
           Order("26", "1", "EUR", "USD", "S", "1.2060", "S", "", "25") +
           Order("27", "1", "EUR", "USD", "S", "1.1900", "S", "11") +
           Order("28", "1", "EUR", "USD", "S", "1.2200", "L", "11"));
  // Order 25 shows the attached-order rule at work. At 1.2070 it is far enough from the market,
  // above 1.2062, but its stop at 1.2060 must lie below 1.2070 - 0.0012 = 1.2058 and does not. At
  // 1.2080 the bound is 1.2068 and the stop fits. The 0.0012 is the stop distance 0.001 plus the
  // spread 0.0002.
  struct Case {
    const char* order;
    double rate;
    bool ok;
  } cases[] = {
      {"21", 1.2030, true},  {"21", 1.2045, false},  // sell entry stop: below 1.2050 - 0.001
      {"22", 1.2070, true},  {"22", 1.2055, false},  // buy entry stop: above 1.2052 + 0.001
      {"23", 1.2040, true},  {"23", 1.2050, false},  // buy entry limit: below 1.2052 - 0.0005
      {"24", 1.2060, true},  {"24", 1.2052, false},  // sell entry limit: above 1.2050 + 0.0005
      {"25", 1.2080, true},  {"25", 1.2070, false},  // its stop 1.2060: 1.2070 - 0.0012 <= t
      {"27", 1.2030, true},  {"27", 1.2040, false},  // stop of a buy position: below 1.2038
      {"26", 1.2040, true},  {"26", 1.2090, false},  // stop of a buy entry at 1.2100: below 1.2088
      {"28", 1.2300, false},                         // a limit: never
  };
  TAccountData a = AccountData();
  for (const Case& c : cases) {
    ComPtr<IOrderListModel> order;
    a.orders->GetOrderById(ComString(c.order), &order);
    ASSERT_TRUE(order) << c.order;
    // The flag starts as the opposite of the expected answer, so a call that never writes its
    // result fails the case.
    bool ok = !c.ok;
    order->CheckRateChange(c.rate, &ok);
    EXPECT_EQ(ok, c.ok) << c.order << " at " << c.rate;
  }
}

TEST_F(Accounts, AccountsOfOneCurrencyGiveTheDefaultCurrencyAndTypesThreeAndFourAreLeftOut) {
  Load(kEurUsd,
       Account("1", "EUR", "10000") + Account("2", "EUR", "100") +
           "<account acct_id=\"3\" acct_n=\"N3\" balance=\"1\" owner_name=\"o\" trader_name=\"t\" "
           "used_mrgn=\"0\" base_currency=\"EUR\" type=\"3\" />",
       "");
  // The test puts no such setting itself; the value comes from the load, because the accounts
  // taken in share one currency.
  EXPECT_EQ(SettingValue("DEFAULT_CURRENCY"), "EUR");
  std::int32_t n = 0;
  AccountData().accounts->get_AcountCount(&n);
  // Three account elements were given; the one of type 3 is missing from the count.
  EXPECT_EQ(n, 2);
  // A set default currency stays.
  Load(kEurUsd, Account("1", "GBP", "10000"), "");
  // All accounts of this load are in GBP, which would give GBP if the value were still open.
  EXPECT_EQ(SettingValue("DEFAULT_CURRENCY"), "EUR");
}

TEST_F(Accounts, GroupTableGivesOneForAnUnknownAccountAndRemembersIt) {
  TAccountData a = AccountData();
  ComString tr;
  // A lookup also writes: an account not in the table gets a row. The first answer is the plain
  // text "1", while later ones are formatted from the stored number, hence "1.0" below.
  a.groups->GetTRForAccId(ComString("77"), &tr);
  EXPECT_EQ(tr.str(), "1");
  {
    TDataGuard lk(DataLock());
    EXPECT_EQ(a.groups->TRFor("77"), "1.0");  // added with TR 1, now read as a number
  }
  a.groups->SetTRGroupForAccId(ComString("77"), ComString("2.5"), ComString("3"));
  a.groups->GetTRForAccId(ComString("77"), &tr);
  EXPECT_EQ(tr.str(), "2.5");
}

TEST_F(Accounts, ReloadsKeepTheSameObjectsAndDropWhatIsGone) {
  std::string accounts = Account("1", "USD", "10000");
  Load(kEurUsd, accounts,
       Trade("11", "1", "EUR", "USD", "100000", "B", "1.2000") +
           Trade("12", "1", "EUR", "USD", "100000", "S", "1.2000"),
       Order("21", "1", "EUR", "USD", "S", "1.1900", "S", "11") +
           Order("22", "1", "EUR", "USD", "B", "1.1800", "EL"));
  TAccountData a = AccountData();
  ComPtr<IOpenPositionModel> kept, stopOf11;
  // Holding this reference keeps the object alive across the reload. Its address therefore cannot
  // be reused by a new object, which makes the pointer comparison further down meaningful.
  a.positions->GetOpenPositionByID(ComString("11"), &kept);
  {
    TDataGuard lk(DataLock());
    TOpenPositionModel* p = a.positions->ById("11");
    ASSERT_TRUE(p->stopModel);
    // Order 21 became the stop through its type "S" and trade id 11; nothing in the trade element
    // names it.
    EXPECT_EQ(p->stopModel->f.sorder_id, "21");
    p->FormatTexts();
    EXPECT_EQ(p->f.sStop, "1.1900");
    TOrderListModel* entry = a.orders->ById("22");
    EXPECT_EQ(entry->f.OrderLabel, "EL 22 1.0B 1.1800 Acct 1");
    // An order attached to a position is labelled with its kind and that position, "E 11", whereas
    // an entry order shows lots and side.
    EXPECT_EQ(a.orders->ById("21")->f.OrderLabel, "Stop 21 E 11  1.1900 Acct 1");
  }
  // The second load has trade 11 again and no trade 12; order 21 is gone.
  a.positions->OpenFromXML(
      ComPtr<IUnknown>(
          Xml("<trades>" + Trade("11", "1", "EUR", "USD", "100000", "B", "1.2000") + "</trades>")
              .get())
          .get());
  a.orders->OpenFromXML(
      ComPtr<IUnknown>(
          Xml("<orders>" + Order("22", "1", "EUR", "USD", "B", "1.1800", "EL") + "</orders>").get())
          .get());
  // Positions and orders were reloaded separately, so the links between them are renewed here.
  // Afterwards position 11 must no longer hold the dropped order 21.
  a.positions->ReCalculate();
  std::int32_t n = 0;
  a.positions->get_OpenPositionCount(&n);
  EXPECT_EQ(n, 1);
  ComPtr<IOpenPositionModel> again;
  a.positions->GetOpenPositionByID(ComString("11"), &again);
  // Trade 11 was updated in place, so pointers that callers kept from before the reload still
  // refer to the current record.
  EXPECT_EQ(again.get(), kept.get());
  a.orders->get_Count(&n);
  EXPECT_EQ(n, 1);
  ComPtr<IOrderListModel> stop;
  again->get_StopOrder(&stop);
  EXPECT_FALSE(stop);
  EXPECT_EQ(Text(again.get(), &IOpenPositionModel::get_sStop), "");
}

TEST_F(Accounts, UnknownInstrumentsAndAccountsAreSkippedWithALogLine) {
  std::int32_t before = MessageCount();
  Load(kEurUsd, Account("1", "USD", "10000"), Trade("11", "1", "AUD", "NZD", "100000", "B", "0.9"));
  EXPECT_EQ(LastMessage(), "trade container error: unknown instrument");
  Load(kEurUsd, Account("1", "USD", "10000"), Trade("12", "9", "EUR", "USD", "100000", "B", "1.2"));
  EXPECT_EQ(LastMessage(), "trade container error: unknown account 9");
  // All but the id is absent, and the log names one attribute, trade_n. A bad record costs one
  // line, so the four loads add exactly four messages.
  Load(kEurUsd, Account("1", "USD", "10000"), "<trade trade_id=\"13\" />");
  EXPECT_EQ(LastMessage(), "trade container error: Not find trade_n attribute");
  Load(kEurUsd, Account("1", "USD", "10000"), "", Order("21", "1", "AUD", "NZD", "B", "0.9", "EL"));
  EXPECT_EQ(LastMessage(), "order container error: unknown instrument");
  EXPECT_EQ(MessageCount() - before, 4);
  TDataGuard lk(DataLock());
  EXPECT_TRUE(AccountDataLocked().positions->items.empty());
  EXPECT_TRUE(AccountDataLocked().orders->items.empty());
}

TEST_F(Accounts, BrokenNumbersNeverReachTheAccountsFigures) {
  // A lot size of 0, an amount that is no number, a zero point size: every figure stays sound.
  std::string zeroLot = Pair(1, "EUR", "USD", "0.0001", "1.2052", "1.2050");
  // 17 is the length of the searched text lot_size="100000". If Pair writes that attribute
  // differently, find returns npos and replace throws, so the two must be changed together.
  zeroLot.replace(zeroLot.find("lot_size=\"100000\""), 17, "lot_size=\"0\"");
  std::string zeroPoint = Pair(2, "GBP", "USD", "0", "1.6000", "1.5997");
  Load(zeroLot + zeroPoint, Account("1", "USD", "10000"),
       Trade("11", "1", "EUR", "USD", "100000", "B", "1.2000") +
           Trade("12", "1", "GBP", "USD", "nan", "B", "1.5") +
           Trade("13", "1", "GBP", "USD", "100000", "B", "inf"));
  TDataGuard lk(DataLock());
  const TAccountData& a = AccountDataLocked();
  for (const auto& p : a.positions->items) {
    SCOPED_TRACE(p->f.strade_id);
    for (double v : {p->f.Lot, p->f.pl_, p->f.GrossPL_, p->f.NetPL_}) EXPECT_TRUE(std::isfinite(v));
  }
  // The trade with the amount "nan" is kept in the list but marked as null, not dropped like a
  // trade with an unknown instrument.
  EXPECT_TRUE(a.positions->ById("12")->f.isNull);
  TAccountModel* account = a.accounts->ById("1");
  for (double v : {account->f.FltPL, account->f.Equity_, account->f.UsblMr, account->f.OpenTrade_})
    EXPECT_TRUE(std::isfinite(v));
  // An exact comparison with the balance: none of the three positions may add even a small amount.
  EXPECT_DOUBLE_EQ(account->f.Equity_, 10000);
}

TEST_F(Accounts, ARateChangeMovesPositionsAndAccounts) {
  Load(kEurUsd, Account("1", "USD", "10000", "1000"),
       Trade("11", "1", "EUR", "USD", "100000", "B", "1.2000"));
  {
    TDataGuard lk(DataLock());
    TDealingRatesContainer& d = *MarketDataLocked().dealingRates;
    // The sell offer is the bid, at which the buy position closes, so this rate decides the
    // result: (1.2080 - 1.2000) / 0.0001 = 80 points. The buy offer moves along to keep the spread
    // at 2 points.
    d.Offer("EUR", "USD", "S")->ApplyRate("1.2080", "t", 1);
    d.Offer("EUR", "USD", "B")->ApplyRate("1.2082", "t", 1);
  }
  // The new rates were put straight into the offers; this call carries them on to the positions
  // and then to the account sums.
  RecalculateAfterRates();
  TDataGuard lk(DataLock());
  // 80 points, 800 USD; equity 10800, usable 9800.
  TOpenPositionModel* p = AccountDataLocked().positions->ById("11");
  EXPECT_NEAR(p->f.pl_, 80, 1e-9);
  EXPECT_NEAR(p->f.GrossPL_, 800, 1e-9);
  TAccountModel* account = AccountDataLocked().accounts->ById("1");
  EXPECT_NEAR(account->f.Equity_, 10800, 1e-9);
  EXPECT_NEAR(account->f.UsblMr, 9800, 1e-9);
}

TEST_F(Accounts, RecordsAppendedLaterAreLinkedByTheNextRecalculation) {
  Load(kEurUsd, Account("1", "USD", "10000"),
       Trade("11", "1", "EUR", "USD", "100000", "B", "1.2000"));
  // This extra pass settles the links while there is no stop yet. The next pass must then notice
  // by itself that the order list has grown.
  RecalculateAfterRates();
  TDataGuard lk(DataLock());
  const TAccountData& a = AccountDataLocked();
  TOpenPositionModel* p = a.positions->ById("11");
  EXPECT_FALSE(p->stopModel);
  // As the message stream adds a stop of the position: appended, nothing else told.
  auto stop = make<TOrderListModel>();
  stop->f.sorder_id = "31";
  stop->f.scond_type = "S";
  stop->f.strade_id = "11";
  stop->f.SRate = "1.1900";
  a.orders->items.push_back(stop);
  RecalculateAfterRates();
  // The link is made to the appended object itself, matched by its trade id "11" and type "S".
  EXPECT_EQ(p->stopModel.get(), stop.get());
  p->FormatTexts();
  EXPECT_EQ(p->f.sStop, "1.1900");
}

TEST_F(Accounts, TextsReadAfterTheMarketDataIsGoneUseNoStaleRecord) {
  Load(kEurUsd, Account("1", "USD", "10000"),
       Trade("11", "1", "EUR", "USD", "100000", "B", "1.2000"));
  ComPtr<IOpenPositionModel> p;
  AccountData().positions->GetOpenPositionByID(ComString("11"), &p);
  RecalculateAfterRates();  // the texts are now made on the next read
  MarketData().dealingRates->ClearAll();
  ReleaseMarketData();
  // The first read after a recalculation formats the text, and by now the offers are gone. It must
  // work from the figures kept in the position, not reach for its former offer.
  EXPECT_EQ(Text(p.get(), &IOpenPositionModel::get_sPL), "50.0");  // the last figures stay
  EXPECT_EQ(Text(p.get(), &IOpenPositionModel::get_sclose), "1.2050");
}

TEST_F(Accounts, ReadersOnAnotherThreadSeeOnlyWholeRecalculations) {
  Load(kEurUsd, Account("1", "USD", "10000", "1000"),
       Trade("11", "1", "EUR", "USD", "100000", "B", "1.2000"));
  TAccountData a = AccountData();
  ComPtr<IAccountModel> account;
  ComPtr<IOpenPositionModel> position;
  a.accounts->GetAccountByID(ComString("1"), &account);
  a.positions->GetOpenPositionByID(ComString("11"), &position);
  // This plain pointer is fetched under the lock and used for the whole test. That holds because
  // nothing reloads or clears the offers while the threads run.
  TOfferModel* sell;
  {
    TDataGuard lk(DataLock());
    sell = MarketDataLocked().dealingRates->Offer("EUR", "USD", "S");
  }
  std::atomic<bool> done{false};
  std::atomic<int> bad{0}, reads{0};
  // Bids 1.2050 and 1.2080: 500 or 800 USD, equity 10500 or 10800, "500.00" or "800.00".
  std::thread reader([&] {
    // The loop ends when the writer is done and at least 100 reads were made, so the check has
    // substance even if the writer finishes first.
    while (!done.load() || reads.load() < 100) {
      double equity = 0, gross = 0;
      ComString net;
      account->get_Equity(&equity);
      position->get_GrossPL(&gross);
      position->get_sNetPL(&net);
      // Each getter is a separate call, so a recalculation may fall between two of them and equity
      // may belong to one rate and gross to the other. Each value is therefore checked alone
      // against both states, not in combination.
      bool ok = (std::fabs(equity - 10500) < 1e-6 || std::fabs(equity - 10800) < 1e-6) &&
                (std::fabs(gross - 500) < 1e-6 || std::fabs(gross - 800) < 1e-6) &&
                (net.str() == "500.00" || net.str() == "800.00");
      // Failures are counted in an atomic and judged on the main thread after the join.
      if (!ok) ++bad;
      ++reads;
    }
  });
  for (int i = 0; i < 2000; ++i) {
    {
      TDataGuard lk(DataLock());
      // The offer changes before the positions are recalculated. A reader coming in between must
      // still get the figures of the previous rate, never a mixture.
      sell->ApplyRate(i % 2 ? "1.2050" : "1.2080", "t", 1);
    }
    RecalculateAfterRates();
  }
  done = true;
  // The reader uses locals of this test by reference, so it has to end before they go out of scope
  // and before the count is read.
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace dravel
