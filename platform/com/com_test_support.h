// Test helpers of the component layer: a private registry file and run folder per test, and an
// event sink that records what it receives.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/activation.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch.h"

namespace platform::com::testing {

inline constexpr Guid kStandIn = guid("{0515DF5C-9E60-4CC8-8DE2-FA78B5B8D428}");
inline constexpr Guid kStandInEvents = guid("{0F53BB76-A125-4527-A568-DF1498753E5F}");

// Connects `sink` to the object's default events; returns the cookie (0 on failure).
inline std::uint32_t adviseSink(const ComPtr<IDispatch>& obj, IUnknown* sink) {
  auto container = obj.query<IConnectionPointContainer>();
  ComPtr<IConnectionPoint> point;
  std::uint32_t cookie = 0;
  if (container && succeeded(container->FindConnectionPoint(Guid{}, point.put())))
    point->Advise(sink, &cookie);
  return cookie;
}

// Points the registry file and the run folder at a fresh temporary folder.
class ComEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qavix-com-test-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    ::setenv("QAVIX_COM_REGISTRY", (dir_ + "/components.ini").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    [[maybe_unused]] int r = std::system(cmd.c_str());
    ::unsetenv("QAVIX_COM_REGISTRY");
  }
  // Registers the stand-in library through its own DllRegisterServer.
  void registerStandInLibrary() {
    void* lib = loadLibrary(QAVIX_STANDIN_LIBRARY);
    ASSERT_TRUE(lib);
    auto reg = reinterpret_cast<DllRegisterServerFn>(::dlsym(lib, "DllRegisterServer"));
    ASSERT_TRUE(reg);
    ASSERT_EQ(reg(), S_OK);
  }
  std::string dir_;
};

// Records events: (dispid, arguments, thread).
class RecordingSink final : public Object<IDispatch> {
 public:
  struct Event {
    DispId id;
    std::vector<Variant> args;
    std::thread::id thread;
  };
  HRESULT GetIDsOfNames(const std::string&, DispId*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DispId id, InvokeKind, Args args, Variant*) override {
    events.push_back(
        Event{id, std::vector<Variant>(args.begin(), args.end()), std::this_thread::get_id()});
    if (onEvent) onEvent();
    return S_OK;
  }
  std::vector<Event> events;
  std::function<void()> onEvent;
};

}  // namespace platform::com::testing
