// Reading and writing the registry file (layout in registry.h).
#include "platform/com/registry.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/file/temp_file.h"

namespace platform::com {

namespace {
// Keeps the list of component classes in a text file and answers lookups from it. Each lookup
// reads the whole file anew; nothing is cached between calls. Changes go through
// Registry::update(), which locks, loads, lets a callback edit the entries and writes them all
// back through format(). Registering and unregistering are such callbacks. What load() skips, such
// as hand-written comments, is therefore gone after the next write.
std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// A key that appears twice in a section keeps its last value. Keys not listed here go to `other`,
// so that format() can write them back.
void setField(ClassEntry& e, const std::string& key, const std::string& value) {
  if (key == "Name")
    e.name = value;
  else if (key == "ProgID")
    e.progId = value;
  else if (key == "VersionIndependentProgID")
    e.versionIndependentProgId = value;
  else if (key == "Library")
    e.library = value;
  else if (key == "Server")
    e.server = value;
  else if (key == "ThreadingModel")
    e.threadingModel = value;
  else
    e.other[key] = value;
}

std::string format(const std::vector<ClassEntry>& entries) {
  std::ostringstream out;
  out << "# Component classes: which library or program provides them (qavix-regsvr writes it).\n";
  for (const auto& e : entries) {
    out << "\n[" << e.clsid.toString() << "]\n";
    // Empty values are left out, so clearing a field removes its line from the file.
    auto put = [&](const char* key, const std::string& v) {
      if (!v.empty()) out << key << '=' << v << '\n';
    };
    put("Name", e.name);
    put("ProgID", e.progId);
    put("VersionIndependentProgID", e.versionIndependentProgId);
    put("Library", e.library);
    put("Server", e.server);
    put("ThreadingModel", e.threadingModel);
    for (const auto& [k, v] : e.other) put(k.c_str(), v);
  }
  return out.str();
}

// Values must stay on their line; a newline would forge further keys.
std::string oneLine(std::string v) {
  for (char& c : v) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return v;
}

bool makeParents(const std::string& path, std::string* error) {
  // Starts at 1 to pass over the root slash and ends at the last slash, so the file name is not
  // made a directory: /a/b/c.ini gives /a, then /a/b.
  for (std::size_t pos = 1; (pos = path.find('/', pos)) != std::string::npos; ++pos) {
    std::string dir = path.substr(0, pos);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = "cannot create " + dir + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// The member pointer selects the field to clear, library or server. An entry that still has the
// other one survives: with both set, unregistering the library leaves the Server line in place.
HRESULT unregisterField(std::span<const Guid> clsids, std::string ClassEntry::*field) {
  std::string error;
  bool ok = Registry::update(
      [&](std::vector<ClassEntry>& entries) {
        for (const auto& id : clsids) {
          for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->clsid != id) continue;
            (*it).*field = "";
            // erase() invalidates `it`, so the loop must end right after; the break below does
            // that.
            if (it->library.empty() && it->server.empty()) entries.erase(it);
            break;
          }
        }
      },
      &error);
  return ok ? S_OK : fail(E_FAIL, "registry", error);
}
}  // namespace

std::string Registry::defaultPath() {
  // Set but empty counts as unset, here and below; XDG_CONFIG_HOME must also start with a slash to
  // be used.
  if (const char* p = std::getenv("QAVIX_COM_REGISTRY"); p && *p) return p;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
    return std::string(x) + "/qavix/components.ini";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.config/qavix/components.ini";
}

bool Registry::load(const std::string& path, std::vector<ClassEntry>* out, std::string* error) {
  out->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // No file means no classes rather than an error, so the first registration can start from
  // nothing.
  if (fd < 0 && errno == ENOENT) return true;
  auto refuse = [&](const std::string& why) {
    if (error) *error = why;
    if (fd >= 0) ::close(fd);
    return false;
  };
  if (fd < 0) return refuse("cannot read " + path + ": " + std::strerror(errno));
  // The file names the libraries that get loaded into this process: only a file that no one else
  // can have written is trusted.
  struct stat st {};
  // The checks use the open descriptor, not the path, so they apply to the very file that is read
  // below.
  if (::fstat(fd, &st) != 0) return refuse("cannot read " + path + ": " + std::strerror(errno));
  // 022 is the write permission of group and others: mode 0644 passes, 0664 is refused.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
    return refuse("refused " + path +
                  ": it must be a file of this user that no one else may write to");
  std::string content;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse("cannot read " + path + ": " + std::strerror(errno));
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::istringstream in(content);
  std::string line;
  ClassEntry* current = nullptr;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      auto id = Guid::parse(line.substr(1, line.size() - 2));
      // Reset before the id is checked, so that keys under an unreadable heading are skipped
      // instead of landing in the class above it.
      current = nullptr;
      if (!id) continue;
      out->push_back(ClassEntry{});
      current = &out->back();
      current->clsid = *id;
      continue;
    }
    // Splits at the first '=', so a value may contain more of them: A=b=c gives key A and value
    // b=c.
    auto eq = line.find('=');
    if (!current || eq == std::string::npos) continue;
    setField(*current, trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
  }
  return true;
}

