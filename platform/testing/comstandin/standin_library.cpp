// The stand-in component as a component library: the three exports a library offers.
#include "platform/com/activation.h"
#include "platform/testing/comstandin/standin.h"

using namespace platform::com;

extern "C" HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid, void** out) {
  if (!clsid || !iid || !out) return E_POINTER;
  *out = nullptr;
  if (*clsid != standin::kClsid) return CLASS_E_CLASSNOTAVAILABLE;
  return standin::standInFactory()->QueryInterface(*iid, out);
}

extern "C" HRESULT DllRegisterServer() {
  ClassEntry e = standin::standInEntry();
  e.library = modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  if (e.library.empty()) return fail(E_FAIL, "StandIn", "cannot find the library's own path");
  return registerClasses(std::span<const ClassEntry>(&e, 1));
}

extern "C" HRESULT DllUnregisterServer() {
  return unregisterLibraryClasses(std::span<const Guid>(&standin::kClsid, 1));
}
