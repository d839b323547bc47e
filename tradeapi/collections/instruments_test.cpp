// The instruments collection over Dravel's quote records: lookups by index, identifier and
// currencies, derived values (points, point size, pip value), flags, and items that go with the
// records they wrap.
#include "tradeapi/collections/instruments.h"

#include <gtest/gtest.h>

#include "platform/xml/xml_node.h"
#include "tradecore/market/market_data.h"
#include "tradecore/market/market_text.h"
#include "tradecore/market/reference_rates.h"

namespace kestrix {
namespace {

using namespace platform::com;

// Builds one pair element for Load. The text is joined without escaping, so arguments must hold no
// quotes or markup. High and low repeat the current rate of their side, and the lot size stays at
// 100000, the figure the pip values below are worked from.
std::string Pair(const std::string& id, const std::string& c1, const std::string& c2, const std::string& point,
                 const std::string& buy, const std::string& sell) {
  return "<pair instrument_id=\"" + id + "\" sort_order=\"" + id + "\" ccy1=\"" + c1 + "\" ccy2=\"" + c2 +
         "\" point_size=\"" + point + "\" buy_rate=\"" + buy + "\" sell_rate=\"" + sell +
         "\" last_buy_rate=\"0\" last_sell_rate=\"0\" lot_size=\"100000\" ccy_contract=\"" + c1 +
         "\" left_intr=\"0.5\" right_intr=\"0.25\" datetime=\"1767607200000\" high_buy_rate=\"" + buy +
         "\" high_sell_rate=\"" + sell + "\" low_buy_rate=\"" + buy + "\" low_sell_rate=\"" + sell + "\" />";
}

// Fixture over the process-wide market data: each test starts from four fresh records and drops
// them at the end, so no test sees rates left by another.
struct Instruments : ::testing::Test {
  void SetUp() override {
    // The locale is set before any record is loaded, so that number and text handling does not
    // depend on the machine running the test.
    dravel::SetDravelLocale(platform::TLocaleSettings{});
    dravel::ReleaseMarketData();
    // The four pairs cover the pip value's paths: USD as second currency, JPY with a USD/JPY rate
    // to divide by, and GBP, which needs the GBP/USD record to multiply by.
    Load(Pair("1", "EUR", "USD", "0.0001", "1.2002", "1.2") + Pair("2", "USD", "JPY", "0.0001", "110.52", "110.5") +
         Pair("3", "EUR", "GBP", "0.0001", "0.71", "0.7") + Pair("4", "GBP", "USD", "0.0001", "2.01", "1.99"));
    records = dravel::MarketData().referenceRates;
    // The host is null, so these tests must keep away from history; CommitSubscription is the one
    // host-backed member they call.
    instruments = make<TInstruments>(dravel::ComPtr<dravel::ICurrencyReferenceRatesContainer>(records.get()), nullptr);
    instruments->Refresh();
  }
  void TearDown() override { dravel::ReleaseMarketData(); }
  // A failed ASSERT here leaves only Load, not the test that called it, so a parse error is
  // reported and the caller goes on with whatever records it has.
  void Load(const std::string& pairs) {
    std::string error;
    // The wrapping element gives the text the single root that XML demands, however many pairs are
    // passed.
    auto node = platform::xml::ParseXml("<pairs>" + pairs + "</pairs>", &error);
    ASSERT_TRUE(node) << error;
    dravel::LoadPairsOfReply(node->Node());
  }
  // Reads properties and calls methods alike with kMethod. A failed call is reported with its
  // dispatch id, and the test goes on with an empty Variant.
  Variant Get(IDispatch* o, DispId id, std::vector<Variant> args = {}) {
    Variant r;
    EXPECT_EQ(o->Invoke(id, InvokeKind::kMethod, Args(args.data(), args.size()), &r), S_OK) << id;
    return r;
  }
  std::string Text(IDispatch* o, DispId id) {
    ComString s;
    Get(o, id).toString(&s);
    return s.str();
  }
  double Number(IDispatch* o, DispId id) {
    // Starts at -1 so that a conversion that writes nothing cannot pass for the index 0 expected
    // of the first item.
    double d = -1;
    Get(o, id).toDouble(&d);
    return d;
  }
  ComPtr<dravel::TCurrencyReferenceRatesContainer> records;
  ComPtr<TInstruments> instruments;
};

TEST_F(Instruments, LookupsByIndexIdentifierAndCurrencies) {
  EXPECT_EQ(instruments->Count(), 4);
  auto first = instruments->Item(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(Text(first.get(), 2), "1");
  EXPECT_EQ(Text(first.get(), 34), "EUR");
  EXPECT_EQ(Number(first.get(), 1), 0);
  // Bid comes from sell_rate (1.2) and Ask from buy_rate (1.2002): the record names the sides from
  // the client's point of view.
  EXPECT_EQ(Number(first.get(), 38), 1.2);
  EXPECT_EQ(Number(first.get(), 39), 1.2002);
  const Variant timeValue = Get(first.get(), 37);  // the date points into the variant
  const auto* time = timeValue.get<Date>();
  ASSERT_NE(time, nullptr);
  EXPECT_GT(time->days, 46000);
  // Items out of range fail; lookups that find nothing give nothing.
  Variant r;
  // Four items have indexes 0 to 3, so 4 is the first one outside the list.
  const Variant five[] = {Variant(std::int32_t(4))};
  EXPECT_TRUE(failed(instruments->Invoke(1, InvokeKind::kPropertyGet, five, &r)));
  const Variant zero[] = {Variant(std::int32_t(0))};
  ASSERT_EQ(instruments->Invoke(1, InvokeKind::kPropertyGet, zero, &r), S_OK);  // Items(0)
  ComPtr<IDispatch> byItems;
  r.toObject(&byItems);
  EXPECT_EQ(byItems.get(), first.get());
  struct Case {
    std::vector<Variant> args;
    DispId member;
    const char* id;  // null: nothing
  };
  // An identifier must match exactly, so the leading blank in " 2" finds nothing. Currencies match
  // in either letter case but only in the record's order: EUR/GBP exists, GBP/EUR does not.
  const Case cases[] = {
      {{Variant("2")}, 6, "2"},           {{Variant(" 2")}, 6, nullptr},
      {{Variant("eur"), Variant("usd")}, 7, "1"}, {{Variant("GBP"), Variant("EUR")}, 7, nullptr},
  };
  for (const Case& c : cases) {
    // Get expects S_OK here too: a lookup without a match succeeds with an empty object, unlike
    // Items with a bad index.
    Variant found = Get(instruments.get(), c.member, c.args);
    ComPtr<IDispatch> item;
    found.toObject(&item);
    if (!c.id) {
      EXPECT_FALSE(item);
      continue;
    }
    ASSERT_TRUE(item);
    EXPECT_EQ(Text(item.get(), 2), c.id);
  }
  // The same item each time, while the records stay.
  EXPECT_EQ(instruments->Item(1).get(), instruments->ItemByID("2").get());
}

TEST_F(Instruments, PointsPointSizeAndPipValue) {
  struct Case {
    const char* id;
    std::int32_t points;
    double pointSize, pipValue;
  };
  const Case cases[] = {
      {"1", 4, 0.0001, 10},                    // USD second: 100000 x 0.0001
      {"2", 2, 0.01, 9.05},                    // JPY: 1000 / 110.51 midpoint
      {"3", 4, 0.0001, 20},                    // GBP: 10 x the GBP/USD midpoint of 2
  };
  // The JPY record also carries point_size 0.0001, yet 0.01 is expected, in step with its 2
  // points. Its pip is 100000 x 0.01 = 1000, and 1000 / 110.51 = 9.049, which rounds to 9.05.
  for (const Case& c : cases) {
    auto item = instruments->ItemByID(c.id);
    ASSERT_TRUE(item) << c.id;
    std::int32_t points = 0;
    Get(item.get(), 3).toInt32(&points);
    EXPECT_EQ(points, c.points) << c.id;
    EXPECT_EQ(Number(item.get(), 6), c.pointSize) << c.id;
    EXPECT_DOUBLE_EQ(Number(item.get(), 11), c.pipValue) << c.id;
  }
}

TEST_F(Instruments, FlagsSubscriptionAndANewSetOfRecords) {
  bool on = false;
  Get(instruments.get(), 5).toBool(&on);
  EXPECT_TRUE(on);
  Get(instruments.get(), 8, {Variant(false)});
  Get(instruments.get(), 5).toBool(&on);
  EXPECT_FALSE(on);
  // Switches all four items off at once; the loop checks each, and the single item set afterwards
  // shows that the flag belongs to the item.
  Get(instruments.get(), 4, {Variant(false)});
  for (std::int32_t i = 0; i < 4; ++i) {
    Get(instruments->Item(i).get(), 5).toBool(&on);
    EXPECT_FALSE(on) << i;
  }
  Get(instruments->Item(0).get(), 10, {Variant(true)});
  Get(instruments->Item(0).get(), 5).toBool(&on);
  EXPECT_TRUE(on);
  std::int32_t result = 0;
  Get(instruments.get(), 2).toInt32(&result);
  EXPECT_EQ(result, 27);  // no host: not implemented

  // A new logon brings other records: the items follow them.
  auto old = instruments->Item(0);
  // The old item is taken before this release, so from here on it must live by its own hold on the
  // record.
  dravel::ReleaseMarketData();
  Load(Pair("9", "AUD", "USD", "0.0001", "0.9", "0.89"));
  records = dravel::MarketData().referenceRates;
  instruments = make<TInstruments>(dravel::ComPtr<dravel::ICurrencyReferenceRatesContainer>(records.get()), nullptr);
  // Refresh is not called on the new collection: Count alone has to bring the list in line with
  // the container.
  EXPECT_EQ(instruments->Count(), 1);
  ASSERT_TRUE(instruments->Item(0));
  EXPECT_EQ(Text(instruments->Item(0).get(), 2), "9");
  EXPECT_EQ(Text(old.get(), 2), "1");  // an item kept by a client still reads its record
}

}  // namespace
}  // namespace kestrix
