// TCommons: splitting and cleaning of text, tolerant number conversion, trend colours.
#include <cmath>

#include "app/commons.h"
#include "platform/locale/float_text.h"

namespace qavix {

namespace {
// Eight bytes, since each "§" takes two in UTF-8; ExtractFromCollapsed skips this size to reach
// the end mark.
constexpr std::string_view kPatternGap = "\xC2\xA7\xC2\xA7\xC2\xA7\xC2\xA7";  // "§§§§"

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isControlOrBlank(char c) {
  // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and would
  // count as blank.
  return static_cast<unsigned char>(c) <= 32;
}

// The code point of the UTF-8 sequence at `i` (advancing i past it); U+FFFD when malformed.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  // A byte from 0x80 to 0xBF can only continue a sequence, so as a first byte it yields -1 and
  // then U+FFFD.
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
  // further bytes. C3 84 gives 3, then (3 << 6) | 4 = 0xC4.
  char32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    // The byte that breaks a sequence is not consumed, so the next call starts on it and an ASCII
    // letter after a cut sequence is still seen.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

// Letters beyond ASCII: Latin-1 and Latin Extended, Greek, Cyrillic.
bool isWideLetter(char32_t cp) {
  // 0xD7 and 0xF7 are the multiplication and division signs, which sit among the Latin-1 letters.
  if (cp >= 0xC0 && cp <= 0x24F) return cp != 0xD7 && cp != 0xF7;
  return (cp >= 0x370 && cp <= 0x3FF) || (cp >= 0x400 && cp <= 0x52F);
}
}  // namespace

// Empty pieces are dropped: "a,,b;" split by ",;" gives "a" and "b". The set is compared byte by
// byte, so it should hold ASCII separators only.
std::vector<std::string> TCommons::SplitBySet(std::string_view text, std::string_view set) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (set.find(c) != std::string_view::npos) {
      if (!current.empty()) parts.push_back(std::move(current));
      // A moved-from string has no guaranteed content, so it is cleared before it collects the
      // next piece.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

std::vector<std::string> TCommons::SplitText(std::string_view text, bool withBlank) {
  return SplitBySet(text, withBlank ? ",/;| " : ",/;|");
}

bool TCommons::ContainsText(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string TCommons::ReplaceText(std::string_view oldText, std::string_view newText,
                                  std::string_view text, bool ignoreCase) const {
  // An empty search text would match at every position without moving pos, and the loop would not
  // end.
  if (oldText.empty()) return std::string(text);
  // The search runs on upper-cased copies but the output is cut from the original text. The
  // offsets agree because ToUpper replaces byte for byte: "ab" to "x" in "1AB2" gives "1x2".
  std::string hay = ignoreCase ? ToUpper(text) : std::string(text);
  std::string needle = ignoreCase ? ToUpper(oldText) : std::string(oldText);
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t at = hay.find(needle, pos);
    if (at == std::string::npos) break;
    out.append(text.substr(pos, at - pos));
    out.append(newText);
    // Going on behind the match keeps inserted text out of the search, so replacing "a" by "aa"
    // ends.
    pos = at + needle.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string TCommons::ReplaceChars(std::string_view text, std::string_view set, char with) {
  std::string out(text);
  for (char& c : out) {
    if (set.find(c) != std::string_view::npos) c = with;
  }
  return out;
}

std::string TCommons::CollapseBlanks(std::string_view text) {
  std::string out;
  bool pending = false;
  for (char c : text) {
    if (isControlOrBlank(c)) {
      // A gap is remembered only once something has been written, which drops leading blanks; a
      // trailing gap is never flushed. " a \t b " becomes "a b".
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out += c;
  }
  return out;
}

std::string TCommons::RemoveBlanks(std::string_view text) {
  std::string out;
  for (char c : CollapseBlanks(text)) {
    // Testing for ' ' is enough, as CollapseBlanks has already turned tabs, line ends and other
    // control characters into it.
    if (c != ' ') out += c;
  }
  return out;
}

std::string TCommons::KeepDigits(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (isDigit(c)) out += c;
  }
  return out;
}

bool TCommons::ContainsAnyOf(std::string_view text, std::string_view set) {
  return text.find_first_of(set) != std::string_view::npos;
}

bool TCommons::IsAllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

bool TCommons::RemoveFromList(std::string_view text, std::vector<std::string>& list) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == text) {
      // Only the first equal entry goes; erase invalidates the iterator, so the method returns at
      // once.
      list.erase(it);
      return true;
    }
  }
  return false;
}

std::string TCommons::ExtractBetween(std::string_view text, std::string_view pattern) {
  if (pattern.find(kPatternGap) == std::string_view::npos) return "";
  // The view points into the temporary collapsed text, so it is copied within this same
  // expression.
  return std::string(ExtractFromCollapsed(CollapseBlanks(text), pattern));
}

// The result is a view into `page`, which must outlive it. The pattern is used as given, so a
// double blank in it finds nothing in a collapsed page. For "<b>12</b>" and "<b>§§§§</b>", from is
// 3 and e is 5, giving "12". An empty result can mean no match or nothing between the marks.
std::string_view TCommons::ExtractFromCollapsed(std::string_view page, std::string_view pattern) {
  std::size_t gap = pattern.find(kPatternGap);
  if (gap == std::string_view::npos) return {};
  std::string_view start = pattern.substr(0, gap);
  std::string_view end = pattern.substr(gap + kPatternGap.size());
  std::size_t s = page.find(start);
  if (s == std::string_view::npos) return {};
  std::size_t from = s + start.size();
  std::size_t e = page.find(end, from);
  if (e == std::string_view::npos) return {};
  return page.substr(from, e - from);
}

// Without the marker the whole text comes back, whereas TextAfterFirst then returns an empty
// string.
std::string TCommons::TextBeforeFirst(std::string_view marker, std::string_view text) {
  std::size_t at = text.find(marker);
  return std::string(at == std::string_view::npos ? text : text.substr(0, at));
}

std::string TCommons::TextAfterFirst(std::string_view marker, std::string_view text) {
  std::size_t at = text.find(marker);
  return at == std::string_view::npos ? std::string()
                                      : std::string(text.substr(at + marker.size()));
}

std::string TCommons::ToUpper(std::string_view text) const {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(upper_[static_cast<unsigned char>(c)]);
  return out;
}

std::string TCommons::ToLower(std::string_view text) const {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(lower_[static_cast<unsigned char>(c)]);
  return out;
}

bool TCommons::ContainsLetter(std::string_view text) const {
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (letter_[c]) return true;
      ++i;
      continue;
    }
    // nextCodePoint moves i forward itself; a malformed sequence yields U+FFFD, which is no
    // letter.
    if (isWideLetter(nextCodePoint(text, i))) return true;
  }
  return false;
}

