// Market data: the pairs loader of the three containers, point sizes and bounds, pip rounding,
// rate shifts, rate changes of offers, conversion ratios, and what broken numbers do.
#include <cmath>

#include <gtest/gtest.h>

#include "platform/xml/xml_node.h"
#include "tradecore/market/market_data.h"
#include "tradecore/market/market_text.h"
#include "tradecore/settings/msg_items_list.h"
#include "tradecore/settings/settings_container.h"

namespace dravel {
namespace {
using platform::com::make;

// EXPECT and not ASSERT, since ASSERT works only in functions that return void. A text that does
// not parse is reported with its error and gives a null pointer.
ComPtr<platform::xml::IXmlNode> Xml(const std::string& text) {
  std::string error;
  ComPtr<platform::xml::IXmlNode> node = platform::xml::ParseXml(text, &error);
  EXPECT_TRUE(node) << error;
  return node;
}

// Builds one complete pair element. The id doubles as the sort order, and the high and low rates
// repeat the current ones, so a test that expects other values there needs its own text.
std::string Pair(const std::string& id, const std::string& c1, const std::string& c2,
                 const std::string& point, const std::string& buy, const std::string& sell) {
  return "<pair instrument_id=\"" + id + "\" sort_order=\"" + id + "\" ccy1=\"" + c1 +
         "\" ccy2=\"" + c2 + "\" point_size=\"" + point + "\" buy_rate=\"" + buy +
         "\" sell_rate=\"" + sell +
         "\" last_buy_rate=\"0\" last_sell_rate=\"0\" lot_size=\"100000\" ccy_contract=\"" + c1 +
         "\" left_intr=\"0.5\" right_intr=\"0.25\" datetime=\"1767607200000\" high_buy_rate=\"" +
         buy + "\" high_sell_rate=\"" + sell + "\" low_buy_rate=\"" + buy + "\" low_sell_rate=\"" +
         sell + "\" />";
}

class Market : public ::testing::Test {
 protected:
  // The market data and the locale outlive a single test, so both are put into a known state here:
  // a default locale for the number texts, new settings, and no containers left from an earlier
  // test.
  void SetUp() override {
    SetDravelLocale(platform::TLocaleSettings{});
    settings_ = make<TSettingsContainer>();
    ReleaseMarketData();
  }
  void TearDown() override { ReleaseMarketData(); }
  void Setting(const std::string& name, const std::string& value) {
    // The parsed document is a temporary that lives until the end of the statement, which covers
    // the whole Open call.
    settings_->Open(Xml("<settings><setting name=\"" + name +
                        "\" type=\"0\" system_id=\"\" value=\"" + value + "\" /></settings>")
                        ->Node());
  }
  // Takes and releases the data lock inside. Tests call it before they take their own guard, so
  // that the change notice goes out with no lock held.
  void Load(const std::string& pairs) {
    LoadPairsOfReply(Xml("<pairs>" + pairs + "</pairs>")->Node());
  }
  // Kept by the fixture for the whole test, so a test can change a setting between a load and a
  // lookup.
  ComPtr<TSettingsContainer> settings_;
};

// The expected bounds lie 10000 point sizes above the sell rate and below the buy rate. For
// EUR/USD that is 1, giving 1.2 + 1 = 2.2 and 1.1998 - 1 = 0.1998; for USD/JPY it is 100, giving
// 210.5 and 10.45. In the last case the size 0.0005 is refused as a Rate, so AfterPoint stays 0,
// yet it still sets the bounds: 0.9 + 5 and 0.9 - 5.
TEST_F(Market, PointSizesGiveDecimalsAndTheRatesGiveBounds) {
  struct Case {
    const char *c1, *c2, *point, *buy, *sell;
    const char* rate;
    int afterPoint, beforePoint;
    double up, down;
  } cases[] = {
      {"EUR", "USD", "0.0001", "1.1998", "1.2", "0.0001", 4, 1, 2.2, 0.1998},
      {"USD", "JPY", "0.01", "110.45", "110.5", "0.01", 2, 3, 210.5, 10.45},
      {"GBP", "USD", ".001", "1.5", "1.5", ".001", 3, 2, 11.5, -8.5},
      {"USD", "CHF", "0.0005", "0.9", "0.9", "", 0, 1, 5.9, -4.1},
  };
  std::string pairs;
  // Ids follow the order of the table from 1, which is why USD/JPY is looked up as 2 and id 9 is
  // unknown.
  int id = 1;
  for (const Case& c : cases)
    pairs += Pair(std::to_string(id++), c.c1, c.c2, c.point, c.buy, c.sell);
  Load(pairs);
  // The plain pointers used from here on are valid only under this guard.
  TDataGuard lk(DataLock());
  const TMarketData& m = MarketDataLocked();
  ASSERT_EQ(m.instruments->items.size(), 4u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.c1) + c.c2);
    TInstrumentModel* i = m.instruments->ByCur(c.c1, c.c2);
    // An assertion that stops the test, because the lines below read through the pointer.
    ASSERT_TRUE(i);
    EXPECT_EQ(i->f.Rate, c.rate);
    EXPECT_EQ(i->f.AfterPoint, c.afterPoint);
    EXPECT_EQ(i->f.BeforePoint, c.beforePoint);
    EXPECT_NEAR(i->f.BoundRateUp, c.up, 1e-9);
    EXPECT_NEAR(i->f.BoundRateDown, c.down, 1e-9);
    EXPECT_EQ(i->f.Name, std::string(c.c1) + "/" + c.c2);
  }
  // Lookups: by currencies ignoring case, by trimmed upper-case name, by id.
  EXPECT_EQ(m.instruments->ByCur("usd", "jpy")->f.Id, 2);
  EXPECT_EQ(m.instruments->IdByName(" eur/usd "), 1);
  EXPECT_EQ(m.instruments->IdByName("EUR/GBP"), -1);
  EXPECT_EQ(m.instruments->ById(9), nullptr);
  // Currencies in the order met, JPY without decimals.
  std::vector<std::string> names;
  for (const auto& c : m.currencies->items)
    names.push_back(c->f.Name + ":" + std::to_string(c->f.AfterPoint));
  EXPECT_EQ(names, (std::vector<std::string>{"EUR:2", "USD:2", "JPY:0", "GBP:2", "CHF:2"}));
  // Two offers and one dealing rates model per pair, one quote record per pair.
  EXPECT_EQ(m.dealingRates->items.size(), 4u);
  EXPECT_EQ(m.dealingRates->offers.size(), 8u);
  EXPECT_EQ(m.referenceRates->items.size(), 4u);
  // The pair was loaded with sell 110.5, so this offer must carry that rate and not the 110.45 of
  // the buy side.
  TOfferModel* sell = m.dealingRates->Offer("USD", "JPY", "S");
  ASSERT_TRUE(sell);
  EXPECT_EQ(sell->f.InstrumentId, 2);
  EXPECT_DOUBLE_EQ(sell->f.Rate, 110.5);
  EXPECT_EQ(sell->drm.get(), m.dealingRates->ByCCY("USD", "JPY"));
  // A reversed lookup finds the last offer of the swapped pair.
  EXPECT_EQ(m.dealingRates->Offer("JPY", "USD", "B"), m.dealingRates->Offer("USD", "JPY", "B"));
}

