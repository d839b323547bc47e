// Pure rules of the data receiver: the stored server host and the session parameter split.
#include <gtest/gtest.h>

#include "tradecore/receiver/data_receiver.h"
#include "tradecore/receiver/data_receiver_container.h"

namespace dravel {
namespace {

TEST(DataReceiverRules, ServerHostWithHttps) {
  struct Case {
    const char* in;
    bool https;
    const char* out;
  } cases[] = {
      {"HTTP://TRADE.EXAMPLE:80", true, "https://TRADE.EXAMPLE:7002"},
      {"trade.example:80", true, "https://trade.example:7002"},
      {"Http://a:8080", true, "https://a:8080"},
      {"HTTP://TRADE.EXAMPLE:80", false, "HTTP://TRADE.EXAMPLE:80"},
      // An address that already has another scheme stays as it is written.
      {"https://h", true, "https://h"},
      {"HTTPS://h:80", true, "HTTPS://h:80"},
      {"ftp://h", true, "ftp://h"},
      // Only the scheme changes: a host holding "http" keeps its name.
      {"http://httpgate.example", true, "https://httpgate.example"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TDataReceiverContainer::StoredHost(c.in, c.https), c.out) << c.in;
}

// Only the first matching item is taken. In the third case "bmssi=M" contains "ssi=" and comes
// first, so it decides the kind, and "ssi=S" stays in the URL. When nothing matches, the URL is
// unchanged, the parameter empty and the kind the logon default.
TEST(DataReceiverRules, SessionParameterIsTakenOutOfTheQuery) {
  struct Case {
    const char* url;
    const char* rest;
    const char* param;
    TSessionKind kind;
  } cases[] = {
      {"http://h/x?a=1&ssi=ABC&b=2", "http://h/x?a=1&b=2", "ssi=ABC", kLogonSession},
      {"http://h/x?ssi=ABC", "http://h/x", "ssi=ABC", kLogonSession},
      {"http://h/x?bmssi=M&ssi=S", "http://h/x?ssi=S", "bmssi=M", kMailboxSession},
      {"http://h/x?a=1", "http://h/x?a=1", "", kLogonSession},
      {"http://h/x?xssi=1", "http://h/x", "xssi=1", kLogonSession},  // contains "ssi="
  };
  for (const auto& c : cases) {
    TSessionSplit s = SplitSessionParameter(c.url);
    EXPECT_EQ(s.url, c.rest) << c.url;
    EXPECT_EQ(s.param, c.param) << c.url;
    EXPECT_EQ(s.kind, c.kind) << c.url;
  }
}

}  // namespace
}  // namespace dravel
