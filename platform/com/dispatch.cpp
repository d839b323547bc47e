// Name lookup and member calls of DispatchTable.
#include "platform/com/dispatch.h"

#include <strings.h>

namespace platform::com {

// Scans in table order, so the first of two names differing only in case wins; *id stays untouched
// when nothing matches.
HRESULT DispatchTable::find(const std::string& name, DispId* id) const {
  if (!id) return E_POINTER;
  for (const auto& m : members_) {
    if (::strcasecmp(m.name.c_str(), name.c_str()) == 0) {
      *id = m.id;
      return S_OK;
    }
  }
  return DISP_E_UNKNOWNNAME;
}

std::string DispatchTable::nameOf(DispId id) const {
  for (const auto& m : members_) {
    if (m.id == id) return m.name;
  }
  return {};
}

HRESULT checkCall(bool property, int argCount, InvokeKind* kind, std::size_t args) {
  if (property) {
    // A kMethod call with no arguments thus reads the property, but with one argument it fails
    // with DISP_E_BADPARAMCOUNT and is never taken as a put.
    if (*kind == InvokeKind::kMethod) *kind = InvokeKind::kPropertyGet;
    std::size_t want = *kind == InvokeKind::kPropertyPut ? 1 : 0;
    return args == want ? S_OK : DISP_E_BADPARAMCOUNT;
  }
  // Only a put is refused: kPropertyGet on a method passes and runs it like a call.
  if (*kind == InvokeKind::kPropertyPut) return DISP_E_MEMBERNOTFOUND;
  // The sign test must come first, since -1 cast to size_t would match no real count.
  if (argCount >= 0 && args != static_cast<std::size_t>(argCount)) return DISP_E_BADPARAMCOUNT;
  return S_OK;
}

HRESULT DispatchTable::invoke(DispId id, InvokeKind kind, Args args, Variant* result) const {
  for (const auto& m : members_) {
    if (m.id != id) continue;
    // Rewrites the local `kind`, so the put test below sees the settled form.
    if (HRESULT hr = checkCall(m.property, m.argCount, &kind, args.size()); failed(hr)) return hr;
    Variant ignored;
    // A property's handler tells get from put by the result (null for a put).
    if (m.property && kind == InvokeKind::kPropertyPut) return m.handler(args, nullptr);
    // Gets and methods receive a non-null result even if the caller passed null, which keeps null
    // as the mark of a put.
    return m.handler(args, result ? result : &ignored);
  }
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT invokeByName(IDispatch* target, const std::string& name, Args args, Variant* result,
                     InvokeKind kind) {
  if (!target) return E_POINTER;
  DispId id = 0;
  if (HRESULT hr = target->GetIDsOfNames(name, &id); failed(hr)) return hr;
  return target->Invoke(id, kind, args, result);
}

}  // namespace platform::com
