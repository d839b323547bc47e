// Events: an object offers one connection point per event interface; clients connect sinks that
// implement that interface. ConnectionPoint is the implementation objects use, for single-sink
// (a second Advise fails with CONNECT_E_ADVISELIMIT) and multi-sink points. Sinks are called in
// the order they were connected. Loop thread of the owning object only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/dispatch.h"

namespace platform::com {

struct IConnectionPoint : IUnknown {
  static constexpr Guid kIid = guid("{B196B286-BAB4-101A-B69C-00AA00341D07}");
  using Base = IUnknown;
  virtual HRESULT GetConnectionInterface(Guid* iid) = 0;
  // Connects `sink` (asked for the event interface); *cookie identifies the connection (never 0).
  virtual HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) = 0;
  // CONNECT_E_NOCONNECTION for an unknown cookie.
  virtual HRESULT Unadvise(std::uint32_t cookie) = 0;
};

struct IConnectionPointContainer : IUnknown {
  static constexpr Guid kIid = guid("{B196B284-BAB4-101A-B69C-00AA00341D07}");
  using Base = IUnknown;
  // The point for event interface `iid`; the null GUID asks for the object's default events.
  // CONNECT_E_NOCONNECTION when the object has no such point.
  virtual HRESULT FindConnectionPoint(const Guid& iid, IConnectionPoint** out) = 0;
};

class ConnectionPoint final : public Object<IConnectionPoint> {
 public:
  // maxSinks 1 makes a single-sink point; 0 means no limit.
  static ComPtr<ConnectionPoint> create(const Guid& eventIid, std::size_t maxSinks = 0);

  HRESULT GetConnectionInterface(Guid* iid) override;
  HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) override;
  HRESULT Unadvise(std::uint32_t cookie) override;

  const Guid& eventIid() const { return iid_; }
  // The sinks connected now, in connection order, as their event interface (a snapshot: sinks
  // may disconnect while they are being called).
  std::vector<ComPtr<IUnknown>> sinks() const;
  bool empty() const { return sinks_.empty(); }
  void clear() { sinks_.clear(); }
  // Calls `id` on every sink through IDispatch; a failing sink does not stop the others.
  // Returns how many sinks took the call without failure.
  int fire(DispId id, Args args);
  // Calls one sink (from sinks()) through IDispatch.
  static HRESULT fireTo(const ComPtr<IUnknown>& sink, DispId id, Args args);

 private:
  ConnectionPoint(const Guid& iid, std::size_t maxSinks) : iid_(iid), max_(maxSinks) {}
  struct Entry {
    std::uint32_t cookie;
    ComPtr<IUnknown> sink;
  };
  Guid iid_;
  std::size_t max_;
  std::uint32_t nextCookie_ = 1;
  std::vector<Entry> sinks_;
};

}  // namespace platform::com
