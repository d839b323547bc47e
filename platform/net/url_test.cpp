// URL helpers: encoding round trips and the redacted form of URLs with secrets.
#include "platform/net/url.h"

#include <gtest/gtest.h>

#include "platform/net/http_exchange.h"

namespace platform::net {
namespace {

// Pins down the exact text the URL helpers produce, along with two redirect rules from
// http_exchange.h: what the next URL looks like and whether secrets may go along to it. The cases
// are pure string comparisons and need no network or event loop.
TEST(Url, PercentEncodingKeepsLettersAndDigits) {
  EXPECT_EQ(PercentEncode("Abc123-._~"), "Abc123-._~");
  // The last character is two bytes in UTF-8, and each byte gets its own escape.
  EXPECT_EQ(PercentEncode("p&ss=w rd/\xC3\xA4"), "p%26ss%3Dw%20rd%2F%C3%A4");
  // Decoding takes lower-case hex digits and '+', neither of which PercentEncode() produces.
  EXPECT_EQ(PercentDecode("p%26ss%3dw+rd%2F%C3%A4"), "p&ss=w rd/\xC3\xA4");
  EXPECT_EQ(PercentDecode("100%"), "100%");
  // Neither "%zz" nor the cut-off "%4" is a full escape, so both stay as text.
  EXPECT_EQ(PercentDecode("%zz%4"), "%zz%4");
}

TEST(Url, RedactionHidesSecretValuesAndUserInfo) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://h/logon?login=bob&password=secret", "http://h/logon?login=bob&password=***"},
      {"http://h/x?a=1&ssi=ABC&bmssi=D&pwd=1", "http://h/x?a=1&ssi=***&bmssi=***&pwd=***"},
      {"https://u:pw@h:7002/p?session=9", "https://***@h:7002/p?session=***"},
      {"http://h/path@x", "http://h/path@x"},
      {"http://h/x?flag&user=bob", "http://h/x?flag&user=bob"},
  };
  // The input is printed on failure to show which row of the table went wrong.
  for (const auto& c : cases) EXPECT_EQ(RedactUrl(c.in), c.out) << c.in;
}

TEST(Url, RedirectRules) {
  EXPECT_EQ(RedirectTarget("http://a/x?q=1", "http://a/y", true), "http://a/y?q=1");
  // The carried query goes in front of the fragment; in the next case the target's own query wins.
  EXPECT_EQ(RedirectTarget("http://a/x?q=1", "http://a/y#f", true), "http://a/y?q=1#f");
  EXPECT_EQ(RedirectTarget("http://a/x?q=1", "http://a/y?r", true), "http://a/y?r");
  EXPECT_EQ(RedirectTarget("http://a/x", "http://a/y", true), "http://a/y");
  EXPECT_EQ(RedirectTarget("http://a/x?q=1", "http://a/y", false), "http://a/y");
  // The same host in another case, moving from http to https, is accepted even though the port
  // differs.
  EXPECT_TRUE(MayCarrySecrets("http://A:80/x", "https://a:7002/y"));
  EXPECT_TRUE(MayCarrySecrets("https://a/x", "https://a:8443/y"));
  EXPECT_FALSE(MayCarrySecrets("https://a/x", "http://a/y"));
  EXPECT_FALSE(MayCarrySecrets("http://a/x", "http://b/x"));
  // The whole host has to match, not just its beginning.
  EXPECT_FALSE(MayCarrySecrets("http://a.evil/x", "http://a/x"));
}

}  // namespace
}  // namespace platform::net
