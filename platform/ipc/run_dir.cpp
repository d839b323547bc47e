// Creating and checking the per-user run folder (rules in run_dir.h).
#include "platform/ipc/run_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::ipc {

namespace {
// Creates only the last path component, so the parent must exist. A folder that is already there
// passes through the same checks as a new one.
bool ensurePrivateDir(const std::string& path, std::string* error) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // lstat() does not follow a symbolic link, so a link in this place fails the folder test below
  // even if it points to a folder.
  if (::lstat(path.c_str(), &st) != 0) {
    *error = "cannot inspect " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = path + " is not a folder";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    *error = path + " belongs to another user";
    return false;
  }
  // Any group or other permission bit triggers the change: 0755 & 077 is 055, so the mode becomes
  // 0700, while 0700 gives 0 and is left alone.
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    *error = path + " is open to other users and cannot be closed: " + std::strerror(errno);
    return false;
  }
  return true;
}
}  // namespace

std::string runDirectory(std::string* error) {
  std::string local;
  if (!error) error = &local;
  std::string path;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  // An unset, empty or relative value falls back to /tmp, where the uid in the name keeps users
  // apart.
  if (xdg && *xdg == '/') {
    path = std::string(xdg) + "/qavix";
  } else {
    path = "/tmp/qavix-" + std::to_string(::geteuid());
  }
  if (!ensurePrivateDir(path, error)) return {};
  return path;
}

// Refusing '/' keeps a name to a single path component: "a.b" passes, "a/b" does not.
bool isValidEndpointName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_' || c == '{' || c == '}';
    if (!ok) return false;
  }
  return true;
}

// Creates the run folder if needed, even when the caller only wants to connect.
std::string endpointPath(const std::string& name, std::string* error) {
  std::string local;
  if (!error) error = &local;
  if (!isValidEndpointName(name)) {
    *error = "invalid endpoint name \"" + name + "\"";
    return {};
  }
  std::string dir = runDirectory(error);
  if (dir.empty()) return {};
  return dir + "/" + name + ".sock";
}

}  // namespace platform::ipc
