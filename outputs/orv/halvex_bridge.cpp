// The bridge library bound at run time (see halvex_bridge.h).
#include "outputs/orv/halvex_bridge.h"

#include <dlfcn.h>

#include <filesystem>

#include "platform/com/registry.h"

namespace qavix {

// Loads the bridge library and binds its five exports as function pointers, all or none. Open
// keeps an existing binding; DefaultBridgeLibrary supplies a path to try.
bool THalvexBridge::Open(const std::string& path, std::string* error) {
  if (IsOpen()) return true;
  auto failWith = [&](const std::string& why) {
    if (error) *error = "bridge library " + path + ": " + why;
    return false;
  };
  // A bare name skips this test, because dlopen looks for it in the system's search path.
  if (path.find('/') != std::string::npos && !std::filesystem::exists(path))
    return failWith("no such file");
  void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    // dlerror may return null, hence the fallback text.
    const char* why = ::dlerror();
    return failWith(why ? why : "cannot be loaded");
  }
  auto bind = [&](const char* name) { return ::dlsym(lib, name); };
  void* c = bind("Connected");
  void* t = bind("TearDown");
  void* l = bind("LastPlayback");
  void* a = bind("AskPlayback");
  void* b = bind("BidPlayback");
  if (!c || !t || !l || !a || !b) {
    ::dlclose(lib);
    return failWith("not the bridge library (an export is missing)");
  }
  // Members change only once all five exports are found, so a failed attempt leaves the object as
  // it was.
  path_ = path;
  connected_ = reinterpret_cast<ConnectedFn>(c);
  tearDown_ = reinterpret_cast<TearDownFn>(t);
  last_ = reinterpret_cast<PlaybackFn>(l);
  ask_ = reinterpret_cast<PlaybackFn>(a);
  bid_ = reinterpret_cast<PlaybackFn>(b);
  return true;
}

std::string DefaultBridgeLibrary() {
  const std::filesystem::path program = platform::com::programPath();
  if (!program.empty()) {
    const std::filesystem::path dir = program.parent_path();
    // The first existing candidate wins: for a program in /opt/q/bin, that folder comes before
    // /opt/q/lib/qavix.
    for (const auto& candidate : {dir / "libhalvex.so", dir / "../lib/qavix/libhalvex.so",
                                  dir / "../bridge/libhalvex.so"}) {
      // With an error code, an unreadable folder counts as no match instead of throwing.
      std::error_code ec;
      if (std::filesystem::exists(candidate, ec))
        return std::filesystem::weakly_canonical(candidate, ec).string();
    }
  }
  return "libhalvex.so";
}

}  // namespace qavix
