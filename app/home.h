// The Qavix home (the program folder of a run) and its seeding from the shipped data files.
//
// Home: --home DIR, else $QAVIX_HOME, else $XDG_DATA_HOME/qavix, else ~/.local/share/qavix.
// Data files: $QAVIX_SHARE_DIR, else <executable folder>/../share/qavix (installed), else the
// source tree's share/qavix (a build that is run where it was built).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qavix {

using EnvLookup = std::function<const char*(const char*)>;

// "" when no rule gives a folder (no HOME either).
std::string ResolveHome(const std::string& cliHome, const EnvLookup& env);
std::string FindShareDir(const EnvLookup& env);

struct TSeedResult {
  std::vector<std::string> copied;  // relative paths of the files copied
  std::vector<std::string> errors;  // one text per file or folder that could not be made
};

// Copies every file of `shareDir` that is missing below `home` (creating folders as needed);
// existing files are never touched.
TSeedResult SeedHome(const std::string& home, const std::string& shareDir);

}  // namespace qavix
