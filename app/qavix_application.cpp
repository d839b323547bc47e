// TQavixApplication: start-up step 5 (paths, language, feed lists, folders) and the table names.
#include "app/qavix_application.h"

#include <sys/stat.h>

#include <algorithm>

#include "app/commons.h"
#include "platform/file/temp_file.h"
#include "platform/locale/date_time.h"

namespace qavix {

namespace {
// Splits "code=name" at the first '='; a line without '=' is all code.
void splitFeedLines(const std::vector<std::string>& lines, std::vector<std::string>& codes,
                    std::vector<std::string>& names) {
  codes.clear();
  names.clear();
  for (const auto& line : lines) {
    std::size_t eq = line.find('=');
    codes.push_back(line.substr(0, eq));
    names.push_back(eq == std::string::npos ? std::string() : line.substr(eq + 1));
  }
}
}  // namespace

void TQavixApplication::Initialize(const std::string& home, TCommons& commons, double now) {
  // 1. the start stamp: day, month, four-digit year, '_', hours, minutes, seconds
  startStamp = platform::FormatDateTime("ddmmyyy_hhmmss", now, commons.Locale());
  // 2. the program folder is the Qavix home
  programFolder = home;
  if (programFolder.empty() || programFolder.back() != '/') programFolder += '/';
  // 3. global settings and the vendor's web addresses (a setting; no built-in host)
  globalSettingsFile = programFolder + "init/global.ini";
  commons.SetApplication(this);
  vendorWebBase = commons.ReadGlobalString("Web", "Base");
  if (vendorWebBase == "0") vendorWebBase.clear();
  while (!vendorWebBase.empty() && vendorWebBase.back() == '/') vendorWebBase.pop_back();
  faqAddress = vendorWebBase.empty() ? std::string() : vendorWebBase + "/xmb/";
  // 4. the language list: *.ini files of language/, sorted by name, without ".ini"
  languages.clear();
  std::vector<std::string> entries;
  TCommons::ListFolder(programFolder + "language", entries, "ini", false);
  for (const auto& e : entries) {
    if (e.size() > 4 && e.compare(e.size() - 4, 4, ".ini") == 0)
      languages.push_back(e.substr(0, e.size() - 4));
  }
  // 5. the language: the entry at [Language] APPLANG; the first one when the index is outside
  languageIndex = static_cast<int>(commons.ReadGlobalInteger("Language", "APPLANG"));
  if (languageIndex >= 0 && languageIndex < static_cast<int>(languages.size())) {
    languageCode = languages[languageIndex];
  } else {
    languageCode = languages.empty() ? "en" : languages.front();
  }
  // 6. the paths
  languageFile = programFolder + "language/" + languageCode + ".ini";
  errorTextFile = programFolder + "ressources/Err-" + languageCode + ".ini";
  hintTextFile = programFolder + "ressources/Hint-" + languageCode + ".ini";
  timeServerList = programFolder + "ressources/TimeServers.txt";
  feedsFolder = programFolder + "feeds/";
  feedsFile = feedsFolder + "feeds.ini";
  logFile = programFolder + "log/" + startStamp + ".log";
  spreadSettingsFile = programFolder + "init/spreads.ini";
  webUrlList = programFolder + "web/URL.txt";
  webUrlEodList = programFolder + "web/URL_EoD.txt";
  databaseFile = programFolder + "db.db59";
  // 7. the bridge library
  bridgeLibraryPath = commons.ReadGlobalString("Orv", "DLL");
  // 8. the folder list
  folderList = {"init", "language", "ressources", "export",       "import",         "feeds",
                "log",  "MT4",      "web",        "web/settings", "web/settingsEoD"};
  // 9. the feed lists
  commons.ReadSectionLines(feedsFile, "RTFEEDS", rtFeedLines);
  splitFeedLines(rtFeedLines, rtFeedCodes, rtFeedNames);
  commons.ReadSectionLines(feedsFile, "EODFEEDS", eodFeedLines);
  splitFeedLines(eodFeedLines, eodFeedCodes, eodFeedNames);
  // 10. the folders, one level at a time; failures are not reported
  createdFolders.clear();
  platform::CreatePrivateFolder(home, nullptr);
  auto make = [&](const std::string& rel) {
    if (::mkdir((programFolder + rel).c_str(), 0777) == 0) createdFolders.push_back(rel);
  };
  for (const auto& f : folderList) make(f);
  // A code that would leave the feeds folder ("..", "a/b") gets no folder.
  auto safeCode = [](const std::string& code) {
    return !code.empty() && code != "." && code != ".." && code.find('/') == std::string::npos;
  };
  for (const auto& code : rtFeedCodes) {
    if (safeCode(code)) make("feeds/" + code);
  }
  for (const auto& code : eodFeedCodes) {
    if (safeCode(code)) make("feeds/" + code);
  }
  // 11. reserved table names
  reservedTableNames = {"NIXX",           "NIXX_eod",       "CommonTable", "DDEConnectionItems",
                        "DDEConnections", "TCPConnections", "StorageData"};
  // 12. counters and the empty table index map
  feedItemCount = 0;
  comObjectCount = 0;
  tableIndex.clear();
}

void TQavixApplication::SetVersion() {
  version.clear();
  for (int i = 0; i < 4; ++i) {
    if (i) version += '.';
    version += kVersionDigits[i];
  }
}

bool TQavixApplication::IsReservedTable(const std::string& name) const {
  return std::find(reservedTableNames.begin(), reservedTableNames.end(), name) !=
         reservedTableNames.end();
}

void TQavixApplication::SetTableNames(const std::vector<std::string>& allTables) {
  tableNames.clear();
  tableIndex.clear();
  for (const auto& name : allTables) {
    if (IsReservedTable(name)) continue;
    tableIndex[name] = static_cast<int>(tableNames.size());
    tableNames.push_back(name);
  }
}

std::string TQavixApplication::FeedDisplayName(const std::string& code, bool endOfDay) const {
  const auto& codes = endOfDay ? eodFeedCodes : rtFeedCodes;
  const auto& names = endOfDay ? eodFeedNames : rtFeedNames;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == code) return names[i];
  }
  return "";
}

}  // namespace qavix
