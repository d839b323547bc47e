// Class factories: the objects that make instances of one class. A component library exports
//   extern "C" HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid, void** out);
//   extern "C" HRESULT DllRegisterServer();     // writes its classes to the registry file
//   extern "C" HRESULT DllUnregisterServer();   // removes them
// and a server program offers its factories to other processes (remote.h).
#pragma once

#include <functional>
#include <new>

#include "platform/com/unknown.h"

namespace platform::com {

struct IClassFactory : IUnknown {
  static constexpr Guid kIid = guid("{00000001-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  // Makes a new object and asks it for `iid`. Aggregation is not offered: a non-null `outer`
  // gives CLASS_E_NOAGGREGATION.
  virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) = 0;
  virtual HRESULT LockServer(bool lock) = 0;
};

// A factory around a function that makes one new object (holding one reference).
class ClassFactory final : public Object<IClassFactory> {
 public:
  using Creator = std::function<ComPtr<IUnknown>()>;
  explicit ClassFactory(Creator creator) : creator_(std::move(creator)) {}

  HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<IUnknown> obj;
    try {
      obj = creator_();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (!obj) return E_FAIL;
    return obj->QueryInterface(iid, out);
  }
  HRESULT LockServer(bool) override { return S_OK; }

 private:
  Creator creator_;
};

// The factory of implementation class T (default-constructed through make<T>()).
template <class T>
ComPtr<IClassFactory> makeClassFactory() {
  return ComPtr<IClassFactory>(new ClassFactory([] {
    auto obj = make<T>();
    return ComPtr<IUnknown>(obj->unknown());
  }));
}

}  // namespace platform::com
