// URL helpers (see url.h).
#include "platform/net/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace platform::net {

namespace {
// Converts text to and from percent-encoded form, splits URLs with libcurl's parser and masks
// secrets by scanning the text directly. RedactUrl() does no full parse, so it also accepts text
// that libcurl would reject, and it copies everything it does not mask unchanged. hexValue()
// returns -1 for a character that is no hex digit, which PercentDecode() uses to recognise
// malformed escapes.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Matches anywhere in the name, so "bmssi" and "session" count as secret as well as "ssi".
bool secretName(std::string_view name) {
  std::string n = lower(name);
  return n.find("pass") != std::string::npos || n.find("pwd") != std::string::npos ||
         n.find("ssi") != std::string::npos;
}
}  // namespace

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so that bytes from 0x80 up give table indexes from 0 to 15: 0xC3 splits into 12 and
  // 3 and becomes "%C3".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      // For "%3d" this is 3 * 16 + 13 = 61, the character '='.
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      // Skips the two digits; the loop's own step moves past the percent sign.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

UrlParts ParseUrl(const std::string& url) {
  UrlParts parts;
  CURLU* u = curl_url();
  // When parsing fails, parts keeps its empty strings and port 0.
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* p = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &p, 0) == CURLUE_OK) parts.scheme = lower(p);
    curl_free(p);
    // Cleared so that a failed query cannot lead to freeing the previous string twice.
    p = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &p, 0) == CURLUE_OK) parts.host = lower(p);
    curl_free(p);
    p = nullptr;
    // The flag makes libcurl supply the scheme's default when the URL names no port, such as 443
    // for https.
    if (curl_url_get(u, CURLUPART_PORT, &p, CURLU_DEFAULT_PORT) == CURLUE_OK)
      parts.port = std::atoi(p);
    curl_free(p);
  }
  curl_url_cleanup(u);
  return parts;
}

std::string RedactUrl(std::string_view url) {
  std::string out;
  std::size_t q = url.find('?');
  std::string_view head = url.substr(0, q);
  // User info: between "://" and the first '@' before the path.
  std::size_t scheme = head.find("://");
  std::size_t at = scheme == std::string_view::npos ? std::string_view::npos
                                                     : head.find('@', scheme + 3);
  std::size_t slash = scheme == std::string_view::npos ? std::string_view::npos
                                                        : head.find('/', scheme + 3);
  if (at != std::string_view::npos && (slash == std::string_view::npos || at < slash)) {
    out.append(head.substr(0, scheme + 3)).append("***").append(head.substr(at));
  } else {
    out.append(head);
  }
  if (q == std::string_view::npos) return out;
  out += '?';
  std::string_view query = url.substr(q + 1);
  std::size_t start = 0;
  while (true) {
    std::size_t amp = query.find('&', start);
    std::string_view item = query.substr(start, amp == std::string_view::npos ? amp : amp - start);
    std::size_t eq = item.find('=');
    // An item without '=' has no value to hide and is copied as it is.
    if (eq != std::string_view::npos && secretName(item.substr(0, eq)))
      out.append(item.substr(0, eq + 1)).append("***");
    else
      out.append(item);
    if (amp == std::string_view::npos) break;
    out += '&';
    // After a trailing '&' start equals the query's length; the next item is then empty and the
    // loop ends with the '&' kept.
    start = amp + 1;
  }
  return out;
}

}  // namespace platform::net
