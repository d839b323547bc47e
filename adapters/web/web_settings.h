// The settings files of the web quote feeds, below the Qavix home:
//
// web/settings/<symbol>.ini (real-time, feed WE):
//   [SETT]      URL=<page address> INTERVAL=<0-based index into the update interval list>
//               A_VU=<ask volume unit text> A_VF=<ask volume factor> B_VU=... B_VF=...
//   [APATTERN]  D=<date pattern or SYSTEM> DF=<date sample> T=<time pattern> TF=<time sample>
//               P=<price pattern> V=<volume pattern>
//   [BPATTERN]  the same for the bid side
// web/settingsEoD/<symbol>.ini (end-of-day, feed IN):
//   [SETT]      URL=<page address> VU=<volume unit text> VF=<volume factor>
//   [PATTERN]   O= H= L= C= V=  (patterns)
// The update interval list: [FrmWebQuotes] UpdateInterval=<seconds,seconds,...> of
// init/global.ini.
//
// A pattern is start marker + "§§§§" + end marker (UTF-8 '§'). A missing key reads as "0", a
// pattern that matches nothing; a sample of "" or "0" means none.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qavix {

using TWebRules = std::map<std::string, std::string>;

// Keys of the real-time rules map: A_D, A_DF, A_T, A_TF, A_P, A_V, A_VU, A_VF and the same with B_.
extern const std::vector<std::string> kRealTimeRuleKeys;
// Keys of the end-of-day rules map (besides ACT, the daily bar time): O, H, L, C, V, VU, VF.
extern const std::vector<std::string> kEndOfDayRuleKeys;

// A symbol name that may name a settings file: not empty, no '/', no NUL, not "." or "..".
bool IsSafeSymbolFileName(std::string_view name);
// home/web/settings/<symbol>.ini (or settingsEoD); nullopt for a name that would leave the folder.
std::optional<std::string> WebSettingsPath(const std::string& home, std::string_view symbol,
                                           bool endOfDay);

struct TWebSettings {
  std::string URL;
  long long Interval = 0;  // real-time only
  TWebRules Rules;         // real-time or end-of-day keys
};
// Reads a settings file; a missing file gives empty rules of "0" and exists = false.
TWebSettings LoadWebSettings(const std::string& path, bool endOfDay, bool* exists = nullptr);
// Writes every key; false with `error` when the file cannot be written.
bool SaveWebSettings(const std::string& path, bool endOfDay, const TWebSettings& settings,
                     std::string* error);

// The seconds of the update interval list ("5,10,30" -> 5, 10, 30); entries that are not
// positive integers are left out.
std::vector<int> ParseUpdateIntervals(std::string_view list);

}  // namespace qavix
