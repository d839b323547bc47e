// Golden bytes of the binary record forms, read-back of every form, and the reader's checks.
#include "streamfeed/messages/quote_records.h"

#include <gtest/gtest.h>

#include <vector>

namespace pavondo {
namespace {

// Bytes are taken as unsigned char because a plain char from 0x80 up may be negative, and its
// shifted value would then index outside kDigits. The byte 0xc5 gives "c5".
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The golden text holds nine little-endian 4-byte integers. Month and year are stored with
// offsets, so March is 2 and 2007 is 107 (0x6b). The day of the year counts from 0, which makes 9
// March 31 + 28 + 8 = 67 (0x43).
const DateTime kFriday = MakeDateTime(2007, 3, 9, 14, 30, 5);
// second, minute, hour, day, month-1, year-1900, weekday (Friday), yearday, daylight
const char* const kFridayHex =
    "05000000" "1e000000" "0e000000" "09000000" "02000000" "6b000000" "05000000" "43000000"
    "00000000";

// Nearly every field set here has its own value, so two swapped fields change the golden bytes.
// The volume 0x01020304 also shows the byte order.
SessionRecord SampleSession() {
  SessionRecord s;
  s.open1 = 1.0f;
  s.last = 2.0f;
  s.lastSize = 5;
  s.volume = 0x01020304;
  s.openInterest = 7;
  s.timestamp = kFriday;
  s.day = 'A';
  s.session = '1';
  s.flags[kFlagLast] = 'c';
  s.tickTrend[0] = '+';
  s.tickTrend[1] = '-';
  return s;
}

// The leading 0x0064 is 100 and counts its own two bytes: 2 + 28 for seven prices + 12 for three
// counts + 36 for the time + 2 + 14 flags + 6 trend marks. Prices and time parts are
// little-endian, while the length and the counts are big-endian, so 1.0 reads 0000803f but 5 reads
// 00000005.
const std::string kSessionHex = std::string("0064") +
    "0000803f" "00000000" "00000000" "00000000" "00000000" "00000000" "00000040" +
    "00000005" "01020304" "00000007" + kFridayHex + "41" "31" +
    "000000" "63" "00000000000000000000" + "2b2d00000000";

TEST(SessionForm, GoldenBytesAndReadBack) {
  std::string form;
  WriteSession(SampleSession(), form);
  EXPECT_EQ(Hex(form), kSessionHex);
  ASSERT_EQ(form.size(), kSessionFormSize);
  SessionRecord back;
  ASSERT_TRUE(ReadSession(form, back));
  EXPECT_EQ(back, SampleSession());
  // Only the low byte of the length changes. The form still has 100 bytes, so the length check
  // alone must refuse it.
  form[1] = 99;  // length other than 100
  EXPECT_FALSE(ReadSession(form, back));
  EXPECT_FALSE(ReadSession(std::string_view(kSessionHex).substr(0, 50), back));
}

QuoteRecord SampleQuote() {
  QuoteRecord q;
  q.record = '2';
  q.subrecord = '7';
  q.exchange = 'A';
  q.unitCode = '4';
  q.symbol = MakeSymbolField("ESH7");
  q.timestamp = kFriday;
  q.permission = pvdRealTime;
  q.bid = 98.5f;
  q.bidSize = 10;
  q.ask = 99.0f;
  q.askSize = 20;
  q.source = "X";
  q.sessions[pvdCombined] = SampleSession();
  return q;
}

// The length 0x00bb is 187: a fixed part of 84 bytes, one byte of source and 102 for the session,
// which is a 2-byte type before the 100-byte session form. The fixed part ends with the source
// length and session count, but the source text stands between those two, so offsets after it move
// with its length.
TEST(QuoteForm, GoldenBytesAndReadBack) {
  std::string form;
  ASSERT_TRUE(WriteQuote(SampleQuote(), form));
  EXPECT_EQ(Hex(form), std::string("00bb") + "323741000034" + "45534837000000000000000000000000" +
                           kFridayHex + "01000000" + "0000c542" "0000000a" "0000c642" "00000014" +
                           "0001" "58" + "0001" + "0001" + kSessionHex);
  ASSERT_EQ(form.size(), QuoteFormSize(SampleQuote()));
  QuoteRecord back;
  ASSERT_TRUE(ReadQuote(form, back));
  EXPECT_EQ(back, SampleQuote());
}

TEST(QuoteForm, ReaderRejectsMalformedForms) {
  std::string good;
  ASSERT_TRUE(WriteQuote(SampleQuote(), good));
  QuoteRecord q;
  EXPECT_FALSE(ReadQuote(good.substr(0, 83), q)) << "shorter than the fixed part";
  EXPECT_FALSE(ReadQuote(good.substr(0, good.size() - 1), q)) << "cut in a session";
  std::string wrongLength = good;
  // 0xbc announces 188 bytes where 187 are present.
  wrongLength[1] = static_cast<char>(0xbc);
  EXPECT_FALSE(ReadQuote(wrongLength, q));
  std::string longSource = good;
  // Offset 80 is the high byte of the source length, so 0x0001 becomes 0x0801.
  longSource[84 - 4] = 0x08;  // source length 2049
  EXPECT_FALSE(ReadQuote(longSource, q));
  QuoteRecord two = SampleQuote();
  two.sessions[pvdPrevious] = SampleSession();
  std::string form;
  ASSERT_TRUE(WriteQuote(two, form));
  // The offset passes the fixed part, the one-byte source and the first session, then one more
  // byte to reach the low half of the 2-byte type. A repeated type must fail rather than let one
  // session replace the other.
  form[84 + 1 + 102 + 1] = 1;  // second session also of type 1
  EXPECT_FALSE(ReadQuote(form, q));
  form[84 + 1 + 102 + 1] = 0;  // a session of type 0 is skipped
  ASSERT_TRUE(ReadQuote(form, q));
  EXPECT_EQ(q.sessions.size(), 1u);
}

// The host's quote object reads each quote into the record of the one before: what it holds
// after each read must be what a fresh record holds, and a bad form must leave it as it was.
TEST(QuoteForm, ReadingIntoAFilledRecordEqualsAFreshRead) {
  QuoteRecord two = SampleQuote();
  two.sessions[pvdPrevious] = SampleSession();
  two.sessions[pvdPrevious].last = 7.5f;
  QuoteRecord other = SampleQuote();
  other.sessions.clear();
  other.sessions[pvdElectronic] = SampleSession();
  // The long source makes the reused string grow, and the next record's empty source must then
  // leave nothing of it behind.
  other.source = "a source longer than a short string";
  QuoteRecord none = SampleQuote();
  none.sessions.clear();
  none.source.clear();
  QuoteRecord twoAgain = two;  // the same session types as the form before it, other values
  twoAgain.sessions[pvdCombined].volume = 99;
  twoAgain.sessions[pvdPrevious].last = 8.5f;
  twoAgain.ask = 99.5f;
  std::string twoForm, descending;
  ASSERT_TRUE(WriteQuote(two, twoForm));
  descending = twoForm;  // types 2 then 1: unique, though not in order
  // Only the type bytes are swapped, so the session with last 2.0 is now of type 2 and the one
  // with 7.5 of type 1.
  std::swap(descending[84 + 1 + 1], descending[84 + 1 + 102 + 1]);
  std::vector<std::string> forms;
  // The order matters: session sets grow, shrink, empty out, refill, repeat with other values and
  // finally repeat unchanged, so leftovers of each earlier form would show.
  for (const QuoteRecord& r : {SampleQuote(), two, other, none, two, twoAgain, SampleQuote(),
                               SampleQuote()}) {
    forms.emplace_back();
    ASSERT_TRUE(WriteQuote(r, forms.back()));
  }
  // Index 2 puts the swapped form directly after the form with the same types in ascending order.
  forms.insert(forms.begin() + 2, descending);
  QuoteRecord reused;
  reused.sessions[0] = SampleSession();  // a type no form has
  for (std::size_t i = 0; i < forms.size(); ++i) {
    QuoteRecord fresh;
    ASSERT_TRUE(ReadQuote(forms[i], fresh)) << i;
    ASSERT_TRUE(ReadQuote(forms[i], reused)) << i;
    EXPECT_EQ(reused, fresh) << "form " << i;
    const QuoteRecord before = reused;
    std::string twice = twoForm;
    // The duplicate type shows up only at the second session, after the first has been passed.
    // This checks that a late failure changes nothing in the filled record.
    twice[84 + 1 + 102 + 1] = 1;
    for (const std::string& bad : {twice, forms[i].substr(0, forms[i].size() - 1)}) {
      EXPECT_FALSE(ReadQuote(bad, reused));
      EXPECT_EQ(reused, before) << "form " << i;
    }
  }
  QuoteRecord back;
  ASSERT_TRUE(ReadQuote(descending, back));
  EXPECT_EQ(back.sessions.at(pvdCombined).last, 7.5f);  // each type keeps the form that follows it
  EXPECT_EQ(back.sessions.at(pvdPrevious).last, 2.0f);
}

// Ask and bid counts differ, so mixing up the two sides shows in the bytes.
BookRecord SampleBook() {
  BookRecord b;
  b.symbol = MakeSymbolField("ES");
  b.unitCode = '4';
  b.askCount = 1;
  b.bidCount = 2;
  b.askPrices[0] = 99.0f;
  b.askSizes[0] = 3;
  b.bidPrices[0] = 98.5f;
  b.bidPrices[1] = 98.0f;
  b.bidSizes[0] = 4;
  b.bidSizes[1] = 5;
  return b;
}

// The form has a fixed 183 bytes (0xb7) when the source is empty: 2 + 16 symbol + 3 for unit and
// counts + four arrays of ten 4-byte values + 2 for the source length. Unused levels are written
// as zeros, and sizes are little-endian here, unlike those of a quote.
TEST(BookForm, GoldenBytesAndReadBack) {
  std::string form;
  ASSERT_TRUE(WriteBook(SampleBook(), form));
  const std::string nine(72, '0');  // nine zero 4-byte values
  EXPECT_EQ(Hex(form), std::string("00b7") + "45530000000000000000000000000000" + "34" "01" "02" +
                           "0000c642" + nine + "03000000" + nine + "0000c542" "0000c442" +
                           std::string(64, '0') + "04000000" "05000000" + std::string(64, '0') +
                           "0000");
  BookRecord back;
  ASSERT_TRUE(ReadBook(form, back));
  EXPECT_EQ(back, SampleBook());
  // Offset 19 follows the 2-byte length, the 16-byte symbol and the unit code.
  form[19] = 11;  // eleven ask levels
  EXPECT_FALSE(ReadBook(form, back));
  EXPECT_FALSE(ReadBook(form.substr(0, 182), back));
}

VolumeTableRecord SampleTable() {
  VolumeTableRecord v;
  v.symbol = MakeSymbolField("ES");
  v.unitCode = 'A';
  v.date = MakeDateTime(2007, 3, 9, 0, 0, 0);
  v.lastPrice = 98.5f;
  v.lastSize = 2;
  v.lastVolume = 7;
  v.tickIncrement = 25;
  v.source = "C";
  v.volumes = {{98.0f, 5}, {98.5f, 7}};
  return v;
}

// Prices are big-endian in this form, so 98.5 is 42c50000 where a quote has 0000c542. The length
// 0x5c is 92: 76 bytes up to and including the pair count, then two pairs of 8.
TEST(VolumeTableForm, GoldenBytesAndReadBack) {
  std::string form;
  ASSERT_TRUE(WriteVolumeTable(SampleTable(), form));
  EXPECT_EQ(Hex(form), std::string("005c") + "45530000000000000000000000000000" + "41" +
                           "00000000" "00000000" "00000000" "09000000" "02000000" "6b000000"
                           "05000000" "43000000" "00000000" +
                           "42c50000" "00000002" "00000007" "0019" "0001" "43" "00000002" +
                           "42c40000" "00000005" "42c50000" "00000007");
  VolumeTableRecord back;
  ASSERT_TRUE(ReadVolumeTable(form, back));
  EXPECT_EQ(back, SampleTable());
  std::string descending = form;
  // The last pair takes the final 8 bytes, so this is the second byte of its price. Prices must
  // rise strictly, so an equal one is refused too.
  descending[form.size() - 7] = static_cast<char>(0xc4);  // second price 98.0 again
  EXPECT_FALSE(ReadVolumeTable(descending, back));
  std::string nan = form;
  // 7fc00000 in the first pair's price is a NaN. It compares false with every number, so an order
  // check could miss it.
  nan[form.size() - 16] = 0x7f;
  nan[form.size() - 15] = static_cast<char>(0xc0);
  EXPECT_FALSE(ReadVolumeTable(nan, back));
  EXPECT_FALSE(ReadVolumeTable(form.substr(0, form.size() - 1), back));
}

TEST(VolumeTableRecord, AddVolumeKeepsPricesOrderedAndBounded) {
  VolumeTableRecord v;
  v.addVolume(2.0f, 1);
  v.addVolume(1.0f, 2);
  v.addVolume(2.0f, 3);
  EXPECT_EQ(v.volumes, (std::vector<std::pair<float, uint32_t>>{{1.0f, 2}, {2.0f, 4}}));
  // Two prices are already held, so these new ones are twelve more than fit.
  for (size_t i = 0; i < kMaxVolumeEntries + 10; ++i) v.addVolume(10.0f + i, 1);
  EXPECT_EQ(v.volumes.size(), kMaxVolumeEntries);
  std::string form;
  EXPECT_TRUE(WriteVolumeTable(v, form));
  VolumeTableRecord back;
  ASSERT_TRUE(ReadVolumeTable(form, back));
  EXPECT_EQ(back, v);
}

// The first price has nothing to compare with and leaves no mark. Then 11 after 10 gives '+', an
// equal 11 gives '.', and 9 gives '-', each put in front of the older marks.
TEST(SessionRecord, TickTrendIsNewestFirst) {
  SessionRecord s;
  for (float last : {10.0f, 11.0f, 11.0f, 9.0f}) s.setLast(last);
  EXPECT_EQ(std::string(s.tickTrend.data(), 3), "-.+");
  EXPECT_EQ(s.tickTrend[3], 0);
  // Ten rises overfill the six slots, so the older marks must drop off the end.
  for (int i = 0; i < 10; ++i) s.setLast(20.0f + i);
  EXPECT_EQ(std::string(s.tickTrend.data(), 6), "++++++");
}

}  // namespace
}  // namespace pavondo
