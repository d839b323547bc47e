// Finding the Qavix home and the shipped data files; seeding a home.
#include "app/home.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace qavix {

namespace {
// Turns null into an empty string, so a variable that is unset and one set to nothing both fall
// through to the next rule.
std::string envValue(const EnvLookup& env, const char* name) {
  const char* v = env(name);
  return v ? std::string(v) : std::string();
}
}  // namespace

// The option and QAVIX_HOME name the home itself, while the other two name a parent: HOME=/h gives
// /h/.local/share/qavix. Nothing is checked or created on disk here.
std::string ResolveHome(const std::string& cliHome, const EnvLookup& env) {
  if (!cliHome.empty()) return cliHome;
  if (auto v = envValue(env, "QAVIX_HOME"); !v.empty()) return v;
  if (auto v = envValue(env, "XDG_DATA_HOME"); !v.empty()) return (fs::path(v) / "qavix").string();
  if (auto v = envValue(env, "HOME"); !v.empty())
    return (fs::path(v) / ".local/share/qavix").string();
  return "";
}

std::string FindShareDir(const EnvLookup& env) {
  if (auto v = envValue(env, "QAVIX_SHARE_DIR"); !v.empty()) return v;
  std::error_code ec;
  // On Linux this link names the running executable, so /opt/bin/qavix leads to /opt/share/qavix
  // whatever the working directory is.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    fs::path installed = exe.parent_path().parent_path() / "share" / "qavix";
    // Asks for the language subfolder, so a share/qavix folder without it is passed over.
    if (fs::is_directory(installed / "language", ec)) return installed.string();
  }
#ifdef QAVIX_SOURCE_SHARE_DIR
  if (fs::is_directory(QAVIX_SOURCE_SHARE_DIR, ec)) return QAVIX_SOURCE_SHARE_DIR;
#endif
  return "";
}

TSeedResult SeedHome(const std::string& home, const std::string& shareDir) {
  TSeedResult result;
  std::error_code ec;
  fs::recursive_directory_iterator it(shareDir, ec);
  if (ec) {
    result.errors.push_back("cannot read " + shareDir + ": " + ec.message());
    return result;
  }
  for (const auto& entry : it) {
    fs::path rel = fs::relative(entry.path(), shareDir, ec);
    fs::path target = fs::path(home) / rel;
    if (entry.is_directory()) {
      fs::create_directories(target, ec);
      if (ec) result.errors.push_back("cannot create " + target.string() + ": " + ec.message());
      continue;
    }
    // symlink_status looks at the link itself, so even a link whose target is gone counts as
    // present and is not replaced.
    if (!entry.is_regular_file() || fs::exists(fs::symlink_status(target, ec))) continue;
    fs::create_directories(target.parent_path(), ec);
    // copy_options::none fails rather than overwrite a file that appeared meanwhile.
    if (fs::copy_file(entry.path(), target, fs::copy_options::none, ec)) {
      result.copied.push_back(rel.string());
    } else if (ec) {
      result.errors.push_back("cannot copy " + rel.string() + ": " + ec.message());
    }
  }
  // Directory iteration has no fixed order; sorting makes the result repeatable.
  std::sort(result.copied.begin(), result.copied.end());
  return result;
}

}  // namespace qavix
