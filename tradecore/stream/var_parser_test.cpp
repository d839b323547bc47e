// Text templates: variables, the last one of a name winning, "%%", unknown and unclosed names.
#include "tradecore/stream/var_parser.h"

#include <gtest/gtest.h>

namespace dravel {
namespace {

TEST(VarParserTest, FillsTemplates) {
  TVarParser p;
  p.Add("cur1", "EUR");
  p.Add("cur2", "USD");
  p.Add("rate", "1.1");
  p.Add("rate", "1.2");  // the last one added wins
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"New position %cur1%/%cur2% Price: %rate%", "New position EUR/USD Price: 1.2"},
      {"100%% sure", "100% sure"},
      {"%who% here", "%Unknown var-who% here"},
      {"open %cur1", "open "},
      {"%cur1%%cur2%", "EURUSD"},
      {"no vars", "no vars"},
      {"%CUR1%", "%Unknown var-CUR1%"},  // names match exactly
  };
  for (const Case& c : cases) EXPECT_EQ(p.Parse(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace dravel
