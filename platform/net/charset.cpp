// Page text to UTF-8 (see charset.h), through the C library's iconv.
#include "platform/net/charset.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace platform::net {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, so bytes from 0x80 up must go through unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The value after the first "charset=" of `text` (quotes and blanks trimmed), lower case.
std::string charsetAfter(std::string_view text) {
  const std::string l = lower(text);
  const std::size_t at = l.find("charset=");
  if (at == std::string::npos) return "";
  std::size_t from = at + 8;
  while (from < l.size() && (l[from] == '"' || l[from] == '\'' || l[from] == ' ')) ++from;
  // The name ends at the first character outside this set: charset="UTF-8"; gives utf-8, stopping
  // at the closing quote.
  std::size_t to = from;
  while (to < l.size() && (std::isalnum(static_cast<unsigned char>(l[to])) || l[to] == '-' ||
                           l[to] == '_' || l[to] == ':' || l[to] == '.'))
    ++to;
  return l.substr(from, to - from);
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Returns an empty string when iconv does not know the charset, which PageToUtf8() tells apart
// from an empty body.
std::string convert(std::string_view body, const char* from) {
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string out;
  out.reserve(body.size() + body.size() / 8);
  char buffer[4096];
  char* in = const_cast<char*>(body.data());
  std::size_t inLeft = body.size();
  while (inLeft > 0) {
    char* o = buffer;
    std::size_t oLeft = sizeof buffer;
    const std::size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
    // Append before looking at the result: even a failed call may have converted bytes ahead of
    // the problem.
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    if (rc != static_cast<std::size_t>(-1)) break;
    // The output buffer was full; iconv has already advanced the input, so the next round
    // continues from there.
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: a byte the charset does not define, or a cut sequence at the end.
    out.append(kReplacement);
    ++in;
    --inLeft;
    // Resets the conversion state, so a stateful charset does not carry a broken sequence into the
    // next byte.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

// Invalid sequences of a text meant to be UTF-8 become U+FFFD.
std::string repairUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray
    // continuation byte such as 0x82 gets 0 and counts as bad.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 lie beyond U+10FFFF. The
    // size test also keeps the loop below inside the text.
    bool good = len > 0 && i + len <= s.size() && !(len == 2 && c < 0xC2) && !(c > 0xF4);
    for (std::size_t k = 1; good && k < len; ++k)
      good = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (good && len == 3) {
      const auto c1 = static_cast<unsigned char>(s[i + 1]);
      // Rejects overlong three-byte forms (0xE0) and the UTF-16 surrogates U+D800 to U+DFFF
      // (0xED).
      good = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
    }
    if (good && len == 4) {
      const auto c1 = static_cast<unsigned char>(s[i + 1]);
      // Rejects overlong four-byte forms (0xF0) and code points above U+10FFFF (0xF4).
      good = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    if (good) {
      out.append(s.substr(start, len));
      i += len;
    } else {
      out.append(kReplacement);
      // Skip just one byte, so good text after a broken lead survives: E2 82 'x' becomes two
      // replacements and then 'x'.
      ++i;
    }
  }
  return out;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  // Repair copies valid text unchanged and turns each bad byte into three, so the two are equal
  // only for valid input.
  return repairUtf8(text) == text;
}

std::string DeclaredCharset(std::string_view body, std::string_view contentType) {
  std::string cs = charsetAfter(contentType);
  if (!cs.empty()) return cs;
  // A <meta charset=...> or <meta http-equiv content="text/html; charset=..."> near the start.
  const std::string_view head = body.substr(0, std::min<std::size_t>(body.size(), 4096));
  const std::string l = lower(head);
  // A tag without a charset is passed over and the search goes on behind it; a tag cut off by the
  // 4096-byte limit is searched up to the cut.
  for (std::size_t at = l.find("<meta"); at != std::string::npos; at = l.find("<meta", at + 5)) {
    const std::size_t end = l.find('>', at);
    cs = charsetAfter(std::string_view(l).substr(at, end == std::string::npos ? std::string::npos
                                                                               : end - at));
    if (!cs.empty()) return cs;
  }
  return "";
}

std::string PageToUtf8(std::string_view body, std::string_view contentType) {
  const std::string cs = DeclaredCharset(body, contentType);
  if (cs == "utf-8" || cs == "utf8") return repairUtf8(body);
  if (cs.empty()) return IsValidUtf8(body) ? std::string(body) : convert(body, "WINDOWS-1252");
  if (cs == "iso-8859-1" || cs == "latin1" || cs == "us-ascii" || cs == "ascii" ||
      cs == "windows-1252" || cs == "cp1252")
    return convert(body, "WINDOWS-1252");
  std::string out = convert(body, cs.c_str());
  if (out.empty() && !body.empty()) return repairUtf8(body);  // a charset iconv does not know
  return out;
}

}  // namespace platform::net
