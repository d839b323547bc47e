// The exports of libkestrix.so: the class object of KX_API (every creation makes a new object)
// and its registration in the registry file, with the type library entry.
#include <vector>

#include "platform/com/activation.h"
#include "tradeapi/api/kx_api.h"

using namespace platform::com;

namespace {

ComPtr<IUnknown> CreateApi() {
  std::string error;
  ComPtr<kestrix::TKX_API> api = kestrix::TKX_API::Create(&error);
  if (!api) {
    setErrorInfo({kestrix::kKX_APIProgId, error});
    return {};
  }
  return ComPtr<IUnknown>(api->unknown());
}

}  // namespace

extern "C" HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid, void** out) {
  if (!clsid || !iid || !out) return E_POINTER;
  *out = nullptr;
  if (*clsid != kestrix::CLSID_KX_API) return CLASS_E_CLASSNOTAVAILABLE;
  return ComPtr<IClassFactory>(new ClassFactory(CreateApi))->QueryInterface(*iid, out);
}

extern "C" HRESULT DllRegisterServer() {
  std::string library = modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  if (library.empty()) return fail(E_FAIL, "Kestrix", "cannot find the library's own path");
  ClassEntry typeLibrary;
  typeLibrary.clsid = kestrix::kKestrixTypeLibrary;
  typeLibrary.name = "Kestrix Library";
  typeLibrary.library = library;
  ClassEntry api;
  api.clsid = kestrix::CLSID_KX_API;
  api.name = "KX_API Object";
  api.progId = std::string(kestrix::kKX_APIProgId) + ".1";
  api.versionIndependentProgId = kestrix::kKX_APIProgId;
  api.library = library;
  api.threadingModel = "Apartment";
  api.other["TypeLib"] = kestrix::kKestrixTypeLibrary.toString();
  std::vector<ClassEntry> entries{typeLibrary, api};
  return registerClasses(entries);
}

extern "C" HRESULT DllUnregisterServer() {
  std::vector<Guid> clsids{kestrix::kKestrixTypeLibrary, kestrix::CLSID_KX_API};
  return unregisterLibraryClasses(clsids);
}
