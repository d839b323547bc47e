// Identifiers and interfaces of the quote object classes. The main interfaces are dual in name
// only: hosts reach their members through IDispatch by the dispatch ids listed beside each class
// (quote_objects.h); ISerializable is a plain interface between the library's own objects.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/com/stream.h"

namespace pavondo {

using platform::com::Guid;
using platform::com::guid;
using platform::com::HRESULT;

// The library's type library identifier (classes are registered with it).
inline constexpr Guid kTypeLibId = guid("{E9570DDF-31D0-4F2D-A256-5A333A0E7D11}");

// `SessionFlagConstants`
enum SessionFlagConstants : std::int32_t {
  pvdFlagOpen = 1,
  pvdFlagHigh = 2,
  pvdFlagLow = 3,
  pvdFlagLast = 4,
};

// Loads and saves an object as its binary form (quote_records.h).
struct ISerializable : platform::com::IUnknown {
  static constexpr Guid kIid = guid("{A048AE33-0927-4C03-9527-2456AF70851E}");
  using Base = platform::com::IUnknown;
  virtual HRESULT Load(platform::com::IStream* stream) = 0;
  virtual HRESULT Save(platform::com::IStream* stream) = 0;
};

#define PAVONDO_DISPATCH_INTERFACE(Name, Iid)              \
  struct Name : platform::com::IDispatch {                 \
    static constexpr Guid kIid = guid(Iid);                \
    using Base = platform::com::IDispatch;                 \
  }

PAVONDO_DISPATCH_INTERFACE(IQuote, "{8A710558-6FC6-4FCF-9EEA-AE4BBC360193}");
PAVONDO_DISPATCH_INTERFACE(ISession, "{E3B97549-F2A3-445B-A936-7017E14D084D}");
PAVONDO_DISPATCH_INTERFACE(IBookQuote, "{F193D19D-CFB5-4C8A-87E2-2EC2DB978A11}");
PAVONDO_DISPATCH_INTERFACE(ICumulativeVolume, "{F1A80A85-7848-40C6-95B9-5AB124651E29}");
PAVONDO_DISPATCH_INTERFACE(IVolumePair, "{FB18C4F3-FC4D-4C11-8EDF-7ABA1E59043C}");
PAVONDO_DISPATCH_INTERFACE(IValues, "{3885D854-09BE-4F27-8DB4-A9D094A5383D}");
PAVONDO_DISPATCH_INTERFACE(ISymbol, "{FB5A371B-F13B-46DE-92E2-57467C98BDB6}");
#undef PAVONDO_DISPATCH_INTERFACE

inline constexpr Guid kClsidQuote = guid("{76265165-51C7-4A2A-A8B4-307F0A6970B3}");
inline constexpr Guid kClsidSession = guid("{8039ACFC-A306-4E31-9EFC-770784D8DF79}");
inline constexpr Guid kClsidBookQuote = guid("{45F527F2-DA7E-4997-A6E4-44D2807DCC60}");
inline constexpr Guid kClsidCumulativeVolume = guid("{01E575EE-02CE-4D05-990E-C28802559CEA}");
inline constexpr Guid kClsidVolumePair = guid("{985D5D52-82E2-4709-A85A-8D3A568848AF}");
inline constexpr Guid kClsidValues = guid("{53526AFC-446F-4C1D-A626-FE67393BA6C2}");
inline constexpr Guid kClsidSymbol = guid("{C8222C89-5DC2-46A6-AFF9-F4EDA3EA594D}");

// Dispatch id of every collection's enumerator member.
inline constexpr platform::com::DispId kDispIdNewEnum = -4;

}  // namespace pavondo
