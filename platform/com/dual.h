// IDual: the first seven slots of a dual interface, for interfaces that outside programs call
// through their table of functions: the three of IUnknown, then the four late-bound slots (type
// information, names, invoke) that every such interface carries before its own methods. Callers
// here never use the four; they answer E_NOTIMPL unless an implementation overrides them.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

namespace platform::com {

struct IDual : IUnknown {
  static constexpr Guid kIid = guid("{5C1E2B7A-3D84-4F0B-9A61-2E7C9D0B8F13}");
  using Base = IUnknown;
  virtual HRESULT GetTypeInfoCount(std::uint32_t* count) { return E_NOTIMPL; }
  virtual HRESULT GetTypeInfo(std::uint32_t index, std::uint32_t locale, void** info) {
    return E_NOTIMPL;
  }
  virtual HRESULT GetIDsOfNames(const Guid& iid, void* names, std::uint32_t count,
                                std::uint32_t locale, std::int32_t* ids) {
    return E_NOTIMPL;
  }
  virtual HRESULT Invoke(std::int32_t id, const Guid& iid, std::uint32_t locale,
                         std::uint16_t flags, void* params, void* result, void* exception,
                         std::uint32_t* argError) {
    return E_NOTIMPL;
  }

 protected:
  ~IDual() = default;
};

}  // namespace platform::com