std::optional<ClassEntry> Registry::find(const Guid& clsid) {
  std::vector<ClassEntry> entries;
  // A file that cannot be read or is refused looks to the caller like a class that is not
  // registered.
  if (!load(defaultPath(), &entries, nullptr)) return std::nullopt;
  for (auto& e : entries) {
    if (e.clsid == clsid) return std::move(e);
  }
  return std::nullopt;
}

std::optional<ClassEntry> Registry::findProgId(const std::string& progId) {
  std::vector<ClassEntry> entries;
  // An empty name would match the first entry that lacks a ProgID, so it is turned away here.
  if (progId.empty() || !load(defaultPath(), &entries, nullptr)) return std::nullopt;
  for (auto& e : entries) {
    if (::strcasecmp(e.progId.c_str(), progId.c_str()) == 0 ||
        ::strcasecmp(e.versionIndependentProgId.c_str(), progId.c_str()) == 0) {
      return std::move(e);
    }
  }
  return std::nullopt;
}

bool Registry::update(const std::function<void(std::vector<ClassEntry>&)>& change,
                      std::string* error) {
  std::string local;
  if (!error) error = &local;
  std::string path = defaultPath();
  if (!makeParents(path, error)) return false;
  // The lock is on a file of its own because Commit puts a new file in place of the old one, and a
  // lock on the replaced file would no longer keep other writers out.
  int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    *error = "cannot lock " + path + ": " + std::strerror(errno);
    if (lock >= 0) ::close(lock);
    return false;
  }
  std::vector<ClassEntry> entries;
  // When loading fails nothing is written, so a refused file is not replaced by an empty list.
  bool ok = load(path, &entries, error);
  if (ok) {
    change(entries);
    std::string why;
    auto tmp = platform::TempFile::CreateBeside(path, 0600, "tmp", &why);
    if (!tmp || !tmp->Write(format(entries), &why) || !tmp->Commit(&why)) {
      *error = "cannot write " + path + ": " + why;
      ok = false;
    }
  }
  ::close(lock);
  return ok;
}

// The class id form is tried first and needs no read of the registry file.
HRESULT clsidFromString(const std::string& text, Guid* clsid) {
  if (!clsid) return E_POINTER;
  if (auto id = Guid::parse(text)) {
    *clsid = *id;
    return S_OK;
  }
  if (auto e = Registry::findProgId(text)) {
    *clsid = e->clsid;
    return S_OK;
  }
  return fail(REGDB_E_CLASSNOTREG, "registry", "no class is registered as \"" + text + "\"");
}

HRESULT registerClasses(std::span<const ClassEntry> add) {
  std::string error;
  bool ok = Registry::update(
      [&](std::vector<ClassEntry>& entries) {
        for (const auto& a : add) {
          ClassEntry* e = nullptr;
          for (auto& x : entries) {
            if (x.clsid == a.clsid) e = &x;
          }
          if (!e) {
            entries.push_back(ClassEntry{});
            e = &entries.back();
            e->clsid = a.clsid;
          }
          // Empty means "leave as stored": adding an entry with only Server set to a class that
          // has a Library keeps both.
          auto merge = [](std::string& to, const std::string& from) {
            if (!from.empty()) to = oneLine(from);
          };
          merge(e->name, a.name);
          merge(e->progId, a.progId);
          merge(e->versionIndependentProgId, a.versionIndependentProgId);
          merge(e->library, a.library);
          merge(e->server, a.server);
          merge(e->threadingModel, a.threadingModel);
          for (const auto& [k, v] : a.other) e->other[k] = oneLine(v);
        }
      },
      &error);
  return ok ? S_OK : fail(E_FAIL, "registry", error);
}

HRESULT unregisterLibraryClasses(std::span<const Guid> clsids) {
  return unregisterField(clsids, &ClassEntry::library);
}

HRESULT unregisterServerClasses(std::span<const Guid> clsids) {
  return unregisterField(clsids, &ClassEntry::server);
}

std::string programPath() {
  char buf[PATH_MAX];
  // readlink() adds no terminator, so the returned length marks the end of the string.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string modulePathOf(const void* address) {
  Dl_info info{};
  if (!::dladdr(address, &info) || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  // When the path cannot be resolved, the name the loader knows is returned as it is.
  if (::realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname;
}

}  // namespace platform::com
