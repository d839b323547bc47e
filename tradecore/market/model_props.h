// The plumbing every model of Dravel's market and account data shares: the one process-wide lock
// that guards all of it, and the macros that turn a model's field list into the get/put members
// of its interface and their implementations.
//
// A model lists its fields once, as X(type, name) entries:
//   #define DRAVEL_CURRENCY_FIELDS(X) X(Text, Name) X(Text, Caption) X(I32, AfterPoint)
// The interface declares them with DRAVEL_FIELDS_DECLARE(DRAVEL_CURRENCY_FIELDS), the record holds
// them in a struct made by DRAVEL_FIELDS_STRUCT, and the class implements the members with
// DRAVEL_FIELDS_IMPLEMENT (each one locks the data lock, so a reader never sees half a record).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "platform/com/com_string.h"
#include "platform/com/result.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace dravel {

using platform::com::ComPtr;
using platform::com::ComString;
using platform::com::Date;
using platform::com::Guid;
using platform::com::guid;
using platform::com::HRESULT;
using platform::com::IUnknown;

// Guards every container and record of the market and account data of the process. Loaders,
// recalculations and the message stream hold it for a whole step; component members for one
// read or write. Taken again by the same thread is fine. Never call out (events, notifications)
// while holding it.
std::recursive_mutex& DataLock();
using TDataGuard = std::lock_guard<std::recursive_mutex>;

namespace props {
// Field type -> stored type and interface types.
struct Text {
  using Stored = std::string;
  using Out = ComString;
  using In = const ComString&;
  static Stored in(In v) { return v.str(); }
  static Out out(const Stored& v) { return ComString(v); }
};
template <class T>
struct Plain {
  using Stored = T;
  using Out = T;
  using In = T;
  static Stored in(In v) { return v; }
  static Out out(const Stored& v) { return v; }
};
using I32 = Plain<std::int32_t>;
using F64 = Plain<double>;
using Bool = Plain<bool>;
using DT = Plain<Date>;
}  // namespace props

#define DRAVEL_PROP_DECLARE(Type, Name)                              \
  virtual HRESULT get_##Name(::dravel::props::Type::Out* value) = 0; \
  virtual HRESULT put_##Name(::dravel::props::Type::In value) = 0;
#define DRAVEL_FIELDS_DECLARE(LIST) LIST(DRAVEL_PROP_DECLARE)

#define DRAVEL_FIELD_MEMBER(Type, Name) ::dravel::props::Type::Stored Name{};
#define DRAVEL_FIELDS_STRUCT(LIST) LIST(DRAVEL_FIELD_MEMBER)

// In a class whose fields live in the member `f` and that has the two hooks
// `void BeforeFieldGet()` (e.g. to make display texts) and `void OnFieldPut()`.
#define DRAVEL_PROP_IMPLEMENT(Type, Name)                                        \
  HRESULT get_##Name(::dravel::props::Type::Out* value) override {               \
    if (!value) return ::platform::com::E_POINTER;                               \
    ::dravel::TDataGuard lk(::dravel::DataLock());                               \
    BeforeFieldGet();                                                            \
    *value = ::dravel::props::Type::out(f.Name);                                 \
    return ::platform::com::S_OK;                                                \
  }                                                                              \
  HRESULT put_##Name(::dravel::props::Type::In value) override {                 \
    ::dravel::TDataGuard lk(::dravel::DataLock());                               \
    BeforeFieldGet(); /* texts made lazily are made before one of them is put */ \
    f.Name = ::dravel::props::Type::in(value);                                   \
    OnFieldPut();                                                                \
    return ::platform::com::S_OK;                                                \
  }
#define DRAVEL_FIELDS_IMPLEMENT(LIST) LIST(DRAVEL_PROP_IMPLEMENT)

// A read-only member computed under the data lock: DRAVEL_GETTER(F64, Max, Number(f.shigh_rate))
#define DRAVEL_GETTER(Type, Name, ...)                             \
  HRESULT get_##Name(::dravel::props::Type::Out* value) override { \
    if (!value) return ::platform::com::E_POINTER;                 \
    ::dravel::TDataGuard lk(::dravel::DataLock());                 \
    *value = (__VA_ARGS__);                                        \
    return ::platform::com::S_OK;                                  \
  }

// Component members over fields of the data: a read or write under the data lock, the size and
// the item at an index of a list.
template <class T, class U>
HRESULT ReadLocked(const T& field, U* out) {
  if (!out) return platform::com::E_POINTER;
  TDataGuard lk(DataLock());
  *out = field;
  return platform::com::S_OK;
}
template <class T, class U>
HRESULT WriteLocked(T& field, U&& value) {
  TDataGuard lk(DataLock());
  field = std::forward<U>(value);
  return platform::com::S_OK;
}
template <class List>
HRESULT CountLocked(const List& list, std::int32_t* out) {
  if (!out) return platform::com::E_POINTER;
  TDataGuard lk(DataLock());
  *out = static_cast<std::int32_t>(list.size());
  return platform::com::S_OK;
}
template <class List, class I>
HRESULT ItemLocked(const List& list, std::int32_t index, ComPtr<I>* out) {
  if (!out) return platform::com::E_POINTER;
  TDataGuard lk(DataLock());
  if (index < 0 || index >= static_cast<std::int32_t>(list.size()))
    return platform::com::E_INVALIDARG;
  *out = list[static_cast<std::size_t>(index)];
  return platform::com::S_OK;
}
// An object found under the lock, handed out with a reference (empty when null).
template <class T, class I>
HRESULT HandLocked(T* found, ComPtr<I>* out) {
  if (!out) return platform::com::E_POINTER;
  *out = ComPtr<I>(found);
  return platform::com::S_OK;
}

// A model or container that changes which records belong together (identifiers, currencies,
// sides, kinds, lists) bumps this, so the cached links of the recalculation are made again.
void BumpDataEpoch();
std::uint64_t DataEpoch();

}  // namespace dravel
