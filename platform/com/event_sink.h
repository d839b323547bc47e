// What a host needs to use an object through IDispatch: an event sink that hands every event to
// a function, advising it on the object's default events, and property access by dispatch id.
#pragma once

#include <functional>

#include "platform/com/connection_point.h"

namespace platform::com {

class EventSink final : public Object<IDispatch> {
 public:
  using Handler = std::function<void(DispId event, Args args)>;
  explicit EventSink(Handler handler) : handler_(std::move(handler)) {}
  HRESULT GetIDsOfNames(const std::string&, DispId*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DispId id, InvokeKind, Args args, Variant*) override {
    if (handler_) handler_(id, args);
    return S_OK;
  }

 private:
  Handler handler_;
};

// Advises `sink` on the default events of `object`; *cookie gets the connection.
inline HRESULT adviseDefault(IUnknown* object, IUnknown* sink, std::uint32_t* cookie,
                             ComPtr<IConnectionPoint>* point) {
  ComPtr<IUnknown> o(object);
  auto container = o.query<IConnectionPointContainer>();
  if (!container) return CONNECT_E_NOCONNECTION;
  if (HRESULT hr = container->FindConnectionPoint(Guid{}, point->put()); failed(hr)) return hr;
  return (*point)->Advise(sink, cookie);
}

inline HRESULT getProperty(IDispatch* object, DispId id, Variant* out) {
  return object->Invoke(id, InvokeKind::kPropertyGet, {}, out);
}
inline HRESULT putProperty(IDispatch* object, DispId id, Variant value) {
  return object->Invoke(id, InvokeKind::kPropertyPut, Args(&value, 1), nullptr);
}

}  // namespace platform::com
