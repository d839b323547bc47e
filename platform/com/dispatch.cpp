// Name lookup and member calls of DispatchTable.
#include "platform/com/dispatch.h"

#include <strings.h>

namespace platform::com {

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

HRESULT DispatchTable::invoke(DispId id, InvokeKind kind, Args args, Variant* result) const {
  for (const auto& m : members_) {
    if (m.id != id) continue;
    if (m.property) {
      if (kind == InvokeKind::kMethod) kind = InvokeKind::kPropertyGet;
      std::size_t want = kind == InvokeKind::kPropertyPut ? 1 : 0;
      if (args.size() != want) return DISP_E_BADPARAMCOUNT;
      Variant ignored;
      // The handler tells get from put by the argument count.
      return m.handler(args,
                       kind == InvokeKind::kPropertyGet ? (result ? result : &ignored) : nullptr);
    }
    if (kind == InvokeKind::kPropertyPut) return DISP_E_MEMBERNOTFOUND;
    if (m.argCount >= 0 && args.size() != static_cast<std::size_t>(m.argCount))
      return DISP_E_BADPARAMCOUNT;
    Variant ignored;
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
