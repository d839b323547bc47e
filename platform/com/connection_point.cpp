// Connection points: sink lists with cookies, and firing events to them.
#include "platform/com/connection_point.h"

#include <algorithm>

namespace platform::com {

ComPtr<ConnectionPoint> ConnectionPoint::create(const Guid& eventIid, std::size_t maxSinks) {
  return ComPtr<ConnectionPoint>(new ConnectionPoint(eventIid, maxSinks));
}

HRESULT ConnectionPoint::GetConnectionInterface(Guid* iid) {
  if (!iid) return E_POINTER;
  *iid = iid_;
  return S_OK;
}

// A refused sink leaves *cookie at 0. Numbers of removed connections are not refilled: after
// cookies 1 and 2, Unadvise(1) and another Advise, the new sink gets 3.
HRESULT ConnectionPoint::Advise(IUnknown* sink, std::uint32_t* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  // With max_ 1 the first sink passes (0 >= 1 is false) and the second is refused until Unadvise
  // or clear() makes room; max_ 0 skips the test.
  if (max_ && sinks_.size() >= max_) return CONNECT_E_ADVISELIMIT;
  ComPtr<IUnknown> typed;
  if (failed(sink->QueryInterface(iid_, typed.putVoid()))) {
    // Dispatch-only event interfaces are served by any IDispatch sink.
    if (failed(sink->QueryInterface(IDispatch::kIid, typed.putVoid())))
      return CONNECT_E_CANNOTCONNECT;
  }
  *cookie = nextCookie_++;
  sinks_.push_back(Entry{*cookie, std::move(typed)});
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(std::uint32_t cookie) {
  auto it = std::find_if(sinks_.begin(), sinks_.end(),
                         [&](const Entry& e) { return e.cookie == cookie; });
  if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
  auto keep = std::move(it->sink);  // released after the list is consistent
  sinks_.erase(it);
  return S_OK;
}

std::vector<ComPtr<IUnknown>> ConnectionPoint::sinks() const {
  std::vector<ComPtr<IUnknown>> out;
  out.reserve(sinks_.size());
  for (const auto& e : sinks_) out.push_back(e.sink);
  return out;
}

// The stored pointer may be the event interface rather than IDispatch, so it is queried on each
// call; a sink without IDispatch can be connected, yet fails here.
HRESULT ConnectionPoint::fireTo(const ComPtr<IUnknown>& sink, DispId id, Args args) {
  auto disp = sink.query<IDispatch>();
  if (!disp) return E_NOINTERFACE;
  return disp->Invoke(id, InvokeKind::kMethod, args, nullptr);
}

int ConnectionPoint::fire(DispId id, Args args) {
  if (sinks_.size() == 1) {  // the usual case: the snapshot is one reference, no list
    // This copy holds a reference: a sink that unadvises itself inside the call erases its entry,
    // which could otherwise destroy it while it runs.
    const ComPtr<IUnknown> sink = sinks_.front().sink;
    return succeeded(fireTo(sink, id, args)) ? 1 : 0;
  }
  int ok = 0;
  // Iterating the copy keeps Advise and Unadvise from invalidating the loop. A sink removed midway
  // still gets this event, one added midway does not.
  for (const auto& sink : sinks()) {
    if (succeeded(fireTo(sink, id, args))) ++ok;
  }
  return ok;
}

}  // namespace platform::com
