// Private-profile INI files: reading by scanning, writing by splicing lines (see ini_file.h).
#include "platform/ini/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/file/temp_file.h"
#include "platform/locale/float_text.h"

namespace platform {

namespace {

// One line of the file: offsets into the content, and what it is.
struct Line {
  enum Kind { Blank, Comment, Section, Entry };
  std::size_t begin = 0;  // first byte of the line
  std::size_t end = 0;    // end of the text, before the line break
  std::size_t next = 0;   // first byte of the next line
  Kind kind = Blank;
  // Both views point into the scanned content and hold only while it is neither changed nor freed.
  std::string_view name;   // section name, or key
  std::string_view value;  // value (quotes removed)
  // Tells "key=" from a bare "key"; value is empty for both.
  bool hasEquals = false;
};

// '\n' is missing because scan has already split the text there.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds ASCII letters only, whatever the C locale: 'A' (65) plus 32 is 'a' (97). Other bytes, such
// as those of UTF-8 letters, must match exactly.
bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Calls `visit(line)` for each line until it returns false.
void scan(std::string_view content, const std::function<bool(const Line&)>& visit) {
  std::size_t pos = 0;
  // A UTF-8 byte order mark is stepped over, or it would become part of the first section's name.
  // Offsets still count from the start of the content, so splicing leaves the mark in place.
  if (content.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < content.size()) {
    Line line;
    line.begin = pos;
    std::size_t nl = content.find('\n', pos);
    line.end = nl == std::string_view::npos ? content.size() : nl;
    line.next = nl == std::string_view::npos ? content.size() : nl + 1;
    // The CR belongs to the line break: for "a=1\r\n" at 0, end is 3 and next is 5.
    if (line.end > pos && content[line.end - 1] == '\r') --line.end;
    std::string_view text = trim(content.substr(pos, line.end - pos));
    if (text.empty()) {
      line.kind = Line::Blank;
    } else if (text[0] == ';') {
      line.kind = Line::Comment;
    } else if (text[0] == '[') {
      line.kind = Line::Section;
      std::size_t close = text.find(']');
      // Text after the ']' is ignored, and without a ']' the rest of the line is the name: "[ Main
      // ] x" and "[Main" both give "Main".
      line.name =
          trim(text.substr(1, close == std::string_view::npos ? text.size() - 1 : close - 1));
    } else {
      line.kind = Line::Entry;
      // The first '=' divides the line, so "a=b=c" has the key "a" and the value "b=c".
      std::size_t eq = text.find('=');
      line.hasEquals = eq != std::string_view::npos;
      line.name = trim(text.substr(0, line.hasEquals ? eq : text.size()));
      if (line.hasEquals) {
        std::string_view v = trim(text.substr(eq + 1));
        // One pair of equal quotes is removed, which keeps blanks inside them. The size check
        // keeps a lone quote from counting as both ends. A ';' after the value does not start a
        // comment here.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
          v = v.substr(1, v.size() - 2);
        }
        line.value = v;
      }
    }
    if (!visit(line)) return;
    pos = line.next;
  }
}

// Calls `visit` for each entry of the first section named `section`.
void scanSection(std::string_view content, std::string_view section,
                 const std::function<bool(const Line&)>& visit) {
  bool inside = false;
  scan(content, [&](const Line& line) {
    if (line.kind == Line::Section) {
      // The next header ends the section, even one with the same name, so a second section of that
      // name is not read.
      if (inside) return false;
      inside = equalNoCase(line.name, section);
      return true;
    }
    if (inside && line.kind == Line::Entry) return visit(line);
    return true;
  });
}

std::optional<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // One read of the whole file when its size is known; more when it grows meanwhile (or /proc).
  struct stat st {};
  std::size_t size =
      ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  // The spare byte lets the loop see the end without growing: a file of 10 bytes gets a buffer of
  // 11, the first read brings 10, and the next one returns 0.
  std::string content(size + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    // A full buffer must grow first, because a read of zero bytes returns 0 and would look like
    // the end of the file.
    if (used == content.size()) content.resize(content.size() * 2 + 4096);
    ssize_t n = ::read(fd, content.data() + used, content.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  content.resize(used);
  return content;
}

bool setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// A NUL byte counts too, so the three bytes are refused together in names and values.
bool hasLineBreak(std::string_view s) {
  return s.find('\n') != std::string_view::npos || s.find('\r') != std::string_view::npos ||
         s.find('\0') != std::string_view::npos;
}

// Refuses names that scan would read back differently: a ']' would end the section name early, an
// '=' would cut the key, and a leading '[' or ';' would make the entry a header or a comment. The
// first character is tested after trimming, as scan does it.
bool checkNames(const std::string& path, std::string_view section, std::string_view key,
                std::string* error) {
  std::string_view s = trim(section), k = trim(key);
  if (s.empty() || hasLineBreak(section) || section.find(']') != std::string_view::npos) {
    return setError(error, "cannot write to " + path + ": the section name \"" +
                               std::string(section) + "\" is empty or holds ']' or a line break");
  }
  if (k.empty() || hasLineBreak(key) || key.find('=') != std::string_view::npos || k[0] == '[' ||
      k[0] == ';') {
    return setError(error, "cannot write to " + path + ": the key \"" + std::string(key) +
                               "\" is empty, holds '=' or a line break, or starts with '[' or ';'");
  }
  return true;
}

// The first line break decides for the whole file; text without one, an empty file included, gets
// "\n".
std::string lineBreakOf(std::string_view content) {
  std::size_t nl = content.find('\n');
  return nl != std::string_view::npos && nl > 0 && content[nl - 1] == '\r' ? "\r\n" : "\n";
}

// Where the section's lines end (after its last non-blank line) and where the whole section ends.
struct SectionSpan {
  bool found = false;
  std::size_t header = 0;    // begin of the header line
  std::size_t lastLine = 0;  // `next` of the last non-blank line (header included)
  std::size_t end = 0;       // begin of the next section, or the end of the file
  std::optional<Line> key;   // the first entry with the wanted key
};

// One pass finds what the writers need to splice the text. For "[A]\nx=1\n\n[B]\n" and section A,
// header is 0, lastLine is 8 and end is 9, so a new entry goes in at 8, before the blank line that
// sets B apart. An empty key finds the section alone.
SectionSpan findSection(std::string_view content, std::string_view section, std::string_view key) {
  SectionSpan span;
  bool inside = false;
  span.end = content.size();
  scan(content, [&](const Line& line) {
    if (line.kind == Line::Section) {
      if (inside) {
        span.end = line.begin;
        return false;
      }
      if (equalNoCase(line.name, section)) {
        inside = span.found = true;
        span.header = line.begin;
        span.lastLine = line.next;
      }
      return true;
    }
    if (!inside) return true;
    // Comments count as content, so a new entry follows a comment that closes the section.
    if (line.kind != Line::Blank) span.lastLine = line.next;
    // Only the first of several equal keys is kept, the same one that readString returns.
    if (line.kind == Line::Entry && !span.key && !key.empty() && equalNoCase(line.name, key)) {
      span.key = line;
    }
    return true;
  });
  return span;
}

}  // namespace

bool IniFile::exists() const {
  struct stat st {};
  return ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file is read afresh on each call, so changes by other programs are seen. The first matching
// entry wins, and a key without '=' is present with an empty value, unlike a missing key, which
// gives nullopt.
std::optional<std::string> IniFile::readString(std::string_view section,
                                               std::string_view key) const {
  auto content = readFile(path_);
  if (!content) return std::nullopt;
  std::optional<std::string> result;
  std::string_view k = trim(key);
  scanSection(*content, section, [&](const Line& line) {
    if (!equalNoCase(line.name, k)) return true;
    // Copied, because the view points into content, which ends with this function.
    result = std::string(line.value);
    return false;
  });
  return result;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  auto v = readString(section, key);
  return v ? *v : std::string(fallback);
}

long long IniFile::readInteger(std::string_view section, std::string_view key,
                               long long fallback) const {
  auto v = readString(section, key);
  if (!v) return fallback;
  // Text that does not convert counts like a missing key.
  return TryStrToInt64(*v).value_or(fallback);
}

// Goes through readInteger, so 0 is false and another number, such as 2 or -1, is true. The
// fallback passes as 1 or 0 and comes back unchanged.
bool IniFile::readBool(std::string_view section, std::string_view key, bool fallback) const {
  return readInteger(section, key, fallback ? 1 : 0) != 0;
}

double IniFile::readFloat(std::string_view section, std::string_view key, double fallback,
                          const TLocaleSettings& locale) const {
  auto v = readString(section, key);
  if (!v) return fallback;
  return TryStrToFloat(*v, locale).value_or(fallback);
}

bool IniFile::sectionExists(std::string_view section) const {
  auto content = readFile(path_);
  return content && findSection(*content, section, {}).found;
}

std::vector<std::string> IniFile::sectionNames() const {
  std::vector<std::string> names;
  auto content = readFile(path_);
  if (!content) return names;
  scan(*content, [&](const Line& line) {
    if (line.kind != Line::Section) return true;
    // Sections that differ only in case count as one; the first spelling is listed, in file order.
    for (const auto& n : names) {
      if (equalNoCase(n, line.name)) return true;
    }
    names.emplace_back(line.name);
    return true;
  });
  return names;
}

// Entries come in file order and repeated keys are kept, so the result is a list instead of a map.
std::vector<std::pair<std::string, std::string>> IniFile::sectionValues(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> entries;
  auto content = readFile(path_);
  if (!content) return entries;
  scanSection(*content, section, [&](const Line& line) {
    entries.emplace_back(std::string(line.name), std::string(line.value));
    return true;
  });
  return entries;
}

std::vector<std::string> IniFile::sectionKeys(std::string_view section) const {
  std::vector<std::string> keys;
  // The keys can be moved out because the returned list is a temporary that lives until the loop
  // ends.
  for (auto& [k, v] : sectionValues(section)) keys.push_back(std::move(k));
  return keys;
}

std::vector<std::string> IniFile::sectionLines(std::string_view section) const {
  std::vector<std::string> lines;
  auto content = readFile(path_);
  if (!content) return lines;
  scanSection(*content, section, [&](const Line& line) {
    // Lines come back in a plain form: blanks around '=' and the quotes are gone, so `a = "b"`
    // gives "a=b", while a bare "a" gets no '='.
    lines.push_back(line.hasEquals ? std::string(line.name) + "=" + std::string(line.value)
                                   : std::string(line.name));
    return true;
  });
  return lines;
}

// Changes one line in memory and leaves the other bytes as they are, comments and order included,
// then replaces the file as a whole. There are three cases: the key exists, only the section
// exists, or neither does.
bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value,
                          std::string* error) const {
  if (!checkNames(path_, section, key, error)) return false;
  if (hasLineBreak(value)) {
    return setError(error, "cannot write to " + path_ + ": the value of " + std::string(key) +
                               " holds a line break");
  }
  std::string content;
  // Without a file the content starts empty and the last case below creates the section. A file
  // that exists but cannot be opened is an error, or its content would be replaced by the one new
  // entry.
  if (exists()) {
    auto read = readFile(path_);
    if (!read) return setError(error, "cannot read " + path_ + ": " + std::strerror(errno));
    content = std::move(*read);
  }
  const std::string eol = lineBreakOf(content);
  const std::string entry = std::string(trim(key)) + "=" + std::string(value);
  SectionSpan span = findSection(content, trim(section), trim(key));
  if (span.key) {
    // Keep the key's own spelling; replace what follows it.
    std::string line = std::string(span.key->name) + "=" + std::string(value);
    // The range stops before the line break, which stays as it was, while indentation goes: "
    // Size = 5\r\n" becomes "Size=7\r\n".
    content.replace(span.key->begin, span.key->end - span.key->begin, line);
  } else if (span.found) {
    std::string insert = entry + eol;
    // A last line without a break must be ended first: "[A]\nx=1" becomes "[A]\nx=1\ny=2\n" and
    // not "x=1y=2".
    if (span.lastLine > 0 && content[span.lastLine - 1] != '\n') insert = eol + insert;
    content.insert(span.lastLine, insert);
  } else {
    // The first step ends an open last line and the second adds a blank line before the new
    // header; an empty file gets neither.
    if (!content.empty() && content.back() != '\n') content += eol;
    if (!content.empty()) content += eol;
    content += "[" + std::string(trim(section)) + "]" + eol + entry + eol;
  }
  return writeFileAtomically(path_, content, error);
}

bool IniFile::writeInteger(std::string_view section, std::string_view key, long long value,
                           std::string* error) const {
  return writeString(section, key, std::to_string(value), error);
}

bool IniFile::eraseSection(std::string_view section, std::string* error) const {
  auto content = readFile(path_);
  if (!content) return true;
  SectionSpan span = findSection(*content, trim(section), {});
  // What is already absent counts as erased, and the file is not rewritten.
  if (!span.found) return true;
  // Takes everything up to the next header, comments and blank lines included.
  content->erase(span.header, span.end - span.header);
  return writeFileAtomically(path_, *content, error);
}

bool IniFile::deleteKey(std::string_view section, std::string_view key, std::string* error) const {
  auto content = readFile(path_);
  if (!content) return true;
  SectionSpan span = findSection(*content, trim(section), trim(key));
  if (!span.key) return true;
  // Up to next instead of end, so the line break goes too and no blank line is left. Later entries
  // with the same key stay.
  content->erase(span.key->begin, span.key->next - span.key->begin);
  return writeFileAtomically(path_, *content, error);
}

bool IniFile::writeFileAtomically(const std::string& path, std::string_view content,
                                  std::string* error) {
  // The new file keeps the old one's permissions; a new file gets the usual 0666 minus umask.
  struct stat st {};
  // CreateBeside sets the mode without applying the umask, so it is taken off here: 0666 with a
  // umask of 022 gives 0644.
  const mode_t mode = ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0666 & ~ProcessUmask();
  std::string why;
  auto tmp = TempFile::CreateBeside(path, mode, "tmp", &why);
  // The first failing step leaves its reason in why and skips the others; tmp then removes its
  // file on return, and the old file stays.
  if (!tmp || !tmp->Write(content, &why) || !tmp->Commit(&why))
    return setError(error, "cannot write " + path + ": " + why);
  return true;
}

}  // namespace platform
