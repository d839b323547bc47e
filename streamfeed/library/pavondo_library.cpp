// The exports of libpavondo.so: class objects of the classes a host may create (Client, Values,
// Symbol) and the registration of every class of the library in the registry file. The other
// classes are registered too, but the library makes them itself and hands out no factory.
#include <vector>

#include "platform/com/activation.h"
#include "streamfeed/control/client_control.h"
#include "streamfeed/objects/quote_objects.h"

using namespace platform::com;
using namespace pavondo;

namespace {

// Gives a host a class object for a requested class id, and writes or removes the library's
// registry entries. Creation goes through FactoryOf, which knows three class ids, while
// registration and removal both walk kClasses. The two lists are independent, so a class missing
// from FactoryOf can still be registered.
struct ClassInfo {
  Guid clsid;
  const char* name;
  const char* threading;
};

const ClassInfo kClasses[] = {
    {kClsidClient, "Client", "Apartment"},
    {kClsidQuote, "Quote", "Apartment"},
    {kClsidSession, "Session", "Apartment"},
    {kClsidBookQuote, "BookQuote", "Apartment"},
    {kClsidCumulativeVolume, "CumulativeVolume", "Apartment"},
    {kClsidVolumePair, "VolumePair", "Apartment"},
    {kClsidValues, "Values", "Apartment"},
    {kClsidSymbol, "Symbol", "Apartment"},
    {kClsidFeedProcessor, "FeedProcessor", "Free"},
};

ComPtr<IClassFactory> FactoryOf(const Guid& clsid) {
  // Wraps a create function, whatever pointer type it returns, in a factory whose callback hands
  // the new object on as IUnknown.
  auto factory = [](auto create) {
    return ComPtr<IClassFactory>(new ClassFactory([create] {
      auto object = create();
      return ComPtr<IUnknown>(object.get());
    }));
  };
  if (clsid == kClsidClient) return factory(CreateClientControl);
  if (clsid == kClsidValues) return factory(CreateValues);
  if (clsid == kClsidSymbol) return factory(CreateSymbol);
  return nullptr;
}

}  // namespace

extern "C" HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid, void** out) {
  // Once the pointers are checked *out is cleared, so the caller finds null there when the class
  // is not available.
  if (!clsid || !iid || !out) return E_POINTER;
  *out = nullptr;
  ComPtr<IClassFactory> factory = FactoryOf(*clsid);
  if (!factory) return CLASS_E_CLASSNOTAVAILABLE;
  return factory->QueryInterface(*iid, out);
}

extern "C" HRESULT DllRegisterServer() {
  // The address of this very function leads to the module that holds it.
  std::string library = modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  if (library.empty()) return fail(E_FAIL, "Pavondo", "cannot find the library's own path");
  std::vector<ClassEntry> entries;
  for (const auto& c : kClasses) {
    ClassEntry e;
    e.clsid = c.clsid;
    e.name = std::string(c.name) + " Class";
    // FeedProcessor gets no ProgID, TypeLib or Programmable entry; Quote, for example, gets
    // Pavondo.Quote.1 and Pavondo.Quote.
    if (c.clsid != kClsidFeedProcessor) {
      e.progId = std::string("Pavondo.") + c.name + ".1";
      e.versionIndependentProgId = std::string("Pavondo.") + c.name;
      e.other["TypeLib"] = kTypeLibId.toString();
      e.other["Programmable"] = "1";
    }
    e.library = library;
    e.threadingModel = c.threading;
    entries.push_back(std::move(e));
  }
  return registerClasses(entries);
}

extern "C" HRESULT DllUnregisterServer() {
  std::vector<Guid> clsids;
  // Takes the ids from the table used for registration, so a class added there is also removed
  // here.
  for (const auto& c : kClasses) clsids.push_back(c.clsid);
  return unregisterLibraryClasses(clsids);
}
