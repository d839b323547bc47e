// The stand-in component: a small automation object with events, used by the tests of the
// component layer, the tools and the benchmarks.
//
// Class StandIn, ProgID "Qavix.StandIn.1" (version independent "Qavix.StandIn").
// Members of IStandIn (DISPID, name):
//   1 Add(a, b)            -> a + b (32-bit integers)
//   2 Echo(value)          -> value
//   3 Fire(count)          fires OnTick(1..count) to every sink, on the caller's thread
//   4 FireFromWorker(count) a worker thread fires OnTick(1..count) through cross-thread sink
//                          proxies; the calls run on the object's thread, in order
//   5 Fail(text)           fails with E_FAIL and error information {"StandIn", text}
//   6 Name                 property: a nullable string, null at first
//   7 ProcessId            property (read only): the id of the process the object lives in
//   8 StopWorker()         cancels pending worker calls and joins the worker
// Events of IStandInEvents: 1 OnTick(n), 2 OnText(text). Multi-sink connection point.
#pragma once

#include <memory>
#include <thread>
#include <vector>

#include "platform/com/class_factory.h"
#include "platform/com/connection_point.h"
#include "platform/com/registry.h"
#include "platform/com/sink_proxy.h"

namespace standin {

using namespace platform::com;

inline constexpr Guid kClsid = guid("{0515DF5C-9E60-4CC8-8DE2-FA78B5B8D428}");

struct IStandIn : IDispatch {
  static constexpr Guid kIid = guid("{9B492F08-67AF-4B60-B113-07BF8E633CDE}");
  using Base = IDispatch;
};

struct IStandInEvents : IDispatch {
  static constexpr Guid kIid = guid("{0F53BB76-A125-4527-A568-DF1498753E5F}");
  using Base = IDispatch;
};

class StandIn final : public Object<IStandIn, IConnectionPointContainer> {
 public:
  StandIn();
  ~StandIn() override;

  HRESULT GetIDsOfNames(const std::string& name, DispId* id) override {
    return table_.find(name, id);
  }
  HRESULT Invoke(DispId id, InvokeKind kind, Args args, Variant* result) override;
  HRESULT FindConnectionPoint(const Guid& iid, IConnectionPoint** out) override;

 private:
  HRESULT fireFromWorker(std::int32_t count);
  void stopWorker();

  platform::EventLoop* apartment_;
  ComPtr<ConnectionPoint> events_;
  ComString name_;
  DispatchTable table_;
  std::vector<std::shared_ptr<SinkProxy<IDispatch>>> proxies_;
  std::thread worker_;
};

// The factory of StandIn, for library exports and the server program.
ComPtr<IClassFactory> standInFactory();
// The registry entry of StandIn (without Library or Server).
ClassEntry standInEntry();

}  // namespace standin