TEST_F(Market, QuoteRecordsTakeTheirInstrumentAndRateTexts) {
  Load(Pair("7", "USD", "JPY", "0.01", "110.4", "110.45"));
  TDataGuard lk(DataLock());
  TCurrencyReferenceRatesModel* q = MarketDataLocked().referenceRates->ByCCY("USD", "JPY");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->f.InstrumentId, 7);
  EXPECT_EQ(q->f.SInstrumentId, "7");
  EXPECT_EQ(q->f.lot_size, 100000);
  EXPECT_DOUBLE_EQ(q->f.point_size, 0.01);
  // The server text "110.4" gains a digit because the point size 0.01 gives two decimals.
  EXPECT_EQ(q->f.SBuy_rate, "110.40");
  EXPECT_EQ(q->f.SSell_rate, "110.45");
  // The pair is sent with last_buy_rate "0", and the record shows the current buy rate in its
  // place.
  EXPECT_EQ(q->f.slast_buy_rate, "110.40");
  EXPECT_EQ(q->f.shigh_rate, "110.40");  // the high buy rate as a rate text of the pair
  EXPECT_EQ(q->f.stime, "10:00:00");     // 2026-01-05 10:00:00
  double bid = 0, ask = 0;               // the members take the lock again: fine on the same thread
  EXPECT_EQ(q->get_BID(&bid), platform::com::S_OK);
  EXPECT_EQ(q->get_ASK(&ask), platform::com::S_OK);
  EXPECT_DOUBLE_EQ(bid, 110.45);
  EXPECT_DOUBLE_EQ(ask, 110.4);
}

