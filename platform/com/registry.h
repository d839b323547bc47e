// The registry file: which library or program provides each component class, and under which
// ProgIDs. Path: $QAVIX_COM_REGISTRY when set (tests), else $XDG_CONFIG_HOME/qavix/components.ini,
// else ~/.config/qavix/components.ini.
//
// File layout (UTF-8 text, one section per class, keys in any order, unknown keys kept):
//   [{923BF33B-42C8-4FC0-B1C7-77FE9E80F238}]
//   Name=QVXCom Object
//   ProgID=Qavix.QVXCom.1
//   VersionIndependentProgID=Qavix.QVXCom
//   Library=/usr/lib/qavix/libfoo.so        in-process server (dlopen, DllGetClassObject)
//   Server=/usr/bin/qavix                   out-of-process server, started with --automation
//   ThreadingModel=Apartment
// Writers take an exclusive lock on "<file>.lock" and replace the file atomically.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/result.h"

namespace platform::com {

struct ClassEntry {
  Guid clsid;
  std::string name;
  std::string progId;
  std::string versionIndependentProgId;
  std::string library;
  std::string server;
  std::string threadingModel;
  std::map<std::string, std::string> other;  // keys this version does not know
};

class Registry {
 public:
  static std::string defaultPath();

  // Reads `path`; a missing file is an empty registry. Malformed lines are skipped.
  static bool load(const std::string& path, std::vector<ClassEntry>* out, std::string* error);
  static std::optional<ClassEntry> find(const Guid& clsid);
  // Finds the class by ProgID or version-independent ProgID (case-insensitive).
  static std::optional<ClassEntry> findProgId(const std::string& progId);
  // Locked read-change-write of the default file.
  static bool update(const std::function<void(std::vector<ClassEntry>&)>& change,
                     std::string* error);
};

// Parses "{CLSID}" or looks the ProgID up; REGDB_E_CLASSNOTREG when it is neither.
HRESULT clsidFromString(const std::string& progIdOrClsid, Guid* clsid);

// Helpers for DllRegisterServer / --regserver: add or merge the entries (non-empty fields replace
// the stored ones). Unregistering removes the Library (or Server) of the given classes and drops
// entries left with neither.
HRESULT registerClasses(std::span<const ClassEntry> entries);
HRESULT unregisterLibraryClasses(std::span<const Guid> clsids);
HRESULT unregisterServerClasses(std::span<const Guid> clsids);

// The file path of the library or program that contains `address` (for a library registering
// itself: pass the address of one of its own functions).
std::string modulePathOf(const void* address);
// The file path of the running program (for a server program registering itself).
std::string programPath();

}  // namespace platform::com
