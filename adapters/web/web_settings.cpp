// Settings files of the web quote feeds (layout in web_settings.h).
#include "adapters/web/web_settings.h"

#include <strings.h>

#include <filesystem>

#include "platform/ini/ini_file.h"
#include "platform/locale/float_text.h"

namespace qavix {

// Translates between the sections of a settings file and the flat rules map of the web quote
// feeds. LoadWebSettings and SaveWebSettings walk the same key lists and both ask FileKey for the
// place in the file, so a key added to a list is read and written alike. WebSettingsPath decides
// beforehand whether a symbol name may become a file name at all.
const std::vector<std::string> kRealTimeRuleKeys = {
    "A_D", "A_DF", "A_T", "A_TF", "A_P", "A_V", "A_VU", "A_VF",
    "B_D", "B_DF", "B_T", "B_TF", "B_P", "B_V", "B_VU", "B_VF"};
const std::vector<std::string> kEndOfDayRuleKeys = {"O", "H", "L", "C", "V", "VU", "VF"};

namespace {

// Where a rules map key lives in the file: section and key.
std::pair<std::string, std::string> FileKey(const std::string& rule, bool endOfDay) {
  // End-of-day rules have no side: "VU" lies in [SETT] under VU, "H" in [PATTERN] under H.
  if (endOfDay) {
    if (rule == "VU" || rule == "VF") return {"SETT", rule};
    return {"PATTERN", rule};
  }
  // "A_P" splits into side "A" and key "P" and lies in [APATTERN] under P. "A_VU" keeps its full
  // name, since both sides share [SETT]. A rule must have at least two characters, or substr(2)
  // throws.
  const std::string side = rule.substr(0, 1);
  const std::string key = rule.substr(2);
  if (key == "VU" || key == "VF") return {"SETT", rule};
  return {side + "PATTERN", key};
}

}  // namespace

bool IsSafeSymbolFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

std::optional<std::string> WebSettingsPath(const std::string& home, std::string_view symbol,
                                           bool endOfDay) {
  if (!IsSafeSymbolFileName(symbol)) return std::nullopt;
  return home + (endOfDay ? "/web/settingsEoD/" : "/web/settings/") + std::string(symbol) + ".ini";
}

TWebSettings LoadWebSettings(const std::string& path, bool endOfDay, bool* exists) {
  platform::IniFile file(path);
  TWebSettings s;
  const bool there = file.exists();
  if (exists) *exists = there;
  // A missing file gives an empty address, a file without the key gives "0".
  s.URL = there ? file.readString("SETT", "URL", "0") : "";
  s.Interval = file.readInteger("SETT", "INTERVAL", 0);
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> sections;
  for (const std::string& rule : endOfDay ? kEndOfDayRuleKeys : kRealTimeRuleKeys) {
    auto [section, key] = FileKey(rule, endOfDay);
    auto it = sections.find(section);
    // Each section is read from the file once and then serves all its rules.
    if (it == sections.end()) it = sections.emplace(section, file.sectionValues(section)).first;
    std::string value = "0";
    // The first key that matches without regard to case wins. The sizes are compared first because
    // strncasecmp looks at k.size() characters only and would take a "D" line for "DF".
    for (const auto& [k, v] : it->second)
      if (k.size() == key.size() && strncasecmp(k.data(), key.data(), k.size()) == 0) {
        value = v;
        break;
      }
    s.Rules[rule] = value;
  }
  return s;
}

bool SaveWebSettings(const std::string& path, bool endOfDay, const TWebSettings& settings,
                     std::string* error) {
  std::error_code ec;
  // With ec given, a failure here does not throw.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  platform::IniFile file(path);
  if (!file.writeString("SETT", "URL", settings.URL, error)) return false;
  if (!endOfDay && !file.writeInteger("SETT", "INTERVAL", settings.Interval, error)) return false;
  for (const std::string& rule : endOfDay ? kEndOfDayRuleKeys : kRealTimeRuleKeys) {
    auto [section, key] = FileKey(rule, endOfDay);
    auto it = settings.Rules.find(rule);
    // A rule missing from the map is written as an empty text, not as "0". The first failed write
    // ends the saving, so earlier keys may already be in the file.
    if (!file.writeString(section, key, it == settings.Rules.end() ? "" : it->second, error))
      return false;
  }
  return true;
}

std::vector<int> ParseUpdateIntervals(std::string_view list) {
  std::vector<int> out;
  std::size_t from = 0;
  // The last entry has no comma after it, so from ends one past the size: in "5,10" the entries
  // start at 0 and 2, then from is 5 and the loop stops.
  while (from <= list.size()) {
    std::size_t comma = list.find(',', from);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view item = list.substr(from, comma - from);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    // At most one day, 86400 seconds. Entries left out do not hold their place: "0,7" gives 7 at
    // index 0.
    if (auto v = platform::TryStrToInt64(item); v && *v > 0 && *v <= 86400)
      out.push_back(static_cast<int>(*v));
    from = comma + 1;
  }
  return out;
}

}  // namespace qavix
