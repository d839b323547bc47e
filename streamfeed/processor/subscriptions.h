// What one client wants (its symbol or exchange list in canonical form) and the subscription list
// the feed link sends for all clients together.
//
// Symbol lists: tokens separated by ","; blanks are removed and letters upper-cased. A token is
// at most 16 characters: an optional prefix of "!" (book) and/or "@" (cumulative volume), then
// printable ASCII; a token holding "^" is a wildcard pattern (its prefixes are dropped). An empty
// token (",," or a leading ",") makes the list invalid; a trailing "," is allowed. Canonical
// text: patterns ascending, then symbols ascending with their prefixes ("^F,ES,!NQ").
// Exchange lists: every character other than ";" is a one-character exchange code (printable
// ASCII, the blank included); canonical text: each code ascending followed by ";" ("A;B;").
// Characters outside printable ASCII are refused in both.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace pavondo {

// Symbol flags.
inline constexpr std::uint32_t kFlagBook = 1;    // "!"
inline constexpr std::uint32_t kFlagVolume = 2;  // "@"

struct ClientSubscriptions {
  std::string symbolsText;
  std::string exchangesText;
  std::map<std::string, std::uint32_t, std::less<>> plainSymbols;
  std::set<std::string, std::less<>> wildcardPatterns;
  std::set<char> exchangeCodes;

  // Replaces the client's lists by a symbol list. False (and nothing kept) when it is invalid.
  // A text equal to the current canonical one changes nothing.
  bool SetSymbols(std::string_view text);
  // The same for an exchange list.
  bool SetExchanges(std::string_view text);
  void Clear();
};

struct SubscriptionList {
  std::string text;
  std::set<char> exchangeCodes;
  std::set<std::string, std::less<>> patterns;
  std::map<std::string, std::uint32_t, std::less<>> symbols;

  bool operator==(const SubscriptionList& o) const {
    return exchangeCodes == o.exchangeCodes && patterns == o.patterns && symbols == o.symbols;
  }
};

// Builds the list from every client's exchange codes, patterns and symbols (flags or-ed over the
// clients). Exchange codes win over everything; a pattern ending in "A" absorbs the other
// patterns and the flagless symbols that share its first two characters. Absent when empty.
std::optional<SubscriptionList> BuildSubscriptionList(
    const std::set<char>& exchangeCodes, const std::set<std::string, std::less<>>& patterns,
    const std::map<std::string, std::uint32_t, std::less<>>& symbols);

}  // namespace pavondo