// ---- numbers

double TCommons::SafeStrToFloat(std::string_view text) const {
  std::string s(text);
  const char other = locale_.otherDecimalSeparator();
  for (char& c : s) {
    if (c == other) c = locale_.decimalSeparator;
  }
  // A unit in letters makes the result 0, but signs are merely filtered out below: "12 €" still
  // leaves "12".
  if (ContainsLetter(s)) return 0;  // this includes an exponent letter
  std::string kept;
  for (char c : s) {
    if (isDigit(c) || c == '+' || c == '-' || c == ',' || c == '.') kept += c;
  }
  // Text that cannot be parsed also gives 0, so callers cannot tell it from a real zero.
  return platform::TryStrToFloat(kept, locale_).value_or(0.0);
}

int TCommons::SafeStrToInt(std::string_view text) const {
  if (ContainsLetter(text)) return 0;
  std::string kept;
  for (char c : text) {
    if (isDigit(c) || c == '+' || c == '-') kept += c;
  }
  // A sign may stand only in front: "-12" passes, "12-3" gives 0.
  if (kept.empty() || kept.find_first_of("+-", 1) != std::string::npos) return 0;
  // Parsing in 64 bits lets the range check see the true value, so 2147483648 gives 0 instead of
  // wrapping to a negative int.
  auto v = platform::TryStrToInt64(kept);
  if (!v || *v > 2147483647LL || *v < -2147483648LL) return 0;
  return static_cast<int>(*v);
}

std::string TCommons::FloatToText(double value) const {
  return platform::FloatToStr(value, locale_);
}

}  // namespace qavix
