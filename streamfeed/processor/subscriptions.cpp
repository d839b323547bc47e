// Symbol and exchange lists and the subscription list (see subscriptions.h).
#include "streamfeed/processor/subscriptions.h"

namespace pavondo {

namespace {

// Parses a client's list text into sorted sets and writes it back as canonical text, then merges
// the sets gathered over clients into one list to send. SetSymbols and SetExchanges clear the
// whole object before parsing, so a client holds a symbol list or an exchange list but not both,
// and a refused text leaves it empty. Client texts and the merged list share one symbol writer, so
// their order and prefixes agree.
constexpr std::size_t kMaxToken = 16;

// Bytes above 0x7F fail whether char is signed or not: as negative values in the first test, as
// large ones in the second.
bool Printable(char c) {
  return c > ' ' && c < 0x7F;
}

std::string SymbolsText(const std::set<std::string, std::less<>>& patterns,
                        const std::map<std::string, std::uint32_t, std::less<>>& symbols) {
  std::string text;
  for (const auto& p : patterns) text += (text.empty() ? "" : ",") + p;
  for (const auto& [s, flags] : symbols) {
    if (!text.empty()) text += ',';
    if (flags & kFlagBook) text += '!';
    if (flags & kFlagVolume) text += '@';
    text += s;
  }
  return text;
}

// Parses one token into the sets; false when it is invalid.
bool ParseToken(std::string_view token, ClientSubscriptions& out) {
  std::uint32_t flags = 0;
  std::size_t start = 0;
  // At most two prefix characters are taken, so the third "!" of "!!!ES" is left for the loop
  // below, which refuses it. "!!ES" passes and sets just the book flag.
  for (; start < token.size() && start < 2 && (token[start] == '!' || token[start] == '@');
       ++start)
    flags |= token[start] == '!' ? kFlagBook : kFlagVolume;
  // The limit counts the prefix, so "!@" leaves 14 characters for the name.
  if (token.size() > kMaxToken || start == token.size()) return false;
  bool pattern = false;
  for (std::size_t i = start; i < token.size(); ++i) {
    char c = token[i];
    if (c == '^') pattern = true;
    else if (c == '!' || c == '@' || !Printable(c)) return false;
  }
  std::string name(token.substr(start));
  if (pattern) out.wildcardPatterns.insert(std::move(name));
  else out.plainSymbols.emplace(std::move(name), flags);  // the first flags stay
  return true;
}

}  // namespace

void ClientSubscriptions::Clear() {
  symbolsText.clear();
  exchangesText.clear();
  plainSymbols.clear();
  wildcardPatterns.clear();
  exchangeCodes.clear();
}

bool ClientSubscriptions::SetSymbols(std::string_view text) {
  // The comparison is with the canonical text, so "nq,es" is parsed again even when "ES,NQ" is
  // already held; the result is the same.
  if (text == symbolsText) return true;
  Clear();
  std::string s;
  for (char c : text) {
    if (c == ' ') continue;
    s += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::size_t pos = 0;
  while (pos < s.size()) {
    // Without a further comma the count becomes huge, and substr cuts it to the rest of the text.
    std::size_t comma = s.find(',', pos);
    std::string_view token = std::string_view(s).substr(pos, comma - pos);
    if (token.empty() || !ParseToken(token, *this)) {
      Clear();
      return false;
    }
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  symbolsText = SymbolsText(wildcardPatterns, plainSymbols);
  return true;
}

bool ClientSubscriptions::SetExchanges(std::string_view text) {
  if (text == exchangesText) return true;
  Clear();
  for (char c : text) {
    if (c == ';') continue;
    if (c < ' ' || c >= 0x7F) {
      Clear();
      return false;
    }
    exchangeCodes.insert(c);
  }
  for (char c : exchangeCodes) (exchangesText += c) += ';';
  return true;
}

std::optional<SubscriptionList> BuildSubscriptionList(
    const std::set<char>& exchangeCodes, const std::set<std::string, std::less<>>& patterns,
    const std::map<std::string, std::uint32_t, std::less<>>& symbols) {
  SubscriptionList list;
  if (!exchangeCodes.empty()) {
    list.exchangeCodes = exchangeCodes;
    for (char c : exchangeCodes) (list.text += c) += ';';
    return list;
  }
  // The absorbing pattern of each two-character head: the first one ending in "A".
  std::map<std::string_view, std::string_view> absorbers;
  // The set is ascending and emplace keeps the first entry, so "ES^FA" wins over "ES^OA" for the
  // head "ES". The views point into the caller's strings, which outlive this local map.
  for (const auto& p : patterns)
    if (p.size() >= 2 && p.back() == 'A') absorbers.emplace(std::string_view(p).substr(0, 2), p);
  auto absorbed = [&](std::string_view text) {
    if (text.size() < 2) return false;
    auto it = absorbers.find(text.substr(0, 2));
    // An absorber matches its own head, so it is compared with the text to keep it from dropping
    // itself.
    return it != absorbers.end() && it->second != text;
  };
  for (const auto& p : patterns)
    if (!absorbed(p)) list.patterns.insert(p);
  // Patterns carry no flags, so absorbing a flagged symbol would lose its book or volume request.
  for (const auto& [s, flags] : symbols)
    if (flags != 0 || !absorbed(s)) list.symbols.emplace(s, flags);
  list.text = SymbolsText(list.patterns, list.symbols);
  if (list.text.empty()) return std::nullopt;
  return list;
}

}  // namespace pavondo
