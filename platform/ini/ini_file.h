// INI settings files read and written like Windows private-profile files.
//
// Layout (UTF-8; a byte-order mark at the start is ignored; lines end in LF or CR LF):
//   ; a comment line (only at the start of a line, after blanks)
//   [Section]
//   key=value
// Section and key names compare without regard to ASCII case. Blanks around names and values are
// dropped; a value enclosed in a matching pair of " or ' loses that pair. A line inside a section
// without '=' is a key with an empty value. Lines before the first section belong to no section.
// When a section or key appears twice, the first one counts.
//
// Nothing is cached: every read opens, reads and closes the file, so a change made by hand or by
// another part of the program is seen at the next read. A write rewrites the file with every other
// line and comment kept as it was, through a temporary file in the same folder that is renamed
// over the old one, so a crash never leaves a half-written file. Writes refuse names and values
// that would break the layout (line breaks; '=' or a leading '[' or ';' in a key; ']' in a
// section).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/locale/locale_settings.h"

namespace platform {

class IniFile {
 public:
  explicit IniFile(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  bool exists() const;

  // nullopt when the file, the section or the key is missing.
  std::optional<std::string> readString(std::string_view section, std::string_view key) const;
  std::string readString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // The value as a whole decimal (or $hex / 0xhex) integer; `fallback` when missing or not one.
  long long readInteger(std::string_view section, std::string_view key, long long fallback) const;
  // readInteger(...) != 0; `fallback` when missing or not an integer.
  bool readBool(std::string_view section, std::string_view key, bool fallback) const;
  // The value as a float in the locale's form; `fallback` when missing or not one.
  double readFloat(std::string_view section, std::string_view key, double fallback,
                   const TLocaleSettings& locale) const;

  bool sectionExists(std::string_view section) const;
  // Every section name, in file order (duplicates once).
  std::vector<std::string> sectionNames() const;
  // The keys of a section, in file order.
  std::vector<std::string> sectionKeys(std::string_view section) const;
  // key and value of every entry of a section, in file order.
  std::vector<std::pair<std::string, std::string>> sectionValues(std::string_view section) const;
  // Every entry as "key=value" (a line without '=' as it stands), in file order.
  std::vector<std::string> sectionLines(std::string_view section) const;

  // Sets a key, creating the file, the section and the key as needed. The parent folder must exist.
  // False and a text in *error when the name or value is refused or the file cannot be written.
  bool writeString(std::string_view section, std::string_view key, std::string_view value,
                   std::string* error = nullptr) const;
  bool writeInteger(std::string_view section, std::string_view key, long long value,
                    std::string* error = nullptr) const;
  // Removes a section with all its lines (comments inside it included). True when the file
  // no longer holds the section (also when it never did).
  bool eraseSection(std::string_view section, std::string* error = nullptr) const;
  bool deleteKey(std::string_view section, std::string_view key,
                 std::string* error = nullptr) const;

  // Replaces the whole file through a temporary file and a rename.
  static bool writeFileAtomically(const std::string& path, std::string_view content,
                                  std::string* error);

 private:
  std::string path_;
};

}  // namespace platform
