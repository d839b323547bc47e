// URL helpers: percent-encoding of query values, the parts of a URL, and a redacted form of a
// URL for any text a user or a log may see (secret query values and user info replaced by "***").
#pragma once

#include <string>
#include <string_view>

namespace platform::net {

// Letters, digits and "-._~" stay as they are; every other byte becomes %XX.
std::string PercentEncode(std::string_view text);
// %XX becomes its byte and '+' a blank; a malformed escape stays as it is.
std::string PercentDecode(std::string_view text);

// Lower-case scheme, host and port of an absolute URL ("" when not parsable).
struct UrlParts {
  std::string scheme;
  std::string host;
  int port = 0;  // the scheme's default when the URL names none
};
UrlParts ParseUrl(const std::string& url);

// The URL with the value of every query item whose name holds "pass", "pwd" or "ssi" (any case)
// and any user info replaced by "***".
std::string RedactUrl(std::string_view url);

}  // namespace platform::net
