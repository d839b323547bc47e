// Late-bound calls: IDispatch finds members by name (case-insensitive) and calls them by DISPID
// with variant arguments, given in declaration order. DispatchTable implements both for a class:
//
//   class Calc : public Object<ICalc> {          // ICalc derives IDispatch
//     DispatchTable table_{{
//       {1, "Add", [this](Args a, Variant* r) { return add(a, r); }},
//     }};
//     HRESULT GetIDsOfNames(const std::string& n, DispId* id) override { return table_.find(n, id);
//     } HRESULT Invoke(DispId id, InvokeKind k, Args a, Variant* r) override { return
//     table_.invoke(id, k, a, r); }
//   };
#pragma once

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace platform::com {

using DispId = std::int32_t;
using Args = std::span<const Variant>;

enum class InvokeKind : std::uint8_t { kMethod = 1, kPropertyGet = 2, kPropertyPut = 4 };

struct IDispatch : IUnknown {
  static constexpr Guid kIid = guid("{00020400-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  // The DISPID of member `name` (case-insensitive); DISP_E_UNKNOWNNAME when there is none.
  virtual HRESULT GetIDsOfNames(const std::string& name, DispId* id) = 0;
  // Calls member `id`. `result` may be null when the caller wants no result. Unknown members give
  // DISP_E_MEMBERNOTFOUND, a wrong argument count DISP_E_BADPARAMCOUNT, an unusable argument
  // DISP_E_TYPEMISMATCH; a member's own failure comes with error information (result.h).
  virtual HRESULT Invoke(DispId id, InvokeKind kind, Args args, Variant* result) = 0;
};

class DispatchTable {
 public:
  using Handler = std::function<HRESULT(Args args, Variant* result)>;
  struct Member {
    DispId id;
    std::string name;
    Handler handler;
    int argCount = -1;  // -1: the handler checks the count itself
    // For a property the handler sees kPropertyGet with no arguments and kPropertyPut with one.
    bool property = false;
  };

  DispatchTable() = default;
  DispatchTable(std::initializer_list<Member> members) : members_(members) {}
  void add(Member m) { members_.push_back(std::move(m)); }

  HRESULT find(const std::string& name, DispId* id) const;
  // The name of member `id`, or "" when there is none.
  std::string nameOf(DispId id) const;
  HRESULT invoke(DispId id, InvokeKind kind, Args args, Variant* result) const;
  const std::vector<Member>& members() const { return members_; }

 private:
  std::vector<Member> members_;
};

// Checks a call of a member against its form (for implementations with tables of their own): a
// method call of a property counts as a get (*kind changes), a put needs a property and one
// argument, a get none; a method `argCount` arguments (-1: any).
HRESULT checkCall(bool property, int argCount, InvokeKind* kind, std::size_t args);

// Calls `name` on `target` through GetIDsOfNames and Invoke (a convenience for clients).
HRESULT invokeByName(IDispatch* target, const std::string& name, Args args, Variant* result,
                     InvokeKind kind = InvokeKind::kMethod);

}  // namespace platform::com
