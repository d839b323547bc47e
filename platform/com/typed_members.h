// The typed slots of a dual interface, for callers that reach an object through its table of
// functions instead of Invoke. Each slot is written once, in the interface, over the member's
// dispatch id, so the object keeps one implementation of every member (its Invoke):
//
//   struct IThing : IDispatch {
//     virtual HRESULT get_Name(ComString* v) { return typed::get(this, 1, v); }
//     virtual HRESULT put_Name(const ComString& v) { return typed::put(this, 1, Variant(v)); }
//     virtual HRESULT Find(std::int32_t key, IThing** v) { return typed::call(this, 2, v, key); }
//   };
//
// Out values: texts, 16-bit (a boolean as -1 / 0) and 32-bit integers, floats, dates (days as a
// double), variants and interface pointers (one reference for the caller; none for an empty
// result). A null out pointer gives E_POINTER; a result of another type DISP_E_TYPEMISMATCH.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/com/dispatch.h"

namespace platform::com::typed {

inline HRESULT convert(const Variant& v, Variant* out) { return *out = v, S_OK; }
inline HRESULT convert(const Variant& v, ComString* out) { return v.toString(out); }
inline HRESULT convert(const Variant& v, std::int32_t* out) { return v.toInt32(out); }
inline HRESULT convert(const Variant& v, std::int16_t* out) {
  if (auto* b = v.get<bool>()) return *out = *b ? -1 : 0, S_OK;
  std::int32_t wide = 0;
  if (HRESULT hr = v.toInt32(&wide); failed(hr)) return hr;
  if (wide < INT16_MIN || wide > INT16_MAX) return DISP_E_OVERFLOW;
  return *out = static_cast<std::int16_t>(wide), S_OK;
}
inline HRESULT convert(const Variant& v, float* out) {
  double wide = 0;
  if (HRESULT hr = v.toDouble(&wide); failed(hr)) return hr;
  return *out = static_cast<float>(wide), S_OK;
}
inline HRESULT convert(const Variant& v, double* out) {
  if (auto* d = v.get<Date>()) return *out = d->days, S_OK;
  return v.toDouble(out);
}
template <class I, class = std::enable_if_t<std::is_base_of_v<IUnknown, I>>>
HRESULT convert(const Variant& v, I** out) {
  *out = nullptr;
  if (v.isEmpty()) return S_OK;
  auto* object = v.get<ComPtr<IUnknown>>();
  if (!object) return DISP_E_TYPEMISMATCH;
  if (!*object) return S_OK;  // a member that hands out no object
  ComPtr<I> typed;
  if (HRESULT hr = v.toObject(&typed); failed(hr)) return hr;
  *out = typed.detach();
  return S_OK;
}

// Calls member `id` with `args` and converts its result into *out.
template <class Out, class... In>
HRESULT invokeAs(IDispatch* self, DispId id, InvokeKind kind, Out* out, In... args) {
  if (!out) return E_POINTER;
  const Variant in[] = {Variant(), Variant(args)...};
  Variant result;
  HRESULT hr = self->Invoke(id, kind, Args(in + 1, sizeof...(In)), &result);
  return failed(hr) ? hr : convert(result, out);
}

template <class Out>
HRESULT get(IDispatch* self, DispId id, Out* out) {
  return invokeAs(self, id, InvokeKind::kPropertyGet, out);
}
template <class Out, class... In>
HRESULT call(IDispatch* self, DispId id, Out* out, In... args) {
  return invokeAs(self, id, InvokeKind::kMethod, out, args...);
}
// A method without a result.
template <class... In>
HRESULT run(IDispatch* self, DispId id, In... args) {
  const Variant in[] = {Variant(), Variant(args)...};
  return self->Invoke(id, InvokeKind::kMethod, Args(in + 1, sizeof...(In)), nullptr);
}
inline HRESULT put(IDispatch* self, DispId id, Variant value) {
  return self->Invoke(id, InvokeKind::kPropertyPut, Args(&value, 1), nullptr);
}

}  // namespace platform::com::typed
