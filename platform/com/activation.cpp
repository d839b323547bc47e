// Class lookup and object creation: process-local class objects, libraries, server programs.
#include "platform/com/activation.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/com/remote.h"

namespace platform::com {

namespace {
// Finds the factory of a class and makes objects with it: class objects registered in this process
// come first, then the library named in the registry file, then, if the context allows, a server
// program. One mutex guards the class objects, the cookie counter and the library cache. It is not
// recursive and is released before a factory is called, so a factory may call back into these
// functions.
struct ClassObject {
  Guid clsid;
  ComPtr<IClassFactory> factory;
};

std::mutex gMutex;
std::map<std::uint32_t, ClassObject> gClassObjects;
std::uint32_t gNextCookie = 1;
std::map<std::string, void*> gLibraries;

ComPtr<IClassFactory> localFactory(const Guid& clsid) {
  // The factory is returned as a counted copy made under the lock, so it stays valid if another
  // thread revokes the class object meanwhile. With two entries for one class, the lower cookie
  // wins.
  std::lock_guard lock(gMutex);
  for (const auto& [cookie, c] : gClassObjects) {
    if (c.clsid == clsid) return c.factory;
  }
  return nullptr;
}

HRESULT libraryFactory(const ClassEntry& entry, ComPtr<IClassFactory>* out) {
  void* lib = loadLibrary(entry.library);
  if (!lib) return CO_E_SERVER_EXEC_FAILURE;
  auto get = reinterpret_cast<DllGetClassObjectFn>(::dlsym(lib, "DllGetClassObject"));
  if (!get) {
    return fail(CO_E_SERVER_EXEC_FAILURE, entry.library,
                "the library exports no DllGetClassObject");
  }
  return get(&entry.clsid, &IClassFactory::kIid, out->putVoid());
}
}  // namespace

void* loadLibrary(const std::string& path) {
  std::lock_guard lock(gMutex);
  if (auto it = gLibraries.find(path); it != gLibraries.end()) return it->second;
  // RTLD_NOW makes an unresolved symbol fail here and not in a later call; RTLD_LOCAL keeps the
  // equally named exports of several libraries apart. Static initialisers run with the mutex held,
  // so they must not call into this file. A failed load is not cached and is tried again next
  // time.
  void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = ::dlerror();
    setErrorInfo(
        ErrorInfo{path, std::string("cannot load the library: ") + (why ? why : "unknown reason")});
    return nullptr;
  }
  gLibraries[path] = lib;
  return lib;
}

HRESULT getClassObject(const Guid& clsid, ComPtr<IClassFactory>* out) {
  if (!out) return E_POINTER;
  if (auto f = localFactory(clsid)) {
    *out = std::move(f);
    return S_OK;
  }
  auto entry = Registry::find(clsid);
  if (!entry || entry->library.empty()) {
    return fail(REGDB_E_CLASSNOTREG, "registry",
                "class " + clsid.toString() + " has no library registered");
  }
  return libraryFactory(*entry, out);
}

HRESULT createInstance(const Guid& clsid, const Guid& iid, void** out, unsigned context) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (context & kInProcess) {
    ComPtr<IClassFactory> factory = localFactory(clsid);
    std::optional<ClassEntry> entry;
    if (!factory) {
      entry = Registry::find(clsid);
      if (entry && !entry->library.empty()) {
        // A library that is registered but fails ends the search, even when a server is allowed
        // too; only a class without a library goes on to the server.
        if (HRESULT hr = libraryFactory(*entry, &factory); failed(hr)) return hr;
      }
    }
    if (factory) return factory->CreateInstance(nullptr, iid, out);
    if (!(context & kLocalServer)) {
      return fail(REGDB_E_CLASSNOTREG, "registry",
                  "class " + clsid.toString() + " is not registered in process");
    }
  }
  if (context & kLocalServer) return createRemoteInstance(clsid, iid, out);
  return E_INVALIDARG;
}

std::uint32_t registerClassObject(const Guid& clsid, ComPtr<IClassFactory> factory) {
  std::lock_guard lock(gMutex);
  std::uint32_t cookie = gNextCookie++;
  gClassObjects[cookie] = ClassObject{clsid, std::move(factory)};
  return cookie;
}

void revokeClassObject(std::uint32_t cookie) {
  // Declared outside the locked block so that the factory's last reference is dropped after the
  // unlock; its destructor may then use these functions without a deadlock.
  ClassObject gone;
  {
    std::lock_guard lock(gMutex);
    auto it = gClassObjects.find(cookie);
    if (it == gClassObjects.end()) return;
    gone = std::move(it->second);
    gClassObjects.erase(it);
  }
}

}  // namespace platform::com
