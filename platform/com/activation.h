// Creating objects by class: class objects registered in this process first, then the registry
// file: a Library is loaded with dlopen and asked through DllGetClassObject; a Server is reached
// over the local IPC transport (and started when none runs, see remote.h).
//
// Apartments: an object belongs to the thread that created it and is called on that thread's
// EventLoop (EventLoop::current()). Out-of-process objects need a current EventLoop; in-process
// classes decide themselves whether they need one. Loaded libraries stay loaded until the process
// ends, so no object or sink can outlive its code.
#pragma once

#include <cstdint>

#include "platform/com/class_factory.h"
#include "platform/com/registry.h"
#include "platform/loop/event_loop.h"

namespace platform::com {

enum ClassContext : unsigned {
  kInProcess = 1,    // registered in this process, or a Library
  kLocalServer = 4,  // a server program over the local transport
  kAnyContext = kInProcess | kLocalServer,
};

using DllGetClassObjectFn = HRESULT (*)(const Guid* clsid, const Guid* iid, void** out);
using DllRegisterServerFn = HRESULT (*)();

// The factory of `clsid` in process (registered or from its Library). Remote classes have no
// factory on the client side; use createInstance.
HRESULT getClassObject(const Guid& clsid, ComPtr<IClassFactory>* out);

// Makes a new object of `clsid` and asks it for `iid`.
HRESULT createInstance(const Guid& clsid, const Guid& iid, void** out,
                       unsigned context = kAnyContext);

template <class I>
HRESULT createInstance(const Guid& clsid, ComPtr<I>* out, unsigned context = kAnyContext) {
  return createInstance(clsid, I::kIid, out->putVoid(), context);
}

// Offers `factory` for `clsid` inside this process (a host's own classes; a server program's
// classes, which remote.h also offers to other processes). Returns a cookie for revoking.
std::uint32_t registerClassObject(const Guid& clsid, ComPtr<IClassFactory> factory);
void revokeClassObject(std::uint32_t cookie);

// Loads a component library and returns its handle (cached; never unloaded), or null with error
// information set.
void* loadLibrary(const std::string& path);

// The apartment of the calling thread: its EventLoop, or null.
inline EventLoop* currentApartment() {
  return EventLoop::current();
}

}  // namespace platform::com
