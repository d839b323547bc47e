// The quote object classes read through IDispatch after loading their binary forms.
#include "streamfeed/objects/quote_objects.h"

#include <gtest/gtest.h>

#include "platform/com/enum_variant.h"
#include "streamfeed/messages/date_time.h"
#include "streamfeed/messages/quote_records.h"

namespace pavondo {
namespace {

using namespace platform::com;

// Each test builds a record, writes its binary form, loads that through ISerializable and reads
// the object back through IDispatch alone. StreamOf and LoadQuote make the path from form to
// object, Get and Fails make the dispatch call, and ObjectOf turns a returned Variant into an
// interface. Besides values, the tests pin down which calls are refused and with which HRESULT.
// They also fix who shares an object: what a caller still holds survives the next Load, and what
// nobody holds is filled again.
Variant Get(IDispatch* o, DispId id, std::vector<Variant> args = {}, HRESULT* hr = nullptr) {
  Variant r;
  // Arguments decide the kind of call: without any it is a property get, even for Clear, and with
  // some it is a method call, even for a parametrised property such as Session(type).
  HRESULT h = o->Invoke(id, args.empty() ? InvokeKind::kPropertyGet : InvokeKind::kMethod, args, &r);
  // A caller that passes hr judges the result itself; otherwise anything but S_OK fails the test
  // here.
  if (hr) *hr = h;
  else EXPECT_EQ(h, S_OK) << "member " << id;
  return r;
}
// Passing its own hr keeps Get from reporting the failure, so the caller can compare the code.
// S_OK comes back when the call did not fail.
HRESULT Fails(IDispatch* o, DispId id, std::vector<Variant> args = {}) {
  HRESULT hr = S_OK;
  Get(o, id, std::move(args), &hr);
  return hr;
}
// Null when the Variant holds no object, which the tests use to check for an absent session.
template <class I>
ComPtr<I> ObjectOf(const Variant& v) {
  ComPtr<I> out;
  v.toObject(&out);
  return out;
}

// The stream is left positioned behind the last byte, so Load has to seek to the start itself.
ComPtr<IStream> StreamOf(const std::string& form) {
  auto s = createMemoryStream();
  s->Write(form.data(), static_cast<std::uint32_t>(form.size()), nullptr);
  return s;
}

// Fields not set here, such as record and source, keep their defaults, and the tests rely on that.
// The last prices 101.5 and 100 are chosen to give a Change of exactly 1.5.
QuoteRecord SampleQuote() {
  QuoteRecord q;
  q.symbol = MakeSymbolField("ESH7");
  q.element = '1';
  q.exchange = 'A';
  q.unitCode = 'A';
  q.bid = 1.24f;
  q.bidSize = 5;
  q.ask = 1.25f;
  q.askSize = 3;
  q.permission = 7;  // not a known permission
  q.timestamp = MakeDateTime(2007, 3, 9, 14, 30, 5);
  q.sessions[pvdCombined].last = 101.5f;
  q.sessions[pvdCombined].flags[3] = 'a';
  q.sessions[pvdPrevious].last = 100.0f;
  q.sessions[9].last = 1;  // a type no Session object is made for
  return q;
}

// The checks are EXPECT, so a failed load is reported but the quote is still returned and the test
// goes on.
ComPtr<IQuote> LoadQuote(const QuoteRecord& q) {
  std::string form;
  EXPECT_TRUE(WriteQuote(q, form));
  auto quote = CreateQuote();
  EXPECT_EQ(quote.query<ISerializable>()->Load(StreamOf(form).get()), S_OK);
  return quote;
}

TEST(QuoteObject, MembersAfterLoad) {
  auto quote = LoadQuote(SampleQuote());
  EXPECT_EQ(Get(quote.get(), 1), Variant("ESH7"));
  EXPECT_EQ(Get(quote.get(), 2), Variant("")) << "record character 0";
  EXPECT_EQ(Get(quote.get(), 4), Variant("1"));
  EXPECT_EQ(Get(quote.get(), 6), Variant(1.24f));
  EXPECT_EQ(Get(quote.get(), 7), Variant(std::int32_t{5}));
  EXPECT_EQ(Get(quote.get(), 9), Variant(std::int32_t{3}));
  EXPECT_EQ(Get(quote.get(), 11), Variant(Date{ToOleDate(MakeDateTime(2007, 3, 9, 14, 30, 5))}));
  EXPECT_EQ(Get(quote.get(), 12), Variant(1.5f)) << "101.5 - 100";
  EXPECT_EQ(Get(quote.get(), 15), Variant("A"));
  EXPECT_EQ(Get(quote.get(), 16), Variant(std::int32_t{0})) << "unknown permission";
  // Format 0 writes two decimals here: 1.5 becomes "1.50".
  EXPECT_EQ(Get(quote.get(), 19, {Variant(1.5), Variant(std::int32_t{0})}), Variant("1.50"));

  auto combined = ObjectOf<ISession>(Get(quote.get(), 13, {Variant(std::int32_t{1})}));
  ASSERT_TRUE(combined);
  EXPECT_EQ(Get(combined.get(), 7), Variant(101.5f));
  // Flags counts from 1, so Flags(4) reads flags[3], the 'a' of the sample; 5 lies past the end.
  EXPECT_EQ(Get(combined.get(), 15, {Variant(std::int32_t{4})}), Variant("a"));
  EXPECT_EQ(Fails(combined.get(), 15, {Variant(std::int32_t{5})}), E_INVALIDARG);
  EXPECT_FALSE(ObjectOf<ISession>(Get(quote.get(), 13, {Variant(std::int32_t{3})})))
      << "no such session: S_OK and no object";
  // Type 5 is out of range and refused, unlike type 3 above, which is accepted although the quote
  // has no such session.
  EXPECT_EQ(Fails(quote.get(), 13, {Variant(std::int32_t{5})}), E_INVALIDARG);
}

TEST(QuoteObject, ChangeNeedsBothSessionsAndFormsHaveLimits) {
  QuoteRecord q = SampleQuote();
  // With only the combined session left there is nothing to subtract from, and Change gives 0
  // rather than 101.5.
  q.sessions.erase(pvdPrevious);
  EXPECT_EQ(Get(LoadQuote(q).get(), 12), Variant(0.0f));

  auto quote = CreateQuote();
  auto serial = quote.query<ISerializable>();
  EXPECT_EQ(serial->Load(nullptr), E_POINTER);
  EXPECT_EQ(serial->Load(StreamOf(std::string(50, 'x')).get()), E_FAIL);
  // The source is empty up to here, so each character adds one byte and the form reaches exactly
  // 1500. WriteQuote still produces that size while Load refuses it.
  q.source.assign(1500 - QuoteFormSize(q), 'x');  // a form of 1500 bytes
  std::string form;
  ASSERT_TRUE(WriteQuote(q, form));
  ASSERT_EQ(form.size(), 1500u);
  EXPECT_EQ(serial->Load(StreamOf(form).get()), E_FAIL);
  EXPECT_EQ(Get(quote.get(), 1), Variant("")) << "a failed load leaves the object empty";

  // Save gives back the form it was loaded from.
  auto loaded = LoadQuote(SampleQuote());
  // Comparing bytes also covers what no member shows, such as the session stored under type 9.
  auto out = createMemoryStream();
  ASSERT_EQ(loaded.query<ISerializable>()->Save(out.get()), S_OK);
  std::string saved, expected;
  readAll(out.get(), &saved);
  WriteQuote(SampleQuote(), expected);
  EXPECT_EQ(saved, expected);
}

TEST(BookObject, SharedCollections) {
  BookRecord b;
  b.symbol = MakeSymbolField("ESH7");
  b.askCount = 3;
  b.askPrices = {1.5f, 1.75f, 2.0f};
  b.askSizes = {1, 2, 3};
  std::string form;
  ASSERT_TRUE(WriteBook(b, form));
  auto book = CreateBookQuote();
  ASSERT_EQ(book.query<ISerializable>()->Load(StreamOf(form).get()), S_OK);
  auto asks = ObjectOf<IValues>(Get(book.get(), 21));
  // A side without entries still gives a collection, with Count 0, so a host need not test for a
  // missing object.
  auto bids = ObjectOf<IValues>(Get(book.get(), 23));
  EXPECT_EQ(Get(asks.get(), 2), Variant(std::int32_t{3}));
  EXPECT_EQ(Get(bids.get(), 2), Variant(std::int32_t{0}));
  // Item counts from 1: Item(1) is askPrices[0], 1.5.
  EXPECT_EQ(Get(asks.get(), 0, {Variant(std::int32_t{1})}), Variant(1.5f));
  EXPECT_EQ(ObjectOf<IValues>(Get(book.get(), 21)).get(), asks.get()) << "not a copy";
}

// The control fills a quote or book anew when no host holds it; what a host still holds (a
// session, a collection) keeps the values it had, and free parts are reused.
TEST(QuoteObject, FilledAnewKeepsWhatAHostHolds) {
  // The second form differs in two ways: the combined last price moves from 101.5 to 102, and the
  // previous session is missing.
  std::string first, second;
  QuoteRecord q = SampleQuote();
  ASSERT_TRUE(WriteQuote(q, first));
  q.sessions[pvdCombined].last = 102.0f;
  q.sessions.erase(pvdPrevious);
  ASSERT_TRUE(WriteQuote(q, second));

  auto quote = CreateQuote();
  auto serial = quote.query<ISerializable>();
  ASSERT_EQ(serial->Load(StreamOf(first).get()), S_OK);
  auto held = ObjectOf<ISession>(Get(quote.get(), 13, {Variant(std::int32_t{1})}));
  ASSERT_EQ(serial->Load(StreamOf(second).get()), S_OK);
  EXPECT_EQ(Get(held.get(), 7), Variant(101.5f)) << "a held session is not overwritten";
  auto combined = ObjectOf<ISession>(Get(quote.get(), 13, {Variant(std::int32_t{1})}));
  EXPECT_NE(combined.get(), held.get());
  EXPECT_EQ(Get(combined.get(), 7), Variant(102.0f));
  EXPECT_FALSE(ObjectOf<ISession>(Get(quote.get(), 13, {Variant(std::int32_t{2})})))
      << "a session the new form lacks is gone";
  EXPECT_EQ(Get(quote.get(), 12), Variant(0.0f));
  // Only the address is kept. The quote still holds the session, so the pointer stays valid after
  // the reset below, which removes the host's reference and makes the session free for reuse.
  ISession* freed = combined.get();
  combined.reset();
  ASSERT_EQ(serial->Load(StreamOf(first).get()), S_OK);
  EXPECT_EQ(Get(quote.get(), 12), Variant(1.5f));
  EXPECT_EQ(ObjectOf<ISession>(Get(quote.get(), 13, {Variant(std::int32_t{1})})).get(), freed)
      << "a session nobody holds is reused";

  BookRecord b;
  b.symbol = MakeSymbolField("ESH7");
  b.askCount = 2;
  b.askPrices = {1.5f, 1.75f};
  std::string bookForm;
  ASSERT_TRUE(WriteBook(b, bookForm));
  auto book = CreateBookQuote();
  ASSERT_EQ(book.query<ISerializable>()->Load(StreamOf(bookForm).get()), S_OK);
  auto asks = ObjectOf<IValues>(Get(book.get(), 21));
  // The temporary reference ends with this statement, so the bid list counts as free at the next
  // Load while asks stays held. The raw pointer is only compared, never called.
  IValues* bids = ObjectOf<IValues>(Get(book.get(), 23)).get();
  ASSERT_EQ(book.query<ISerializable>()->Load(StreamOf(bookForm).get()), S_OK);
  EXPECT_EQ(Get(asks.get(), 2), Variant(std::int32_t{2})) << "the held list is left alone";
  EXPECT_NE(ObjectOf<IValues>(Get(book.get(), 21)).get(), asks.get());
  EXPECT_EQ(Get(ObjectOf<IValues>(Get(book.get(), 21)).get(), 2), Variant(std::int32_t{2}));
  EXPECT_EQ(ObjectOf<IValues>(Get(book.get(), 23)).get(), bids) << "a free list is reused";
}

TEST(CumulativeVolumeObject, ItemByPositionOrPrice) {
  VolumeTableRecord v;
  v.symbol = MakeSymbolField("ESH7");
  v.volumes = {{1.5f, 10}, {2.5f, 20}};
  std::string form;
  ASSERT_TRUE(WriteVolumeTable(v, form));
  auto cv = CreateCumulativeVolume();
  ASSERT_EQ(cv.query<ISerializable>()->Load(StreamOf(form).get()), S_OK);
  // Item returns a VolumePair, whose default member 0 is the volume.
  auto volumeOf = [&](Variant index) {
    return Get(ObjectOf<IVolumePair>(Get(cv.get(), 0, {index})).get(), 0);
  };
  // The Variant's type selects the lookup: an integer is a position from 1, a float is a price
  // that must be in the table. So 1 finds the pair at 1.5, and 2.5f finds the pair at 2.5.
  EXPECT_EQ(volumeOf(Variant(std::int16_t{1})), Variant(std::int32_t{10})) << "lowest price";
  EXPECT_EQ(volumeOf(Variant(2.5f)), Variant(std::int32_t{20}));
  // Positions 0 and 3 lie outside 1 to 2 and no pair has the price 2.0. The text and the double
  // are refused for their type, even though 1.5 is a price in the table.
  for (Variant bad : {Variant(std::int32_t{0}), Variant(std::int32_t{3}), Variant(2.0f),
                      Variant("1"), Variant(1.5)})
    EXPECT_EQ(Fails(cv.get(), 0, {bad}), E_INVALIDARG) << bad.describe();
  auto items = ObjectOf<IEnumVariant>(Get(cv.get(), kDispIdNewEnum, {}));
  Variant got[3];
  std::uint32_t fetched = 0;
  // Asking for three of two items fills two and returns S_FALSE, the usual end signal of an
  // enumerator.
  EXPECT_EQ(items->Next(3, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
}

// Values mixes types freely, here a text and a double, but is indexed by integers only. Remove
// answers E_NOTIMPL, so Clear is the way to take items out.
TEST(ValuesObject, ItemTakesIntegersOnly) {
  auto values = CreateValues();
  Get(values.get(), 1, {Variant("a")});
  Get(values.get(), 1, {Variant(2.5)});
  EXPECT_EQ(Get(values.get(), 0, {Variant(std::int16_t{1})}), Variant("a"));
  EXPECT_EQ(Fails(values.get(), 0, {Variant("1")}), E_INVALIDARG);
  EXPECT_EQ(Fails(values.get(), 0, {Variant(std::int32_t{3})}), E_INVALIDARG);
  EXPECT_EQ(Fails(values.get(), 4, {Variant(std::int32_t{1})}), E_NOTIMPL);
  Get(values.get(), 3, {});
  EXPECT_EQ(Get(values.get(), 2), Variant(std::int32_t{0}));
}

TEST(SymbolObject, Classification) {
  auto symbol = CreateSymbol();
  EXPECT_EQ(Get(symbol.get(), 1), Variant(""));
  EXPECT_EQ(Fails(symbol.get(), 2), E_FAIL) << "before the first put";
  Variant text("esh7");
  // The put upper-cases the text and splits it: "esh7" becomes ESH7 with root ES, month H and year
  // 7.
  ASSERT_EQ(symbol->Invoke(1, InvokeKind::kPropertyPut, Args(&text, 1), nullptr), S_OK);
  EXPECT_EQ(Get(symbol.get(), 1), Variant("ESH7"));
  EXPECT_EQ(Get(symbol.get(), 2), Variant(std::int32_t{1}));
  EXPECT_EQ(Get(symbol.get(), 3), Variant("ES"));
  EXPECT_EQ(Get(symbol.get(), 4), Variant("H"));
  EXPECT_EQ(Get(symbol.get(), 5), Variant("7"));
  EXPECT_EQ(Get(symbol.get(), 7), Variant(false));
}

}  // namespace
}  // namespace pavondo
