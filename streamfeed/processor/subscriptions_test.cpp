// Tables of the list parsers and of the subscription list built from several clients.
#include "streamfeed/processor/subscriptions.h"

#include <gtest/gtest.h>

namespace pavondo {
namespace {

TEST(SymbolList, CanonicalTextsAndRefusals) {
  struct Case {
    const char* text;
    bool valid;
    const char* canonical;
  } cases[] = {
      {" es , !nq", true, "ES,!NQ"},
      {"es, nq", true, "ES,NQ"},
      {"NQ,ES,", true, "ES,NQ"},             // trailing comma allowed, sorted
      {"ES,!ES", true, "ES"},                // the first flags stay
      {"!@ES", true, "!@ES"},
      {"@!ES", true, "!@ES"},                // "!" is always written first
      {"ES^F,!nq,ES^OA", true, "ES^F,ES^OA,!NQ"},  // patterns first, their flags dropped
      {"!ES^F", true, "ES^F"},
      {"", true, ""},
      {"ES,,NQ", false, ""},                 // empty element
      {",ES", false, ""},
      {"E!S", false, ""},                    // "!" after the prefix
      {"!!!ES", false, ""},                  // at most two prefix characters
      {"!", false, ""},                      // nothing after the prefix
      {"!@ABCDEFGHIJKLMN", true, "!@ABCDEFGHIJKLMN"},  // 16 characters with its prefixes
      {"!@ABCDEFGHIJKLMNO", false, ""},                // 17
      {"ABCDEFGHIJKLMNOPQ", false, ""},
      {"ES\tNQ", false, ""},                 // control character
      {"\xC3\x84S", false, ""},              // not ASCII
  };
  for (const auto& c : cases) {
    ClientSubscriptions s;
    ASSERT_TRUE(s.SetExchanges("A"));
    EXPECT_EQ(s.SetSymbols(c.text), c.valid) << c.text;
    EXPECT_EQ(s.symbolsText, c.canonical) << c.text;
    // A text equal to the current one (the empty one here) changes nothing; any other ends
    // the exchange list.
    EXPECT_EQ(s.exchangesText, *c.text ? "" : "A;") << c.text;
    if (!c.valid) EXPECT_TRUE(s.plainSymbols.empty() && s.wildcardPatterns.empty()) << c.text;
  }
}

TEST(SymbolList, FlagsAndSameTextAgain) {
  ClientSubscriptions s;
  ASSERT_TRUE(s.SetSymbols("!@ES,!NQ,@YM,ZB,ES^OA"));
  EXPECT_EQ(s.plainSymbols, (std::map<std::string, std::uint32_t, std::less<>>{
                                {"ES", 3}, {"NQ", 1}, {"YM", 2}, {"ZB", 0}}));
  EXPECT_EQ(s.wildcardPatterns.size(), 1u);
  // The canonical text again changes nothing, and keeps the exchange-free state.
  ASSERT_TRUE(s.SetSymbols(s.symbolsText));
  EXPECT_EQ(s.plainSymbols.size(), 4u);
}

TEST(ExchangeList, CanonicalTextsAndRefusals) {
  struct Case {
    const char* text;
    bool valid;
    const char* canonical;
  } cases[] = {
      {"BA;A", true, "A;B;"}, {"A;B;", true, "A;B;"}, {" ", true, " ;"},
      {"", true, ""},         {"A\nB", false, ""},    {"\xE9", false, ""},
  };
  for (const auto& c : cases) {
    ClientSubscriptions s;
    ASSERT_TRUE(s.SetSymbols("ES"));
    EXPECT_EQ(s.SetExchanges(c.text), c.valid) << c.text;
    EXPECT_EQ(s.exchangesText, c.canonical) << c.text;
    EXPECT_EQ(s.symbolsText, *c.text ? "" : "ES") << "an exchange list ends the symbol list";
  }
}

TEST(SubscriptionList, ExchangesPatternsAbsorption) {
  using Symbols = std::map<std::string, std::uint32_t, std::less<>>;
  using Patterns = std::set<std::string, std::less<>>;
  struct Case {
    std::set<char> codes;
    Patterns patterns;
    Symbols symbols;
    const char* text;  // nullptr: absent
  } cases[] = {
      {{}, {}, {}, nullptr},
      {{'B', 'A'}, {"ES^F"}, {{"ESZ7", 0}}, "A;B;"},  // exchanges alone
      {{}, {"ES^OA"}, {{"ESZ7", 0}, {"NQZ7", 0}}, "ES^OA,NQZ7"},
      {{}, {"ES^OA"}, {{"ESZ7", 1}}, "ES^OA,!ESZ7"},  // a flagged symbol stays
      {{}, {"ES^OA", "ES^F", "NQ^F"}, {}, "ES^OA,NQ^F"},
      {{}, {"ES^F"}, {{"ESZ7", 0}}, "ES^F,ESZ7"},     // only patterns ending in "A" absorb
      {{}, {"ES^FA", "ES^OA"}, {}, "ES^FA"},          // of two absorbers the first stays
      {{}, {}, {{"ES", 3}, {"NQ", 2}}, "!@ES,@NQ"},
  };
  for (const auto& c : cases) {
    auto list = BuildSubscriptionList(c.codes, c.patterns, c.symbols);
    if (!c.text) {
      EXPECT_FALSE(list);
      continue;
    }
    ASSERT_TRUE(list);
    EXPECT_EQ(list->text, c.text);
  }
}

}  // namespace
}  // namespace pavondo
