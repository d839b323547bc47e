// TQavixApplication: the paths, folders, settings and lists of a run, built at start from the
// Qavix home (the program folder: every relative path below is relative to it).
//
// Home layout: init/global.ini, init/spreads.ini, language/<code>.ini, ressources/Err-<code>.ini,
// ressources/Hint-<code>.ini, ressources/TimeServers.txt, feeds/feeds.ini ([RTFEEDS] and
// [EODFEEDS]: one "code=display name" line per feed), feeds/<code>/, log/<start stamp>.log,
// web/URL.txt, web/URL_EoD.txt, web/settings/, web/settingsEoD/, export/, import/, MT4/, db.db59.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qavix {

class TCommons;

class TQavixApplication {
 public:
  static constexpr const char* kVersionDigits[4] = {"1", "0", "1", "1"};

  // Start-up step 5: paths, language, feed lists, folders, reserved table names. `home` is the
  // Qavix home, `now` the local date-time of the start (for the start stamp). Never fails: what
  // is missing gives the documented defaults; folders that cannot be created are left out.
  void Initialize(const std::string& home, TCommons& commons, double now);
  // Step 6: "1.0.1.1".
  void SetVersion();

  // Table names of the database minus the reserved ones, with the index map (table refresh).
  void SetTableNames(const std::vector<std::string>& allTables);
  bool IsReservedTable(const std::string& name) const;
  // The display name of a feed code from [RTFEEDS] (or [EODFEEDS]); "" when not listed.
  std::string FeedDisplayName(const std::string& code, bool endOfDay) const;

  std::string programFolder;  // the Qavix home, ending with '/'
  std::string startStamp;     // ddmmyyyy_hhmmss
  std::string globalSettingsFile, spreadSettingsFile, languageFile, errorTextFile, hintTextFile;
  std::string timeServerList, feedsFolder, feedsFile, logFile, webUrlList, webUrlEodList;
  std::string databaseFile;
  std::string bridgeLibraryPath;          // [Orv] DLL
  std::string vendorWebBase, faqAddress;  // [Web] Base (no built-in host), base + "/xmb/"
  std::string fileDialogFolder;           // start folder of the file-open dialog

  std::vector<std::string> languages;  // language file names without ".ini", sorted by name
  int languageIndex = 0;               // [Language] APPLANG as read
  std::string languageCode;            // languages[languageIndex], or the first when out of range

  std::string version;
  std::vector<std::string> folderList;      // relative folders created at start, in order
  std::vector<std::string> createdFolders;  // those this start created
  std::vector<std::string> reservedTableNames;
  std::vector<std::string> tableNames;
  std::map<std::string, int> tableIndex;

  std::vector<std::string> rtFeedLines, rtFeedCodes, rtFeedNames;
  std::vector<std::string> eodFeedLines, eodFeedCodes, eodFeedNames;

  int feedItemCount = 0;
  int comObjectCount = 0;
};

}  // namespace qavix
