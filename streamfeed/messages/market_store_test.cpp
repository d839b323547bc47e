// Tests of the apply rules: messages in, store state out (entry creation, day roll, session
// choice, refresh rules, element updates, trades, books, cumulative volume), and isolation of
// other symbols from bad input.
#include "streamfeed/messages/market_store.h"

#include <gtest/gtest.h>

#include <functional>

#include "streamfeed/messages/wire_text_test_util.h"

namespace pavondo {
namespace {

using pavondo::testing::Wire;

// 14:30:05 on 9 March 2007, as the server last said.
const char* const kServerTime = "^#20070309143005$";
const DateTime kServer = MakeDateTime(2007, 3, 9, 14, 30, 5);
// Differs from kServer in every part, from year to second, so a record stamped from the wrong
// clock fails its comparison.
const DateTime kNow = MakeDateTime(2026, 12, 14, 10, 20, 30);

// Open 98, high 99, low 97, last 98.5, bid 98.3125, ask 98.625, previous last 98.25, previous
// volume 1000, previous open interest 2000, volume 3000; day "A" (11), session "1".
const char* const kRefreshA = "^2ESH7,1|4A00,9800,9900,9700,9816,9810,9820,-,9808,-,-,-,1000,2000,3000,A1$";

// The fixture of these tests: one store and one decoder, driven only by message text. GoogleTest
// builds a new object per test, so no state passes between tests. The members are public because
// the check lambdas of ElementUpdates reach them through a StoreTest reference.
class StoreTest : public ::testing::Test {
 public:
  // Update records are stamped with the store's server time, so it has to be set before a test
  // feeds its first record.
  void SetUp() override { feed(kServerTime); }
  ApplyResult feed(std::string_view text) {
    // The converted message is a temporary that lives until this statement ends, which covers both
    // parse and apply. The returned symbol refers to the entry's key, not to the message, so it
    // stays usable afterwards.
    return decoder_.decodeAndApply(Wire(text), store_, kNow);
  }
  // A message applied to a new store holding only ESH7 after kRefreshA.
  ApplyResult feedAfterRefresh(std::string_view text) {
    // Replacing the store destroys its entries, so a reference or pointer taken from it earlier is
    // dangling after this. The server time goes with it, which is why it is fed again before the
    // refresh.
    store_ = MarketStore{};
    feed(kServerTime);
    feed(kRefreshA);
    return feed(text);
  }
  const SymbolEntry* entry(std::string_view symbol) const { return store_.find(symbol); }
  // Checks neither the entry nor the optional, so call it only after a message that gave the
  // symbol a quote.
  QuoteRecord& quote(std::string_view symbol = "ESH7") { return *store_.find(symbol)->quote; }
  SessionRecord& combined(std::string_view symbol = "ESH7") {
    // at() throws when the session is absent, which fails the test instead of quietly adding an
    // empty session.
    return quote(symbol).sessions.at(pvdCombined);
  }
  SessionRecord& previous(std::string_view symbol = "ESH7") {
    return quote(symbol).sessions.at(pvdPrevious);
  }

