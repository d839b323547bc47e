// The TWS wire layer and contracts: frames split anywhere across reads, the handshake, the
// decoding of the server's messages (and refusal of broken ones), and contracts from symbols.ini.
#include <gtest/gtest.h>

#include "adapters/tws/tws_contract.h"
#include "adapters/tws/tws_messages.h"
#include "adapters/tws/tws_wire.h"

namespace qavix::tws {
namespace {

// Checks the TWS layer without a network, from raw bytes up to contracts. Frames built by TMessage
// go through TFrameReader, field lists go through DecodeServerMessage into a Recorder, and section
// values go through ContractFromSymbol. Most tests run over a table of cases and print the failing
// input, so a new case is usually one more row. The helper here takes an explicit size because the
// expected bytes contain NULs, at which a plain C string would end.
std::string Bytes(const char* s, std::size_t n) { return std::string(s, n); }

TEST(TwsWire, FramesAreReassembledWhereverTheNetworkCutsThem) {
  const std::string stream = TMessage().Add(1).Add(3).Add(7LL).Add(1).Add(1.2345).Frame() +
                             TMessage().Add(4).Add(2).Add(-1).Add(2104).Add("OK").Frame();
  // Both ends are included: a cut at 0 or at the full size makes one part empty, so an Append of
  // no bytes must be harmless too.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    TFrameReader reader;
    std::vector<std::string_view> f;
    std::vector<std::vector<std::string>> got;
    for (std::string part : {stream.substr(0, cut), stream.substr(cut)}) {
      // The fields are copied into strings right away, because the views point into the reader's
      // buffer, which the Append of the second part changes.
      ASSERT_TRUE(reader.Append(part.data(), part.size()));
      while (reader.Next(f)) got.emplace_back(f.begin(), f.end());
    }
    ASSERT_EQ(got.size(), 2u) << "cut at " << cut;
    EXPECT_EQ(got[0], (std::vector<std::string>{"1", "3", "7", "1", "1.2345"}));
    EXPECT_EQ(got[1], (std::vector<std::string>{"4", "2", "-1", "2104", "OK"}));
  }
}

// Plays the server side with a reader that expects the handshake, then feeds streams that must be
// refused.
TEST(TwsWire, HandshakeAndBrokenFraming) {
  // 17 bytes: 4 of prefix, 4 of length and the 9 characters of "v100..176", hence the \x09 as the
  // last length byte.
  EXPECT_EQ(HandshakeRequest(100, 176), Bytes("API\0\0\0\0\x09v100..176", 17));
  TFrameReader server(true);
  std::vector<std::string_view> f;
  // The handshake and an ordinary message arrive in one piece, so the reader has to stop expecting
  // the prefix after the first frame, or the second would be misread.
  const std::string hello = HandshakeRequest(100, 176) + TMessage().Add(71).Frame();
  ASSERT_TRUE(server.Append(hello.data(), hello.size()));
  ASSERT_TRUE(server.Next(f));
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(ParseVersionRange(f[0]), (std::pair<int, int>(100, 176)));
  ASSERT_TRUE(server.Next(f));
  EXPECT_EQ(f[0], "71");

  struct Case {
    std::string bytes;
    bool handshake;
  } broken[] = {
      {"GET / HTTP/1.1\r\n", true},            // not the API
      {Bytes("\x01\x00\x00\x00", 4), false},  // 16 MiB frame
  };
  // Append itself must report the failure, before any call of Next. The first case differs from
  // the prefix within 4 bytes. The second announces 16777216 bytes, one more than kMaxFrame, and
  // is refused though no payload has come.
  for (const auto& c : broken) {
    TFrameReader r(c.handshake);
    EXPECT_FALSE(r.Append(c.bytes.data(), c.bytes.size())) << c.bytes;
  }
  // "v" fails because an empty number reads as 0 and the minimum must be above 0; "v200..100"
  // fails because its maximum is below its minimum.
  for (const char* bad : {"", "x100..176", "v", "v200..100", "vabc"})
    EXPECT_FALSE(ParseVersionRange(bad)) << bad;
  // A single version serves as both minimum and maximum.
  EXPECT_EQ(ParseVersionRange("v176"), (std::pair<int, int>(176, 176)));
}

// Writes each event it overrides as one line of text, so that a case can state its expected event
// as a string. std::to_string prints a double with six decimals, which is why the price 1.2345 is
// expected as 1.234500. OnCurrentTime is not overridden and so leaves no trace here.
struct Recorder : ITwsEvents {
  std::vector<std::string> seen;
  void OnTickPrice(long long id, int type, double price, double size) override {
    seen.push_back("price " + std::to_string(id) + " " + std::to_string(type) + " " +
                   std::to_string(price) + " " + std::to_string(size));
  }
  void OnTickSize(long long id, int type, double size) override {
    seen.push_back("size " + std::to_string(id) + " " + std::to_string(type) + " " +
                   std::to_string(size));
  }
  void OnError(long long id, int code, std::string_view m) override {
    seen.push_back("error " + std::to_string(id) + " " + std::to_string(code) + " " +
                   std::string(m));
  }
  void OnNextValidId(long long id) override { seen.push_back("next " + std::to_string(id)); }
};

TEST(TwsMessages, ServerMessagesDecodeOrAreRefused) {
  struct Case {
    std::vector<std::string> fields;
    bool ok;
    std::string seen;  // empty: nothing reported
  };
  // An empty number and a missing one differ: the price message with "" for price and size is
  // accepted with zeros, while the one that ends after the ticker id is refused.
  const Case cases[] = {
      {{"1", "3", "3", "1", "1.2345", "100", "0"}, true, "price 3 1 1.234500 100.000000"},
      {{"1", "1", "3", "2", "1.5"}, true, "price 3 2 1.500000 0.000000"},  // version 1: no size
      {{"1", "3", "3", "1", "", "", "0"}, true, "price 3 1 0.000000 0.000000"},
      {{"2", "6", "3", "0", "250"}, true, "size 3 0 250.000000"},
      {{"4", "2", "-1", "2104", "Market data farm OK:ibdemo", ""}, true,
       "error -1 2104 Market data farm OK:ibdemo"},
      {{"4", "1", "old style"}, true, "error -1 0 old style"},
      {{"9", "1", "17"}, true, "next 17"},
      {{"15", "1", "DU1"}, true, ""},  // managed accounts: not used
      {{"1", "3", "3", "1", "1,2345", "100", "0"}, false, ""},  // not a number
      {{"1", "3", "x", "1", "1.2", "1", "0"}, false, ""},
      {{"1", "3", "3"}, false, ""},  // too short
      {{"4", "2", "-1"}, false, ""},
      {{"abc"}, false, ""},
      {{}, false, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> f(c.fields.begin(), c.fields.end());
    Recorder r;
    EXPECT_EQ(DecodeServerMessage(f, 176, r), c.ok) << ::testing::PrintToString(c.fields);
    // Only the first event is compared. For a refused message the expected text is empty, which
    // proves that nothing was reported before the failure was found.
    EXPECT_EQ(r.seen.empty() ? "" : r.seen[0], c.seen) << ::testing::PrintToString(c.fields);
  }
}

// Reads the request back through TFrameReader, so both the framing and the position of the fields
// are checked.
TEST(TwsMessages, MarketDataRequestCarriesTheContract) {
  TTwsContract c{"EUR", "CASH", "", "", "1", "IDEALPRO", "", "USD", "EUR.USD", 0};
  TFrameReader r;
  std::vector<std::string_view> f;
  std::string frame = ReqMktData(3, c, 176);
  ASSERT_TRUE(r.Append(frame.data(), frame.size()));
  ASSERT_TRUE(r.Next(f));
  // After "CASH" come the empty expiry, strike 0, the empty right and multiplier 1; empty values
  // keep their place as empty fields.
  const std::vector<std::string_view> want = {"1", "11", "3", "0", "EUR", "CASH", "", "0", "",
                                              "1", "IDEALPRO", "", "USD", "EUR.USD", "", "0",
                                              "", "0", "0", ""};
  EXPECT_EQ(f, want);
  frame = ReqMktData(3, c, 110);  // before the regulatory snapshot flag
  // The same reader goes on: this Append drops the first frame and ends the life of the views in
  // f, while those in want point to literals and stay good.
  ASSERT_TRUE(r.Append(frame.data(), frame.size()));
  ASSERT_TRUE(r.Next(f));
  // One field fewer, as 110 is below kVerRegulatorySnapshot (114).
  EXPECT_EQ(f.size(), want.size() - 1);
}

TEST(TwsContract, SymbolsIniMapsToContracts) {
  const auto locale = platform::TLocaleSettings::englishLike();
  struct Case {
    TSectionValues values;
    TTwsContract want;
  };
  // The expected values are in the order in which TTwsContract declares its members: symbol, type,
  // expiry, right, multiplier, exchange, primary exchange, currency, local symbol, strike.
  // Changing that order breaks these rows.
  const Case cases[] = {
      // cash: local symbol always C, currency K
      {{{"D", "CASH"}, {"B", "EUR"}, {"C", "EUR.USD"}, {"K", "USD"}, {"I", "IDEALPRO"}},
       {"EUR", "CASH", "", "", "1", "IDEALPRO", "", "USD", "EUR.USD", 0}},
      // K empty: EUR; C empty: B; H empty: 1
      {{{"D", "CASH"}, {"B", "EUR"}, {"C", "EUR.USD"}, {"K", ""}},
       {"EUR", "CASH", "", "", "1", "", "", "EUR", "EUR.USD", 0}},
      {{{"D", "STK"}, {"B", "SAP"}, {"C", ""}, {"I", "SMART"}, {"J", "IBIS"}},
       {"SAP", "STK", "", "", "1", "SMART", "IBIS", "EUR", "SAP", 0}},
      // missing keys read "0": stock, and "0" counts as empty for C, K, H
      {{{"B", "SAP"}}, {"SAP", "STK", "", "", "1", "", "", "EUR", "SAP", 0}},
      {{{"D", "0"}, {"B", "SAP"}, {"C", "0"}, {"K", "0"}, {"H", "0"}},
       {"SAP", "STK", "", "", "1", "", "", "EUR", "SAP", 0}},
      // options: expiry cut to 8, strike, right as text or list index
      {{{"D", "OPT"}, {"B", "SAP"}, {"E", "20261218 extra"}, {"F", "120.5"}, {"G", "Call"},
        {"H", "100"}},
       {"SAP", "OPT", "20261218", "C", "100", "", "", "EUR", "SAP", 120.5}},
      {{{"D", "fop"}, {"B", "ES"}, {"G", "2"}}, {"ES", "FOP", "", "P", "1", "", "", "EUR", "ES", 0}},
      {{{"D", "FUT"}, {"B", "FDAX"}, {"G", "----"}, {"C", "FDAX DEC 26"}},
       {"FDAX", "FUT", "", "", "1", "", "", "EUR", "FDAX DEC 26", 0}},
      // cash without C: the local symbol stays empty
      {{{"D", "CASH"}, {"B", "EUR"}}, {"EUR", "CASH", "", "", "1", "", "", "EUR", "", 0}},
  };
  for (const Case& c : cases) {
    std::string bad;
    auto got = ContractFromSymbol(c.values, locale, &bad);
    ASSERT_TRUE(got) << ::testing::PrintToString(c.values);
    // Compares all members through the defaulted operator==; the message adds the three that have
    // fallback rules.
    EXPECT_EQ(*got, c.want) << ::testing::PrintToString(c.values) << " local=" << got->LocalSymbol
                            << " cur=" << got->Currency << " right=" << got->Right;
  }
  // The setup dialog stores the index of the chosen entry of the feed's [PRESETTINGS] D list.
  const struct {
    const char* d;
    const char* list;
    const char* want;  // nullptr: refused
  } indexes[] = {{"5", "", "CASH"},           {"8", "", "ALL"},        {"9", "", nullptr},
                 {"1", "FUT; CASH", "CASH"}, {"2", "FUT;CASH", nullptr}, {"1", "FUT;WAR", nullptr},
                 {"0", "FUT;CASH", "STK"}};
  // With an empty list the index counts the built-in types from STK = 0, so 5 is CASH, 8 is ALL
  // and 9 is past the end. With a list it counts that list's entries, and a blank after ';' does
  // no harm. Index 0 gives STK even when the list starts with FUT, and an entry that is no known
  // type, such as WAR, is refused.
  for (const auto& c : indexes) {
    std::string bad;
    auto got = ContractFromSymbol({{"D", c.d}, {"B", "EUR"}, {"C", "EUR.USD"}}, locale, &bad, c.list);
    if (!c.want) {
      EXPECT_FALSE(got) << c.d << " in " << c.list;
      // On refusal the caller gets back the text of D as it was stored, not the list entry it
      // pointed to.
      EXPECT_EQ(bad, c.d);
    } else {
      ASSERT_TRUE(got) << c.d << " in " << c.list;
      EXPECT_EQ(got->SecType, c.want) << c.d << " in " << c.list;
    }
  }
  // A D that is present but empty is refused, unlike a missing one, which reads as "0" and means
  // STK.
  for (const char* type : {"WAR", "CFD", "stock", ""}) {
    std::string bad;
    EXPECT_FALSE(ContractFromSymbol({{"D", type}, {"B", "X"}}, locale, &bad)) << type;
    EXPECT_EQ(bad, type);
  }
}

}  // namespace
}  // namespace qavix::tws
