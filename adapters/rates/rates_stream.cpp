// The rates server's protocol (see rates_stream.h).
#include "adapters/rates/rates_stream.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

namespace qavix::rates {

// Turns login data into an address and a login line, and stream text into rates, without touching
// the network. The free functions keep no state; TLineReader carries an unfinished line from one
// read to the next, and TCodeMap keeps the pairs of its last Load. On the stream side the reader
// yields whole lines, ParseRateLine cuts them into fields and the code map names the symbol.
std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that isalnum gets a valid argument and c >> 4 stays within 0 to 15: the byte 0xC3
  // becomes %C3.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string AuthUrl(std::string_view base, std::string_view user, std::string_view password,
                    std::string_view brand) {
  std::string url(base);
  url += "/GetRatesServerAuth?UserID=" + PercentEncode(user) + "&PWD=" + PercentEncode(password) +
         "&Brand=" + PercentEncode(brand);
  return url;
}

TTokenResult ExtractToken(std::string_view reply, std::string* token) {
  token->clear();
  const std::size_t open = reply.find("\">");
  const std::size_t close =
      open == std::string_view::npos ? open : reply.find("</string>", open + 2);
  std::string_view text;
  if (close != std::string_view::npos) text = reply.substr(open + 2, close - open - 2);
  // A refusal may come as plain text without the XML element, so the whole reply is searched when
  // no text was cut out.
  const std::string_view refusal = text.empty() ? reply : text;
  if (refusal.find("Authentication problem") != std::string_view::npos) {
    // Shown to the user: printable characters only, and not endless.
    for (unsigned char c : refusal.substr(0, 200)) token->push_back(c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c));
    return TTokenResult::kRefused;
  }
  if (text.empty() || std::any_of(text.begin(), text.end(), [](unsigned char c) {
        return c < 0x20 || c == 0x7f;
      }))
    return TTokenResult::kNoToken;  // a control character could end the login line early
  token->assign(text);
  return TTokenResult::kToken;
}

std::string LoginLine(std::string_view token) {
  std::string line(token);
  line += "\\COMPACT\n\r";
  return line;
}

bool TCodeMap::CaseLess::operator()(std::string_view a, std::string_view b) const {
  const int c = strncasecmp(a.data(), b.data(), std::min(a.size(), b.size()));
  // When the common part is equal the shorter key sorts first: USD/CHF before USD/CHF.SPOT.
  return c != 0 ? c < 0 : a.size() < b.size();
}

void TCodeMap::Load(const std::vector<std::pair<std::string, std::string>>& ccyp) {
  map_.clear();
  for (const auto& [k, v] : ccyp) {
    map_[v] = k;
    map_[k] = v;
  }
  for (auto& s : byCode_) s.clear();
  // Filled in advance so that Symbol is a plain array access for each rate line. Find ignores
  // case, so A=EUR/USD fills both 'A' and 'a'.
  for (int c = 1; c < 256; ++c) {
    const char code = static_cast<char>(c);
    if (const std::string* entry = Find(std::string_view(&code, 1)))
      byCode_[static_cast<unsigned char>(c)] = entry->substr(0, 7);
  }
}

const std::string* TCodeMap::Find(std::string_view key) const {
  auto it = map_.find(key);
  return it == map_.end() ? nullptr : &it->second;
}

void TLineReader::Keep(std::string_view piece) {
  // The rest of an overlong line is ignored until Finish meets its end and clears the flag.
  if (overlong_) return;
  if (partial_.size() + piece.size() > kMaxLine) {
    overlong_ = true;
    partial_.clear();
    return;
  }
  partial_.append(piece);
}

bool ParseRateLine(std::string_view line, TRate* rate) {
  if (line.size() < 2 || line[0] != 'R') return false;
  const std::size_t a = line.find('\\');
  const std::size_t b = a == std::string_view::npos ? a : line.find('\\', a + 1);
  if (b == std::string_view::npos) return false;
  std::size_t c = line.find('\\', b + 1);
  if (c == std::string_view::npos) c = line.size();
  rate->code = line[1];
  // In RA\1.2\1.1\x the separators are at 2, 6 and 10, so ask is 3 characters from 3 and bid 3
  // from 7. Both are views into line and last no longer than its buffer.
  rate->ask = line.substr(a + 1, b - a - 1);
  rate->bid = line.substr(b + 1, c - b - 1);
  return true;
}

}  // namespace qavix::rates