  MarketStore store_;
  // Shared by all messages of a test, so values left over from an earlier record would show up in
  // a later one.
  StreamDecoder decoder_;
};

TEST_F(StoreTest, ParseThenApplyIsDecodeAndApply) {
  // Held in a named string because the parsed record refers to the message until apply has run; a
  // temporary would be gone after the parse call.
  const std::string m = Wire(kRefreshA);
  EXPECT_EQ(decoder_.parse(m, kNow), MessageKind::Refresh);
  EXPECT_FALSE(store_.find("ESH7")) << "parsing alone leaves the store";
  EXPECT_EQ(decoder_.apply(store_).change, StoreChange::Quote);
  EXPECT_EQ(combined().last, 98.5f);
}

TEST_F(StoreTest, NewSymbolsBeyondTheBoundAreDroppedAndCounted) {
  // With a bound of 3, AAA1, BBB1 and CCC1 fill the store; DDD1 and EEE1 then find it full and are
  // counted, which gives 2 dropped.
  store_.setMaxSymbols(3);
  std::string refresh = kRefreshA;
  for (const char* symbol : {"AAA1", "BBB1", "CCC1", "DDD1", "EEE1"}) {
    std::string text = refresh;
    text.replace(text.find("ESH7"), 4, symbol);
    feed(text);
  }
  EXPECT_EQ(store_.entries().size(), 3u);
  EXPECT_TRUE(entry("CCC1"));
  EXPECT_FALSE(entry("DDD1"));
  EXPECT_EQ(store_.droppedNewSymbols(), 2u);
  // Symbols already kept go on being updated.
  std::string again = refresh;
  // The store is still full here, but the bound applies only to creating an entry: AAA1 is found
  // and updated, and the drop count stays at 2.
  again.replace(again.find("ESH7"), 4, "AAA1");
  EXPECT_EQ(feed(again).change, StoreChange::Quote);
  EXPECT_EQ(store_.droppedNewSymbols(), 2u);
  EXPECT_EQ(MarketStore().maxSymbols(), MarketStore::kDefaultMaxSymbols);
}

TEST_F(StoreTest, TimestampMessageSetsServerTime) {
  const ApplyResult r = feed("^#20080101000000$");
  EXPECT_EQ(r.change, StoreChange::Timestamp);
  EXPECT_EQ(store_.serverTime(), MakeDateTime(2008, 1, 1, 0, 0, 0));
  EXPECT_EQ(r.timestamp, store_.serverTime());
}

TEST_F(StoreTest, RefreshCreatesQuoteWithBothSessions) {
  const ApplyResult r = feed(kRefreshA);
  // An ASSERT, because quote() below dereferences the entry and the test must stop if none was
  // made.
  ASSERT_EQ(r.change, StoreChange::Quote);
  EXPECT_EQ(r.symbol, "ESH7");
  const QuoteRecord& q = quote();
  EXPECT_EQ(q.record, '2');
  EXPECT_EQ(q.subrecord, '1');
  EXPECT_EQ(q.exchange, 'A');
  EXPECT_EQ(q.unitCode, '4');
  EXPECT_EQ(SymbolText(q.symbol), "ESH7");
  EXPECT_EQ(q.source, Wire(kRefreshA));
  EXPECT_EQ(q.timestamp, kServer) << "futures keep the server time";
  // Under base code 4 the last two digits of a price are 32nds: 9810 is 98 + 10/32 = 98.3125, and
  // 9820 is 98 + 20/32 = 98.625.
  EXPECT_EQ(q.bid, 98.3125f);
  EXPECT_EQ(q.ask, 98.625f);
  const SessionRecord& c = combined();
  EXPECT_EQ(c.day, 'A');
  EXPECT_EQ(c.session, '1');
  EXPECT_EQ(c.open1, 98.0f);
  EXPECT_EQ(c.high, 99.0f);
  EXPECT_EQ(c.low, 97.0f);
  EXPECT_EQ(c.last, 98.5f);
  EXPECT_EQ(c.volume, 3000u);
  EXPECT_EQ(c.flags[kFlagLast], ' ');
  EXPECT_EQ(c.tickTrend[0], 0) << "the first last after 0 adds no trend";
  const SessionRecord& p = previous();
  // The refresh brings values for the previous session but no day code for it; the A in the
  // message belongs to the combined session.
  EXPECT_EQ(p.day, 0);
  EXPECT_EQ(p.last, 98.25f);
  EXPECT_EQ(p.volume, 1000u);
  EXPECT_EQ(p.openInterest, 2000u);
  EXPECT_EQ(p.timestamp, kServer);
}

// Absent and zero differ: "-" writes 0, while "0" keeps the stored open or last. The eleventh
// price field is the settlement, which replaces the last and sets flag 's' unless it is absent or
// 0. So last 9900 with settlement 9901 gives 99 + 1/32 = 99.03125, but with settlement 0 it gives
// 99.0.
TEST_F(StoreTest, RefreshFieldsFollowRuleR) {
  struct Case {
    const char* text;
    float last;
    char lastFlag;
    float open;
  } cases[] = {
      // open absent -> 0; last "-" -> 0
      {"^2ESH7,2|4A00,-,-,-,-,-,-,-,-,-,-,-,-,-,-,A1$", 0.0f, ' ', 0.0f},
      // open 0 and last 0 leave both
      {"^2ESH7,2|4A00,0,-,-,0,-,-,-,-,-,-,-,-,-,-,A1$", 98.5f, ' ', 98.0f},
      // settlement stands for the last
      {"^2ESH7,2|4A00,0,-,-,9900,-,-,-,-,-,-,9901,-,-,-,A1$", 99.03125f, 's', 98.0f},
      // settlement 0: last by rule R, flag kept
      {"^2ESH7,2|4A00,0,-,-,9900,-,-,-,-,-,-,0,-,-,-,A1$", 99.0f, ' ', 98.0f},
      {"^2ESH7,2|4A00,0,-,-,0,-,-,-,-,-,-,0,-,-,-,A1$", 98.5f, ' ', 98.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case starts again from kRefreshA, since "kept" values such as 98.5 and 98.0 are those
    // of that refresh.
    ASSERT_EQ(feedAfterRefresh(c.text).change, StoreChange::Quote);
    EXPECT_EQ(combined().last, c.last);
    EXPECT_EQ(combined().flags[kFlagLast], c.lastFlag);
    EXPECT_EQ(combined().open1, c.open);
    EXPECT_EQ(combined().high, 0.0f) << "absent high clears";
    EXPECT_EQ(quote().bid, 0.0f);
    EXPECT_EQ(previous().volume, 0u);
  }
}

TEST_F(StoreTest, RefreshTimestampsSessionOnlyForSubrecordsOneAndSix) {
  feed(kRefreshA);
  feed("^#20070309150000$");
  feed("^2ESH7,3|4A00,-,-,-,9816,-,-,-,-,-,-,-,-,-,-,A1$");
  // Subrecord 3 stamps the quote with 15:00:00 but leaves the session at 14:30:05, the time of the
  // first refresh.
  EXPECT_EQ(combined().timestamp, kServer);
  EXPECT_EQ(quote().timestamp, MakeDateTime(2007, 3, 9, 15, 0, 0));
  feed("^2ESH7,6|4A00,-,-,-,9816,-,-,-,-,-,-,-,-,-,-,A1$");
  EXPECT_EQ(combined().timestamp, MakeDateTime(2007, 3, 9, 15, 0, 0));
}

TEST_F(StoreTest, UpdatesForUnknownSymbolsCreateNothing) {
  // The last two are cumulative-volume tables. Although they bring a whole table, they too need an
  // entry that another message has made.
  const char* cases[] = {
      "^2ESH7,7|4A009816,5,A1$",
      "^2ESH7,0|4A009816,00A1$",
      "^2ESH7,8|4A009816,5,9817,6,A1$",
      "^2ESH7,A|4A009816,5,9817,6,9816,1,300,A1$",
      "^3ESH7,B|4A11,9816K10,9817J5,A1$",
      "%C@ESH7;3,9,2007,4;25,9816,2,7,0,",
      R"(%<CV symbol="ESH7" count="1" data="9816:5"/>)",
  };
  for (const char* text : cases) EXPECT_EQ(feed(text).change, StoreChange::Nothing) << text;
  // The timestamp message from SetUp makes no entry either, so the store is still empty.
  EXPECT_TRUE(store_.entries().empty());
}

TEST_F(StoreTest, IgnoredRecords) {
  feed(kRefreshA);
  // A copy, not a reference, which would follow the stored quote and make the final comparison
  // meaningless.
  const QuoteRecord before = quote();
  EXPECT_EQ(feed("^2ESH7,4|4A00,9900,-,-,-,-,-,-,-,-,-,-,-,-,-,A1$").change, StoreChange::Nothing)
      << "subrecord 4";
  EXPECT_FALSE(store_.find("ESH8")) << "subrecord 4 creates no entry";
  // Day codes run 1 to 9, then 0 for 10, then A for 11 up to U for 31. V lies past the end, so the
  // trade names no day and is ignored.
  EXPECT_EQ(feed("^2ESH7,7|4A009900,5,V1$").change, StoreChange::Nothing) << "no day";
  EXPECT_EQ(feed("^2ESH7,5|4A00,-,-,-,-,-,-,-,-,-,-,-,-,-,-,A1$").change, StoreChange::Nothing);
  // Compares the whole record, so an ignored message may not even touch the source text, subrecord
  // or timestamp.
  EXPECT_EQ(quote(), before);
}

TEST_F(StoreTest, TradeUpdatesTargetSessionAndVolume) {
  feed(kRefreshA);
  // Moves the server time on, so that the trade's stamp can be told from the one the refresh left.
  feed("^#20070309143100$");
  const std::string trade = Wire("^2ESH7,7|4B009817,5,A1$");
  ASSERT_EQ(decoder_.decodeAndApply(trade, store_, kNow).change, StoreChange::Quote);
  const SessionRecord& c = combined();
  EXPECT_EQ(c.last, 98.53125f);
  EXPECT_EQ(c.lastSize, 5u);
  // A trade adds its size to the running volume: 3000 + 5. Its price of 98.53125 is above the last
  // of 98.5, hence the '+' in the trend.
  EXPECT_EQ(c.volume, 3005u);
  EXPECT_EQ(c.tickTrend[0], '+');
  EXPECT_EQ(c.timestamp, MakeDateTime(2007, 3, 9, 14, 31, 0));
  EXPECT_EQ(quote().timestamp, c.timestamp);
  EXPECT_EQ(quote().subrecord, '7');
  EXPECT_EQ(quote().exchange, 'B');
  EXPECT_EQ(quote().source, trade);
}

TEST_F(StoreTest, DayRollMovesCombinedToPrevious) {
  feed(kRefreshA);
  feed("^2ESH7,7|4A009817,5,A1$");
  // Day B (12) is later than the combined day A (11), so the combined session, with 98.53125 and
  // volume 3005, becomes the previous one. A cleared session then takes this trade, so its volume
  // is 2 and its open is 0.
  feed("^2ESH7,7|4A009818,2,B1$");
  EXPECT_EQ(previous().day, 'A');
  EXPECT_EQ(previous().last, 98.53125f);
  EXPECT_EQ(previous().volume, 3005u);
  EXPECT_EQ(combined().day, 'B');
  EXPECT_EQ(combined().session, '1');
  EXPECT_EQ(combined().last, 98.5625f);
  EXPECT_EQ(combined().volume, 2u);
  EXPECT_EQ(combined().open1, 0.0f);
  // The roll overwrites the old previous session and adds none.
  EXPECT_EQ(quote().sessions.size(), 2u);
}

TEST_F(StoreTest, CombinedSessionOfUnknownDayTakesTheRecordsDay) {
  feed("%RMSFT,2950,Microsoft,2900,3000,2890,2940,9,35,2949,100,2951,200,0,5000,4000,0,A");
  // The snapshot left the combined session without a day, so day A is filled in and nothing rolls.
  // A roll would have put last 29.5 and volume 5000 into the previous session; instead the trade
  // adds to the snapshot's volume, 5000 + 10.
  feed("^2MSFT,7|AQ002951,10,A1$");
  EXPECT_EQ(previous("MSFT").last, 29.4f) << "the snapshot's previous day stays";
  EXPECT_EQ(previous("MSFT").volume, 4000u);
  EXPECT_EQ(combined("MSFT").day, 'A');
  EXPECT_EQ(combined("MSFT").open1, 29.0f);
  EXPECT_EQ(combined("MSFT").last, 29.51f);
  EXPECT_EQ(combined("MSFT").volume, 5010u);
}

TEST_F(StoreTest, DayAfterMonthEndMatchesNoSession) {
  feed("^2ESH7,1|4A00,-,-,-,9816,-,-,-,-,-,-,-,-,-,-,T1$");
  feed("^2ESH7,7|4A009817,5,U1$");  // rolls: previous is day T, combined day U
  const QuoteRecord before = quote();
  // Day 1 matches neither 31 nor 30 and does not count as later than 31. The trade reaches no
  // session, yet the change is still Quote because the quote record itself takes the message's
  // source.
  ASSERT_EQ(feed("^2ESH7,7|4A009900,9,11$").change, StoreChange::Quote);
  EXPECT_EQ(quote().sessions, before.sessions) << "day 1 after day 31: no roll, no session";
  EXPECT_EQ(quote().source, Wire("^2ESH7,7|4A009900,9,11$"));
}

TEST_F(StoreTest, OlderDayGoesToPreviousSession) {
  feed(kRefreshA);
  feed("^2ESH7,7|4A009818,2,B1$");  // roll: previous day A
  feed("^2ESH7,A|4A009810,5,9812,6,9811,1,300,A1$");
  EXPECT_EQ(previous().last, 98.34375f);
  // Subrecord A carries the total volume, so 300 replaces the 3000 that came over with the roll
  // and is not added to it.
  EXPECT_EQ(previous().volume, 300u);
  EXPECT_EQ(quote().bid, 98.3125f) << "bid and ask come only with the combined session";
  EXPECT_EQ(combined().last, 98.5625f);
}

TEST_F(StoreTest, BidAskAndTradeBidAsk) {
  feed(kRefreshA);
  feed("^2ESH7,8|4A009810,5,9812,6,A1$");
  EXPECT_EQ(quote().bid, 98.3125f);
  EXPECT_EQ(quote().bidSize, 5u);
  EXPECT_EQ(quote().ask, 98.375f);
  EXPECT_EQ(quote().askSize, 6u);
  // Subrecord 8 touches only bid and ask; the last is still that of the refresh.
  EXPECT_EQ(combined().last, 98.5f);
  feed("^2ESH7,A|4A009811,7,9813,8,9812,2,4000,A1$");
  EXPECT_EQ(quote().bidSize, 7u);
  EXPECT_EQ(combined().last, 98.375f);
  EXPECT_EQ(combined().lastSize, 2u);
  // The total from the message replaces 3000; the trade size of 2 is not added on top.
  EXPECT_EQ(combined().volume, 4000u);
  EXPECT_EQ(quote().subrecord, 'A');
}

TEST_F(StoreTest, EquitiesAreStampedAnHourLater) {
  feed("%RMSFT,2950,Microsoft,2900,3000,2890,2940,9,35,2949,100,2951,200,0,5000,4000,0,A");
  feed("^2MSFT,7|AQ002951,10,A1$");
  // Server time 14:30:05 plus one hour. The symbol decides this: the ESH7 tests expect the server
  // time unchanged.
  EXPECT_EQ(quote("MSFT").timestamp, MakeDateTime(2007, 3, 9, 15, 30, 5));
  feed("^#20071231233000$");
  // The day code is still A, so the trade stays in the combined session although the server date
  // has moved on. The session follows the code in the record, not the server clock.
  feed("^2MSFT,7|AQ002952,10,A1$");
  EXPECT_EQ(quote("MSFT").timestamp, MakeDateTime(2008, 1, 1, 0, 30, 0)) << "over the year end";
}

TEST_F(StoreTest, QuoteSnapshotCreatesEntryAndSetsPermissionOnce) {
  const char* text =
      "%RMSFT,2950,Microsoft,2900,3000,2890,2940,9,35,2949,100,2951,200,0,5000,4000,0,A";
  ASSERT_EQ(feed(text).change, StoreChange::Quote);
  QuoteRecord& q = quote("MSFT");
  EXPECT_EQ(q.record, '%');
  EXPECT_EQ(q.subrecord, 'R');
  EXPECT_EQ(q.permission, pvdRealTime);
  EXPECT_EQ(q.bid, 29.49f);
  EXPECT_EQ(q.askSize, 200u);
  // The snapshot carries only hour and minute (9,35). The date comes from the local clock, and so
  // do the seconds, which stay at 30.
  DateTime recordTime = kNow;
  recordTime.hour = 9;
  recordTime.minute = 35;
  EXPECT_EQ(q.timestamp, recordTime);
  EXPECT_EQ(combined("MSFT").last, 29.5f);
  EXPECT_EQ(combined("MSFT").open1, 29.0f);
  EXPECT_EQ(combined("MSFT").volume, 5000u);
  EXPECT_EQ(previous("MSFT").last, 29.4f);
  EXPECT_EQ(previous("MSFT").volume, 4000u);
  // The field after the ask size is now 2960 instead of 0. A nonzero value there becomes the last
  // with flag 'c', and the ordinary last, 2950, goes to close1.
  feed("%IMSFT,2950,Microsoft,2900,3000,2890,2940,9,35,2949,100,2951,200,2960,5000,4000,0,A");
  EXPECT_EQ(quote("MSFT").permission, pvdRealTime);
  EXPECT_EQ(quote("MSFT").subrecord, 'I');
  EXPECT_EQ(combined("MSFT").last, 29.6f) << "last if closed";
  EXPECT_EQ(combined("MSFT").close1, 29.5f);
  EXPECT_EQ(combined("MSFT").flags[kFlagLast], 'c');
}

TEST_F(StoreTest, QuoteXmlFillsBothSessions) {
  const char* text =
      R"(%<QUOTE mode="S" symbol="ESH7" basecode="4" flags="c" bid="9810" bidsize="5" )"
      R"(ask="9812" asksize="6"><SESSION id="combined" day="A" session="1" )"
      R"(timestamp="20070309143005" open="9800" high="9900" low="9700" last="9816" )"
      R"(last_t="1" close="9816" volume="3000"/><SESSION id="previous" day="9" last="9808" )"
      R"(volume="1000" openinterest="2000"/><SESSION id="rth" last="1"/></QUOTE>)";
  ASSERT_EQ(feed(text).change, StoreChange::Quote);
  const QuoteRecord& q = quote();
  EXPECT_EQ(q.permission, pvdRealTimeSnapshot);
  EXPECT_EQ(q.unitCode, '4');
  EXPECT_EQ(q.bid, 98.3125f);
  EXPECT_EQ(q.timestamp, kServer);
  // Three SESSION elements came in, but the one with id "rth" is not stored.
  EXPECT_EQ(q.sessions.size(), 2u);
  EXPECT_EQ(combined().day, 'A');
  EXPECT_EQ(combined().last, 98.5f);
  EXPECT_EQ(combined().close1, 98.5f);
  EXPECT_EQ(combined().flags[kFlagLast], 'c');
  EXPECT_EQ(previous().day, '9');
  EXPECT_EQ(previous().timestamp, kServer);
  EXPECT_EQ(previous().openInterest, 2000u);
  EXPECT_EQ(previous().last, 98.25f);
  // A later day rolls the sessions before the new ones are written.
  feed(R"(%<QUOTE mode="S" symbol="ESH7" basecode="4"><SESSION id="combined" day="B" last="9900"/></QUOTE>)");
  EXPECT_EQ(previous().day, 'A');
  EXPECT_EQ(previous().last, 98.5f);
  EXPECT_EQ(combined().last, 99.0f);
  // No session in this message has a timestamp, so the quote's becomes empty; the server time is
  // not used in its place.
  EXPECT_EQ(quote().timestamp, DateTime{});
}

TEST_F(StoreTest, SilverFuturesDecodeInTenths) {
  feed("^2SIH7,1|2A00,-,-,-,12345,-,-,-,-,-,-,-,-,-,-,A1$");
  // SIH7 has its base code 2 changed to 9, which reads the final digit as tenths: 12345 is 1234.5.
  // Plain SI keeps code 2, where that digit is eighths: 1234 + 5/8 = 1234.625.
  EXPECT_EQ(quote("SIH7").unitCode, '9');
  EXPECT_EQ(combined("SIH7").last, 1234.5f);
  feed("^2SI,1|2A00,-,-,-,12345,-,-,-,-,-,-,-,-,-,-,A1$");
  EXPECT_EQ(quote("SI").unitCode, '2');
  EXPECT_EQ(combined("SI").last, 1234.625f);
}

// Each element and modifier against a quote freshly refreshed with kRefreshA.
TEST_F(StoreTest, ElementUpdates) {
  struct Case {
    const char* text;
    std::function<void(StoreTest&)> check;
  } cases[] = {
      {"^2ESH7,0|4A009817,00A1$", [](StoreTest& t) {
         EXPECT_EQ(t.combined().last, 98.53125f);
         EXPECT_EQ(t.combined().flags[kFlagLast], ' ');
       }},
      {"^2ESH7,0|4A009817,01A1$", [](StoreTest& t) { EXPECT_EQ(t.combined().flags[kFlagLast], 'a'); }},
      {"^2ESH7,0|4A009817,02A1$", [](StoreTest& t) { EXPECT_EQ(t.combined().flags[kFlagLast], 'b'); }},
      {"^2ESH7,0|4A007,0<A1$", [](StoreTest& t) { EXPECT_EQ(t.quote().bidSize, 7u); }},
      {"^2ESH7,0|4A008,0=A1$", [](StoreTest& t) { EXPECT_EQ(t.quote().askSize, 8u); }},
      {"^2ESH7,0|4A009,0>A1$", [](StoreTest& t) {
         EXPECT_EQ(t.combined().lastSize, 9u);
         // The trade size element also counts towards volume: 3000 + 9.
         EXPECT_EQ(t.combined().volume, 3009u);
       }},
      {"^2ESH7,0|4A000,10A1$", [](StoreTest& t) {
         // A price of 0 withdraws the ask, so its size is cleared along with it.
         EXPECT_EQ(t.quote().ask, 0.0f);
         EXPECT_EQ(t.quote().askSize, 0u);
       }},
      {"^2ESH7,0|4A009810,20A1$", [](StoreTest& t) { EXPECT_EQ(t.quote().bid, 98.3125f); }},
      {"^2ESH7,0|4A009815,31A1$", [](StoreTest& t) {
         // With modifier 1 the ask element also writes close1 and makes the price the last,
         // flagged 'c'. The bid element below does the same with modifier 2 and close2.
         EXPECT_EQ(t.quote().ask, 98.46875f);
         EXPECT_EQ(t.combined().close1, 98.46875f);
         EXPECT_EQ(t.combined().last, 98.46875f);
         EXPECT_EQ(t.combined().flags[kFlagLast], 'c');
       }},
      {"^2ESH7,0|4A009815,42A1$", [](StoreTest& t) {
         EXPECT_EQ(t.quote().bid, 98.46875f);
         EXPECT_EQ(t.combined().close2, 98.46875f);
         EXPECT_EQ(t.combined().flags[kFlagLast], 'c');
       }},
      {"^2ESH7,0|4A009900,52A1$", [](StoreTest& t) {
         // The refresh already set the high to 99, so the flag is what shows that the element was
         // applied.
         EXPECT_EQ(t.combined().high, 99.0f);
         EXPECT_EQ(t.combined().flags[kFlagHigh], 'b');
       }},
      {"^2ESH7,0|4A009700,61A1$", [](StoreTest& t) {
         EXPECT_EQ(t.combined().low, 97.0f);
         EXPECT_EQ(t.combined().flags[kFlagLow], 'a');
       }},
      {"^2ESH7,0|4A004444,71A1$", [](StoreTest& t) { EXPECT_EQ(t.previous().volume, 4444u); }},
      {"^2ESH7,0|4A005555,76A1$", [](StoreTest& t) { EXPECT_EQ(t.combined().volume, 5555u); }},
      {"^2ESH7,0|4A009801,A1A1$", [](StoreTest& t) {
         EXPECT_EQ(t.combined().open1, 98.03125f);
         EXPECT_EQ(t.combined().last, 98.03125f);
         EXPECT_EQ(t.combined().high, 99.0f) << "kept when set";
         // The explicit length of 5 is needed because the flags hold zero bytes; a plain C string
         // would end after the first 'a'.
         EXPECT_EQ(std::string(t.combined().flags.data(), 5), std::string("a\0\0a\0", 5));
       }},
      {"^2ESH7,0|4A0066,C1A1$", [](StoreTest& t) { EXPECT_EQ(t.previous().openInterest, 66u); }},
      {"^2ESH7,0|4A009811,D0A1$", [](StoreTest& t) {
         EXPECT_EQ(t.combined().last, 98.34375f);
         EXPECT_EQ(t.combined().flags[kFlagLast], 's');
       }},
      {"^2ESH7,0|4A009805,E0A1$", [](StoreTest& t) {
         EXPECT_EQ(t.previous().last, 98.15625f);
         // 98.15625 is below the previous last of 98.25 from the refresh, hence '-'.
         EXPECT_EQ(t.previous().tickTrend[0], '-');
       }},
      {"^2ESH7,0|4A009805,Z0A1$", [](StoreTest& t) { EXPECT_EQ(t.combined().last, 98.5f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The change is Quote even for element Z0, which alters no price: the quote record still takes
    // the element and modifier.
    ASSERT_EQ(feedAfterRefresh(c.text).change, StoreChange::Quote);
    const std::string_view text = c.text;
    // Counted from the end, the text holds '$', session, day, modifier and element, so the element
    // is fifth from last.
    EXPECT_EQ(quote().element, text[text.size() - 5]);
    EXPECT_EQ(quote().modifier, text[text.size() - 4]);
    c.check(*this);
  }
}

TEST_F(StoreTest, ElementEUpdatesPreviousOnlyThroughCombined) {
  feed(kRefreshA);
  feed("^2ESH7,7|4A009818,2,B1$");  // roll: previous day A, combined day B
  feed("^2ESH7,0|4A009805,E0A1$");  // matches the previous session: no other session
  // Element E writes to the session before the one its day matches. Day A matches the previous
  // session, which has none before it, so 98.5 stays; day B matches the combined session, and the
  // price lands in the previous one.
  EXPECT_EQ(previous().last, 98.5f);
  feed("^2ESH7,0|4A009805,E0B1$");
  EXPECT_EQ(previous().last, 98.15625f);
}

TEST_F(StoreTest, BookSnapshotAndUpdate) {
  ASSERT_EQ(feed("%B!ESH7;2,1,9820,1,9821,4,9810,2,4").change, StoreChange::Book);
  // Remains valid while later messages change the book: map nodes do not move, entries are never
  // removed, and an optional holds its value in place.
  const BookRecord& b = *entry("ESH7")->book;
  EXPECT_EQ(b.askCount, 2);
  EXPECT_EQ(b.bidCount, 1);
  EXPECT_EQ(b.askPrices[1], 98.65625f);
  EXPECT_EQ(b.bidSizes[0], 2u);
  EXPECT_FALSE(entry("ESH7")->quote);
  // Two bid levels and three ask levels; size 0 leaves a level as it was.
  ASSERT_EQ(feed("^3ESH7,B|4A23,9816K10,9815L0,9817J5,9818I6,9819H0,A1$").change,
            StoreChange::Book);
  EXPECT_EQ(b.bidCount, 2);
  EXPECT_EQ(b.askCount, 3);
  EXPECT_EQ(b.bidPrices[0], 98.5f);
  EXPECT_EQ(b.bidSizes[0], 10u);
  // The count rises to 2 although the second bid came with size 0; the level keeps its empty
  // values, and so does the third ask.
  EXPECT_EQ(b.bidSizes[1], 0u);
  EXPECT_EQ(b.askPrices[0], 98.53125f);
  EXPECT_EQ(b.askSizes[1], 6u);
  EXPECT_EQ(b.askPrices[2], 0.0f);
  ASSERT_EQ(feed("^3ESH7,B|4AAA,9816K10,9816T1,9817J5,9818A6,9816K10,9816L10,9816M10,"
                 "9816N10,9816O10,9816P10,9816Q10,9816R10,9816S10,9817I5,9817H5,9817G5,9817F5,"
                 "9817E5,9817D5,9817C5,A1$")
                .change,
            StoreChange::Book);
  // The letter after the price picks the slot, not the order of arrival: K to T are bids 1 to 10,
  // and J down to A are asks 1 to 10. So T1 sets bidSizes[9], and A6 sets askSizes[9].
  EXPECT_EQ(b.bidCount, 10);
  EXPECT_EQ(b.bidSizes[9], 1u);
  EXPECT_EQ(b.askSizes[9], 6u);
}

TEST_F(StoreTest, BookXmlSidesWithBadCountsStayEmpty) {
  ASSERT_EQ(feed(R"(%<BOOK mode="R" symbol="ESH7" basecode="4" askcount="12" asksizes="1" )"
                 R"(askprices="9816" bidcount="2" bidsizes="3,4" bidprices="9810,9808"/>)")
                .change,
            StoreChange::Book);
  const BookRecord& b = *entry("ESH7")->book;
  // A count of 12 is over the ten levels of a side, so the asks are dropped while the valid bids
  // are still stored.
  EXPECT_EQ(b.askCount, 0);
  EXPECT_EQ(b.bidCount, 2);
  EXPECT_EQ(b.bidPrices[1], 98.25f);
  feed(R"(%<BOOK symbol="ESH7" askcount="1" asksizes="1,2" askprices="9816" bidcount="1" )"
       R"(bidsizes="3" bidprices="9810"/>)");
  EXPECT_EQ(b.askCount, 0) << "two sizes for one level";
  EXPECT_EQ(b.bidCount, 1);
}

TEST_F(StoreTest, VolumeTableFullUpdateAndTrades) {
  // Makes the entry, which a volume table cannot do itself. Its day 9 agrees with the table's
  // date, 9 March.
  feed("^2ESH7,1|4A00,-,-,-,9816,-,-,-,-,-,-,-,-,-,-,91$");
  ASSERT_EQ(feed("%C@ESH7;3,9,2007,4;25,9816,2,7,3,9816,7,9800,5,9816,8").change,
            StoreChange::VolumeTable);
  VolumeTableRecord& t = *store_.find("ESH7")->volumeTable;
  EXPECT_EQ(t.date, MakeDateTime(2007, 3, 9, 0, 0, 0));
  EXPECT_EQ(t.tickIncrement, 25);
  EXPECT_EQ(t.lastPrice, 98.5f);
  EXPECT_EQ(t.lastVolume, 7u);
  // The rows are sorted by price, and a repeated price keeps its later value: 9816 came with 7 and
  // then with 8.
  EXPECT_EQ(t.volumes, (std::vector<std::pair<float, uint32_t>>{{98.0f, 5}, {98.5f, 8}}));
  feed("^2ESH7,7|4A009816,3,91$");
  // A trade at the last price adds to the running volume there, 7 + 3, and to the row of that
  // price, 8 + 3. The next trade, at 9817, starts a new run at 1 and adds a row.
  EXPECT_EQ(t.lastVolume, 10u);
  EXPECT_EQ(t.volumes.back().second, 11u);
  feed("^2ESH7,7|4A009817,1,91$");
  EXPECT_EQ(t.lastVolume, 1u);
  EXPECT_EQ(t.volumes.size(), 3u);
  // The next day rolls the quote and empties the table first.
  feed("^2ESH7,A|4A009810,5,9812,6,9811,4,300,01$");
  EXPECT_EQ(t.date.dayOfMonth, 10);
  // Months count from 0, so 2 is March.
  EXPECT_EQ(t.date.month0, 2);
  EXPECT_EQ(t.lastPrice, 98.34375f);
  // The table grows by the trade size, 4, not by the day's total of 300 in the same message.
  EXPECT_EQ(t.lastVolume, 4u);
  EXPECT_EQ(t.volumes, (std::vector<std::pair<float, uint32_t>>{{98.34375f, 4}}));
}

TEST_F(StoreTest, VolumeTableDayWrapsIntoNextMonth) {
  feed("^2ESH7,1|4A00,-,-,-,9816,-,-,-,-,-,-,-,-,-,-,U1$");
  feed(R"(%<CV symbol="ESH7" basecode="4" tickincrement="1" timestamp="20071231000000" )"
       R"(last="9816" lastsize="1" lastcvol="9" count="1" data="9816:9"/>)");
  const VolumeTableRecord& t = *store_.find("ESH7")->volumeTable;
  EXPECT_EQ(t.lastVolume, 9u);
  feed("^2ESH7,7|4A009817,2,11$");  // day 1: goes to the previous session, table starts anew
  // Day 1 after 31 December is taken as the next day, so month and year move on too: month0 is 0,
  // and the year is 2008 - 1900 = 108.
  EXPECT_EQ(t.date.dayOfMonth, 1);
  EXPECT_EQ(t.date.month0, 0);
  EXPECT_EQ(t.date.yearSince1900, 108);
  EXPECT_EQ(t.volumes.size(), 1u);
  EXPECT_EQ(t.lastVolume, 2u);
}

TEST_F(StoreTest, BadMessagesLeaveEveryEntryAsItWas) {
  feed(kRefreshA);
  feed("%BESH7;1,1,9820,1,9810,2,4");
  feed("%RMSFT,2950,Microsoft,2900,3000,2890,2940,9,35,2949,100,2951,200,0,5000,4000,0,A");
  // Writes out the quotes and books of all entries, so one string comparison shows a change to any
  // of them, including symbols the bad message did not name.
  auto forms = [&] {
    std::string all;
    for (const auto& [symbol, e] : store_.entries()) {
      if (e.quote) WriteQuote(*e.quote, all);
      if (e.book) WriteBook(*e.book, all);
    }
    return all;
  };
  const std::string before = forms();
  // Has to outlive the cases array, which keeps only a pointer to its characters.
  const std::string longQuote = "%RMSFT,2950," + std::string(3000, 'x');
  // Among the faults: 4294967296 is 2^32, one past the 32-bit unsigned range; X is not a book
  // level letter; 12 asks exceed the ten levels; the comma-form snapshot lacks its base code; and
  // Z is not a day code.
  const char* cases[] = {
      "^2ESH7,7|4A004294967296,5,A1$",
      "^2ESH7,7|4A00",
      "^3ESH7,B|4A11,9816K10,9817X5,A1$",
      "%BESH7;12,1,9820,1,9810,2,4",
      R"(%<QUOTE mode="R" symbol="ESH7" bid="1"><SESSION id="combined">)",
      R"(%<QUOTE symbol="ESH7" bid="99999999999"/>)",
      "%RMSFT,2950,Microsoft,2900,3000,2890,2940,9,35,2949,100,2951,200,0,5000,4000,0,",
      "^2ESH7,7|4A009816,5,ZZ$",
      longQuote.c_str(),
  };
  for (const char* text : cases) {
    EXPECT_EQ(feed(text).change, StoreChange::Nothing) << text;
    // Checked after each message, so the trace names the one that changed something.
    EXPECT_EQ(forms(), before) << text;
  }
}

TEST_F(StoreTest, OverlongMessageIsRefusedForQuotes) {
  feed(kRefreshA);
  const std::string longTrade = "^2ESH7,7|4A009816,5," + std::string(2100, ',') + "A1$";
  EXPECT_EQ(feed(longTrade).change, StoreChange::Nothing);
  // The refusal covers the whole message: even the source text is still that of the refresh.
  EXPECT_EQ(quote().source, Wire(kRefreshA));
}

}  // namespace
}  // namespace pavondo