// 0.00025 is 2.5 pips and goes to the even 2, while 0.00035 is 3.5 pips and goes to 4. 0.00002 is
// a fifth of a pip and would round to nothing, so it is raised to one pip. The cases with 7 and 0
// decimals have no pip size and give 0.
TEST_F(Market, PipRoundingIsHalfToEvenAndNeverBelowOnePip) {
  struct Case {
    double value;
    int afterPoint;
    double expected;
  } cases[] = {
      {0.00037, 4, 0.0004}, {0.00002, 4, 0.0001}, {0.00025, 4, 0.0002}, {0.00035, 4, 0.0004},
      {0.125, 2, 0.12},     {0.15, 1, 0.2},       {0.5, 7, 0},          {0.5, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(RoundValueToPips(c.value, c.afterPoint), c.expected, 1e-12)
        << c.value << " at " << c.afterPoint;
  EXPECT_DOUBLE_EQ(PipSizeByAfterPoint(5), 0.00001);
  EXPECT_DOUBLE_EQ(PipSizeByAfterPoint(0), 0);
}

TEST_F(Market, TraderShiftsMoveEveryIncomingRate) {
  // Set before the load, because the shift is added as a rate comes in. It counts in pips: 2 at
  // point size 0.0001 turns 1.2000 into 1.2002.
  Setting("TRADER_BUY_RATE_SHIFT", "2");
  Load(Pair("1", "EUR", "USD", "0.0001", "1.2000", "1.1998"));
  TDataGuard lk(DataLock());
  const TMarketData& m = MarketDataLocked();
  TDealingRatesModel* d = m.dealingRates->ByCCY("EUR", "USD");
  EXPECT_NEAR(d->f.buy, 1.2002, 1e-12);
  EXPECT_EQ(d->f.strate_by, "1.2002");
  EXPECT_NEAR(d->f.sell, 1.1998, 1e-12);  // no sell shift setting: nothing added
  EXPECT_EQ(d->f.strate_sell, "1.1998");
  // The shift has to show alike in the pair's model, its offer and the quote record, or the client
  // would see different prices for one pair.
  EXPECT_NEAR(m.dealingRates->Offer("EUR", "USD", "B")->f.Rate, 1.2002, 1e-12);
  EXPECT_EQ(m.referenceRates->ByCCY("EUR", "USD")->f.SBuy_rate, "1.2002");
}

TEST_F(Market, SetRateMovesThePairAndRemembersTheDirection) {
  Load(Pair("1", "EUR", "USD", "0.0001", "1.1990", "1.1988"));
  TDataGuard lk(DataLock());
  TOfferModel* buy = MarketDataLocked().dealingRates->Offer("EUR", "USD", "B");
  // The load starts at 1.1990, so the first two rates rise. The third equals the second and must
  // leave the direction at 1 instead of clearing it.
  const char* rates[] = {"1.2000", "1.2001", "1.2001"};
  int dirs[] = {1, 1, 1};
  for (int i = 0; i < 3; ++i) {
    buy->ApplyRate(rates[i], "t", 1);
    EXPECT_EQ(buy->drm->f.buyDir, dirs[i]) << i;
  }
  EXPECT_DOUBLE_EQ(buy->drm->f.buy, 1.2001);
  EXPECT_EQ(buy->drm->f.strate_by, "1.2001");
  buy->ApplyRate("1.1999", "t", 1);
  EXPECT_EQ(buy->drm->f.buyDir, -1);
  // Broken rates keep the last sound one, in the offer and in its pair.
  for (const char* broken : {"", "abc", "nan", "inf", "-inf"}) {
    // "nan" and "inf" are in the list because common number parsers accept them, so a check for
    // unreadable text alone would let them through.
    buy->ApplyRate(broken, "t", 1);
    EXPECT_DOUBLE_EQ(buy->f.Rate, 1.1999) << broken;
    EXPECT_DOUBLE_EQ(buy->drm->f.buy, 1.1999) << broken;
  }
}

TEST_F(Market, ConversionRatios) {
  Load(Pair("1", "USD", "JPY", "0.01", "110.00", "109.90") +
       Pair("2", "EUR", "USD", "0.0001", "1.2002", "1.2000"));
  TDataGuard lk(DataLock());
  const TDealingRatesContainer& d = *MarketDataLocked().dealingRates;
  // Equal currencies need no pair, and the ratio is exactly 1.
  EXPECT_EQ(d.ConversionRatio("EUR", "EUR", 5, 0), 1);
  EXPECT_DOUBLE_EQ(d.ConversionRatio("JPY", "USD", 5, 0), 1 / 110.0);   // sell side: 1 / buy
  EXPECT_DOUBLE_EQ(d.ConversionRatio("JPY", "USD", -5, 0), 1 / 109.9);  // buy side: 1 / sell
  EXPECT_DOUBLE_EQ(d.ConversionRatio("JPY", "USD", -5, 1), 1 / 110.0);  // conversion rule: sell
  // Along the pair's own direction the sell rate is used as it is, with no reciprocal.
  EXPECT_DOUBLE_EQ(d.ConversionRatio("USD", "JPY", 5, 0), 109.9);
  EXPECT_EQ(d.ConversionRatio("JPY", "EUR", 5, 0), 0);  // no DEFAULT_CURRENCY setting
  // Takes effect at the next lookup without another load, so the ratio cannot rest on a value
  // remembered from the call before.
  Setting("DEFAULT_CURRENCY", "USD");
  // JPY -> USD -> EUR: (1 / 110) * (1 / 1.2002) on the sell side.
  EXPECT_NEAR(d.ConversionRatio("JPY", "EUR", 5, 0), 1 / 110.0 / 1.2002, 1e-15);
  // No loaded pair contains GBP, so the default currency gives no route either.
  EXPECT_EQ(d.ConversionRatio("GBP", "EUR", 5, 0), 0);
}

TEST_F(Market, CrossRatesAndConversionThroughAnyCurrency) {
  Load(Pair("1", "EUR", "USD", "0.0001", "1.2052", "1.2050") +
       Pair("2", "USD", "JPY", "0.01", "120.00", "119.98"));
  // MarketData() and not the locked form, since this test takes no guard: the reference keeps the
  // container alive and the methods lock for themselves.
  ComPtr<TDealingRatesContainer> d = MarketData().dealingRates;
  double buy = 0, sell = 0;
  d->GetCrossRecalcRates(ComString("EUR"), ComString("USD"), &buy, &sell);
  EXPECT_DOUBLE_EQ(buy, 1.2052);
  EXPECT_DOUBLE_EQ(sell, 1.2050);
  d->GetCrossRecalcRates(ComString("USD"), ComString("EUR"), &buy, &sell);
  EXPECT_DOUBLE_EQ(buy, 1 / 1.2052);
  EXPECT_DOUBLE_EQ(sell, 1 / 1.2050);
  // buy and sell still hold the results of the call before, so the zeros show that a missing pair
  // overwrites both outputs.
  d->GetCrossRecalcRates(ComString("GBP"), ComString("USD"), &buy, &sell);
  EXPECT_EQ(buy, 0);
  EXPECT_EQ(sell, 0);
  // No DEFAULT_CURRENCY: JPY -> EUR only through a pivot of the currency list (EUR fails, USD
  // works): 1 / 120 * 1 / 1.2052 on the sell side.
  double ratio = 1;
  // ratio starts at 1, which makes the 0 below a written result and not a leftover.
  d->GetRateConvertionRatio(ComString("JPY"), ComString("EUR"), 5, 0, &ratio);
  EXPECT_EQ(ratio, 0);
  d->GetRateConvertionRatioWithCross(ComString("JPY"), ComString("EUR"), 5, 0, &ratio);
  EXPECT_DOUBLE_EQ(ratio, 1 / 120.0 * (1 / 1.2052));
  // CHF is in no loaded pair, so each middle currency fails on the second step.
  d->GetRateConvertionRatioWithCross(ComString("JPY"), ComString("CHF"), 5, 0, &ratio);
  EXPECT_EQ(ratio, 0);
}

TEST_F(Market, OffersElementMergesTheSidesIntoOneModelPerPair) {
  Load(Pair("1", "EUR", "USD", "0.0001", "1.2052", "1.2050"));
  // The two offers differ on purpose in case, in a trailing space and in the decimal sign. They
  // must still end in one model, with "1,2063" read as 1.2063.
  auto offers = Xml(
      "<offers><offer offer_id=\"7\" ccy1=\"EUR\" ccy2=\"USD\" sb=\"B\" rate=\"1.2060\" time=\"t\" "
      "feed_id=\"f\" feed_change=\"c\" point_size=\"0.0001\" />"
      "<offer offer_id=\"8\" ccy1=\"eur\" ccy2=\"usd \" sb=\"S\" rate=\"1,2063\" time=\"t\" "
      "feed_id=\"f\" feed_change=\"c\" point_size=\"0.0001\" /></offers>");
  ComPtr<TDealingRatesContainer> d = MarketData().dealingRates;
  ASSERT_EQ(d->OpenFromXML(offers.get()), platform::com::S_OK);
  TDataGuard lk(DataLock());
  // The server's buy offer is the client's sell rate; the second currency pair text matches the
  // first trimmed and ignoring case.
  ASSERT_EQ(d->items.size(), 1u);
  EXPECT_DOUBLE_EQ(d->items[0]->f.sell, 1.2060);
  EXPECT_DOUBLE_EQ(d->items[0]->f.buy, 1.2063);
  // The load had already made two offers. The count is still 2, so those of the element do not
  // pile up on top of them.
  ASSERT_EQ(d->offers.size(), 2u);
  TOfferModel* seven = d->OfferById(7);
  ASSERT_TRUE(seven);
  // Offer 7 was sent as "B" and is kept under the client's side.
  EXPECT_EQ(seven->f.ssb, "S");
  EXPECT_EQ(seven->f.InstrumentId, 1);
  EXPECT_EQ(seven->drm.get(), d->items[0].get());
  EXPECT_EQ(d->OfferById(8)->f.InstrumentId, -1);  // "eur"/"usd ": no instrument by that name
}

TEST_F(Market, BrokenPairsAreSkippedOrKeepSoundValues) {
  ComPtr<TMsgItemsList> list = TMsgItemsList::Library();
  std::int32_t before = 0;
  // The message list is shared by the process and may hold lines from earlier tests, so the test
  // compares counts.
  list->get_Count(&before);
  // No ccy2: the instrument is left out and logged; rates that are no numbers leave the rate
  // fields as they start, and a zero rate gives no infinite conversion.
  Load(
      "<pair instrument_id=\"1\" sort_order=\"1\" ccy1=\"EUR\" point_size=\"0.0001\" "
      "buy_rate=\"1\" sell_rate=\"1\" />" +
      Pair("2", "USD", "JPY", "0.01", "abc", "inf") + Pair("3", "EUR", "GBP", "0.0001", "0", "0"));
  std::int32_t after = 0;
  list->get_Count(&after);
  // At least one and not exactly one, because three loaders read the same pairs and more than one
  // may log the same fault.
  EXPECT_GE(after - before, 1);
  TDataGuard lk(DataLock());
  const TMarketData& m = MarketDataLocked();
  // Of the three pairs only the one without ccy2 is missing: a rate that is no number does not
  // cost a pair its instrument.
  EXPECT_EQ(m.instruments->items.size(), 2u);
  EXPECT_TRUE(m.instruments->error);
  TDealingRatesModel* d = m.dealingRates->ByCCY("USD", "JPY");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->f.buy, 0);
  EXPECT_EQ(d->f.sell, 0);
  // The text is kept as it was sent even though no number came of it.
  EXPECT_EQ(d->f.strate_by, "abc");
  // EUR/GBP has rate 0 and USD/JPY has no readable rate. Both ratios would need the reciprocal of
  // 0 and give 0 instead of infinity.
  EXPECT_EQ(m.dealingRates->ConversionRatio("GBP", "EUR", 5, 0), 0);
  EXPECT_EQ(m.dealingRates->ConversionRatio("JPY", "USD", 5, 0), 0);
}

TEST_F(Market, ParseOfferFromPairReloadsTheOffersOfAPairInPlace) {
  Load(Pair("1", "EUR", "USD", "0.0001", "1.2002", "1.2000"));
  TDataGuard lk(DataLock());
  TDealingRatesContainer& d = *MarketDataLocked().dealingRates;
  // Held across the reload to show below that the offer object itself survives.
  TOfferModel* sell = d.Offer("EUR", "USD", "S");
  std::string error;
  ASSERT_TRUE(d.AddOffersOfPair(Xml(Pair("1", "EUR", "USD", "0.0001", "1.3002", "1.3000"))->Node(),
                                true, &error))
      << error;
  EXPECT_EQ(d.offers.size(), 2u);
  // The same object and not an equal one: pointers to an offer stay good over a reload, and the
  // new sell rate 1.3 can be read through the old pointer.
  EXPECT_EQ(d.Offer("EUR", "USD", "S"), sell);
  EXPECT_DOUBLE_EQ(sell->f.Rate, 1.3);
}

}  // namespace
}  // namespace dravel
