// Page texts to UTF-8 by their declared charset.
#include "platform/net/charset.h"

#include <gtest/gtest.h>

namespace platform::net {
namespace {

TEST(Charset, DecodesByTheDeclaredCharset) {
  // Each row is converted and compared byte for byte. In the euro row 0x80 becomes U+20AC, the
  // bytes E2 82 AC, which a strict ISO-8859-1 reading would not give. Literals such as "a\xFF" "b"
  // are split because a hex escape would otherwise take in the following 'b' as another digit.
  struct Case {
    const char* what;
    std::string body, contentType, utf8;
  } cases[] = {
      {"header ISO-8859-1", "B\xF6rse", "text/html; charset=ISO-8859-1", "B\xC3\xB6rse"},
      {"header quoted, 0x80 as euro", "1\x80", "text/html; charset=\"windows-1252\"", "1\xE2\x82\xAC"},
      {"meta charset", "<meta charset='iso-8859-1'>\xE4", "text/html", "<meta charset='iso-8859-1'>\xC3\xA4"},
      {"meta http-equiv", "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=latin1\">\xFC",
       "", "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=latin1\">\xC3\xBC"},
      {"header wins over meta", "<meta charset=iso-8859-1>\xC3\xA4", "text/html; charset=utf-8",
       "<meta charset=iso-8859-1>\xC3\xA4"},
      {"UTF-8 stays", "\xC2\xA7\xC2\xA7", "text/plain; charset=UTF-8", "\xC2\xA7\xC2\xA7"},
      {"bad UTF-8 repaired", "a\xFF" "b", "text/plain; charset=utf-8", "a\xEF\xBF\xBD" "b"},
      {"nothing declared, valid UTF-8", "\xC3\xB6", "", "\xC3\xB6"},
      {"nothing declared, not UTF-8", "\xF6", "", "\xC3\xB6"},
      {"other charsets through iconv", "\x8E", "text/html; charset=ibm850", "\xC3\x84"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the label tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(PageToUtf8(c.body, c.contentType), c.utf8) << c.what;
}

}  // namespace
}  // namespace platform::net
