// The rates server's protocol, without the network:
//
// Login: an HTTP GET of <base>/GetRatesServerAuth?UserID=<user>&PWD=<password>&Brand=<brand>
// (values percent-encoded) answers an XML string element; the access token is the text between
// the first "\">" and the following "</string>". A token holding "Authentication problem" is the
// server's refusal. The TCP stream then starts with the login line <token>\COMPACT + LF + CR.
//
// Stream: text lines ended by CR or LF (empty lines do not count); a line may reach us in pieces.
// A rate line starts with "R", its second character is the currency-pair code, and its fields
// separated by "\" are: 0 head, 1 ask, 2 bid (more fields are not used). Other lines are skipped.
//
// Code map: each line k=v of [CCYP] in GUI.ini pairs a code with a feed-side symbol, entered both
// ways (map[v] := k, then map[k] := v) and looked up without regard to letter case; the symbol
// of a code is its entry cut to seven characters.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qavix::rates {

std::string PercentEncode(std::string_view text);
std::string AuthUrl(std::string_view base, std::string_view user, std::string_view password,
                    std::string_view brand);

enum class TTokenResult { kToken, kRefused, kNoToken };
// kToken: *token is the access token (no control characters, not empty). kRefused: *token is
// the refusal text. kNoToken: the reply holds no usable token.
TTokenResult ExtractToken(std::string_view reply, std::string* token);
std::string LoginLine(std::string_view token);

class TCodeMap {
 public:
  void Load(const std::vector<std::pair<std::string, std::string>>& ccyp);
  // The entry of `key`, or nullptr.
  const std::string* Find(std::string_view key) const;
  // The feed-side symbol of a one-character code (the entry cut to seven); empty: none.
  const std::string& Symbol(char code) const { return byCode_[static_cast<unsigned char>(code)]; }

 private:
  struct CaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  std::map<std::string, std::string, CaseLess> map_;
  std::array<std::string, 256> byCode_;
};

// Joins the pieces of the stream into lines. A line longer than kMaxLine is dropped whole.
class TLineReader {
 public:
  static constexpr std::size_t kMaxLine = 4096;
  template <class OnLine>
  void Feed(const char* data, std::size_t n, OnLine&& onLine) {
    std::size_t begin = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (data[i] != '\r' && data[i] != '\n') continue;
      Finish(std::string_view(data + begin, i - begin), onLine);
      begin = i + 1;
    }
    Keep(std::string_view(data + begin, n - begin));
  }
  void Clear() {
    partial_.clear();
    overlong_ = false;
  }

 private:
  template <class OnLine>
  void Finish(std::string_view tail, OnLine& onLine) {
    if (partial_.empty()) {
      if (!overlong_ && !tail.empty() && tail.size() <= kMaxLine) onLine(tail);
    } else {
      Keep(tail);
      if (!overlong_) onLine(std::string_view(partial_));
      partial_.clear();
    }
    overlong_ = false;
  }
  void Keep(std::string_view piece);
  std::string partial_;
  bool overlong_ = false;
};

struct TRate {
  char code = 0;
  std::string_view ask, bid;
};
// False for a line that is not a rate line (no "R" first, no code, fewer than three fields).
bool ParseRateLine(std::string_view line, TRate* rate);

}  // namespace qavix::rates
