// The rates server's protocol without the network: the code map both ways with the seven-character
// cut, lines joined across reads, rate lines, the login address and the token of the login reply.
#include <gtest/gtest.h>

#include "adapters/rates/rates_stream.h"

namespace qavix::rates {
namespace {

// Feeds literal text to the protocol code and compares the results, mostly from tables of cases.
// The code map is checked through both of its look-ups, the line reader with the same stream cut
// at many places, and the rate and login functions with good and broken input. Each test builds
// its own objects, so their order does not matter.
TEST(RatesCodeMap, PairsAreEnteredBothWaysAndSymbolsCutToSeven) {
  TCodeMap map;
  map.Load({{"A", "EUR/USD"}, {"GBP/USD", "B"}, {"C", "USD/CHF.SPOT"}, {"d", "eur/jpy"}});
  struct Case {
    char code;
    std::string symbol;
  };
  const Case codes[] = {{'A', "EUR/USD"}, {'a', "EUR/USD"}, {'B', "GBP/USD"},
                        {'C', "USD/CHF"}, {'D', "eur/jpy"}, {'Z', ""}, {'\\', ""}};
  for (const Case& c : codes) EXPECT_EQ(map.Symbol(c.code), c.symbol) << c.code;
  struct Entry {
    std::string key;
    const char* entry;  // nullptr: none
  };
  // The full text stays in the map and only Symbol cuts it, so USD/CHF.SPOT is found while its
  // first seven characters are not a key.
  const Entry entries[] = {{"EUR/USD", "A"},          {"eur/usd", "A"}, {"GBP/USD", "B"},
                           {"USD/CHF.SPOT", "C"},     {"A", "EUR/USD"}, {"USD/CHF", nullptr},
                           {"C", "USD/CHF.SPOT"}};
  for (const Entry& e : entries) {
    const std::string* got = map.Find(e.key);
    if (!e.entry) {
      EXPECT_EQ(got, nullptr) << e.key;
    } else {
      ASSERT_NE(got, nullptr) << e.key;
      EXPECT_EQ(*got, e.entry) << e.key;
    }
  }
}

TEST(RatesLineReader, LinesAreJoinedWhereverAReadEnds) {
  const std::string stream = "RA\\1.1\\1.0\\x\r\n\r\nXB\\2\\3\rRB\\1.3\\1.2\n";
  const std::vector<std::string> want = {"RA\\1.1\\1.0\\x", "XB\\2\\3", "RB\\1.3\\1.2"};
  // a and b cut the stream into three pieces, some of them empty. The cuts also fall between CR
  // and LF, where the LF alone must not produce an empty line.
  for (std::size_t a = 0; a <= stream.size(); ++a)
    for (std::size_t b = a; b <= stream.size(); b += 3) {
      TLineReader reader;
      std::vector<std::string> got;
      for (std::string piece : {stream.substr(0, a), stream.substr(a, b - a), stream.substr(b)})
        reader.Feed(piece.data(), piece.size(), [&](std::string_view l) { got.emplace_back(l); });
      EXPECT_EQ(got, want) << a << " " << b;
    }
  TLineReader reader;  // an endless line is dropped whole, the next one comes through
  std::vector<std::string> got;
  // The line has 4106 characters: the first 3000 are kept, and the other 1106 would pass the limit
  // of 4096, so the reader drops both parts.
  const std::string endless(TLineReader::kMaxLine + 10, 'R');
  for (const std::string& piece : {endless.substr(0, 3000), endless.substr(3000) + "\nRA\\1\\2\n"})
    reader.Feed(piece.data(), piece.size(), [&](std::string_view l) { got.emplace_back(l); });
  EXPECT_EQ(got, std::vector<std::string>{"RA\\1\\2"});
}

TEST(RatesLineReader, RateLinesGiveCodeAskAndBid) {
  struct Case {
    std::string line;
    bool ok;
    char code;
    std::string ask, bid;
  };
  const Case cases[] = {
      {"RA\\1.2345\\1.2343\\20261214", true, 'A', "1.2345", "1.2343"},
      {"RB\\1.3\\1.2", true, 'B', "1.3", "1.2"},
      {"RC\\abc\\", true, 'C', "abc", ""},  // not numbers: the adapter reads 0
      {"XA\\1.2\\1.1", false, 0, "", ""},
      {"rA\\1.2\\1.1", false, 0, "", ""},
      {"RA\\1.2", false, 0, "", ""},
      {"R", false, 0, "", ""},
      {"", false, 0, "", ""},
  };
  for (const Case& c : cases) {
    TRate r;
    EXPECT_EQ(ParseRateLine(c.line, &r), c.ok) << c.line;
    // ParseRateLine leaves the rate untouched when it returns false, so there is nothing to
    // compare.
    if (!c.ok) continue;
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.ask, c.ask);
    EXPECT_EQ(r.bid, c.bid);
  }
}

TEST(RatesLogin, AddressIsEncodedAndTheTokenTakenFromTheReply) {
  EXPECT_EQ(AuthUrl("http://h/api", "jo hn", "s\xC3\xA9&=x", "B/1"),
            "http://h/api/GetRatesServerAuth?UserID=jo%20hn&PWD=s%C3%A9%26%3Dx&Brand=B%2F1");
  EXPECT_EQ(LoginLine("T1"), std::string("T1\\COMPACT\n\r"));
  // The first line ends its quote with "?>, which does not match the searched ">, so the token
  // starts after the xmlns attribute.
  const std::string head = "<?xml version=\"1.0\"?>\n<string xmlns=\"http://t/\">";
  struct Case {
    std::string reply;
    TTokenResult result;
    std::string token;
  };
  // In the plain-text refusal CR and LF each become a space, hence the two at the end. A missing
  // </string> gives no token, even with text after the opening element.
  const Case cases[] = {
      {head + "ABC-123</string>", TTokenResult::kToken, "ABC-123"},
      {head + "Authentication problem: bad user</string>", TTokenResult::kRefused,
       "Authentication problem: bad user"},
      {"Authentication problem\r\n", TTokenResult::kRefused, "Authentication problem  "},
      {head + "</string>", TTokenResult::kNoToken, ""},
      {head + "AB\r\nC</string>", TTokenResult::kNoToken, ""},  // would end the login line early
      {head + "ABC", TTokenResult::kNoToken, ""},
      {"<html>busy</html>", TTokenResult::kNoToken, ""},
  };
  for (const Case& c : cases) {
    std::string token;
    EXPECT_EQ(ExtractToken(c.reply, &token), c.result) << c.reply;
    // Compared for kNoToken as well, where the token must be left empty.
    EXPECT_EQ(token, c.token) << c.reply;
  }
}

}  // namespace
}  // namespace qavix::rates
