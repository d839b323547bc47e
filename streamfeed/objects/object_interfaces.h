// Identifiers and interfaces of the quote object classes. The main interfaces are dual: hosts
// reach their members through IDispatch by the dispatch ids listed beside each class
// (quote_objects.h) or through the typed slots below; ISerializable is a plain interface between
// the library's own objects.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/com/stream.h"
#include "platform/com/typed_members.h"

namespace pavondo {

using platform::com::Guid;
using platform::com::guid;
using platform::com::HRESULT;

// The library's type library identifier (classes are registered with it).
inline constexpr Guid kTypeLibId = guid("{E9570DDF-31D0-4F2D-A256-5A333A0E7D11}");

// `SessionFlagConstants`
enum SessionFlagConstants : std::int32_t {
  // The values run without a gap from 1, because Session's Flags member accepts a flag from
  // pvdFlagOpen to pvdFlagLast and reads flags[flag - 1]: pvdFlagLow, 3, reads flags[2]. A new
  // flag outside that range is refused until the check and the record's array grow with it.
  pvdFlagOpen = 1,
  pvdFlagHigh = 2,
  pvdFlagLow = 3,
  pvdFlagLast = 4,
};

// Loads and saves an object as its binary form (quote_records.h).
struct ISerializable : platform::com::IUnknown {
  static constexpr Guid kIid = guid("{A048AE33-0927-4C03-9527-2456AF70851E}");
  using Base = platform::com::IUnknown;
  // The quote object classes parse into a local record and take it over only when parsing
  // succeeds, so a rejected form leaves the object as it was. Session reads from the stream's
  // current position; Quote, BookQuote and CumulativeVolume go back to the start first.
  virtual HRESULT Load(platform::com::IStream* stream) = 0;
  // Quote, BookQuote and CumulativeVolume replace the whole stream, while Session writes at the
  // current position and does not truncate. A write cut short counts as a failure.
  virtual HRESULT Save(platform::com::IStream* stream) = 0;
};

// Dispatch id of every collection's enumerator member.
inline constexpr platform::com::DispId kDispIdNewEnum = -4;

// The main interfaces, dual: hosts reach the members by dispatch id through Invoke, or by the
// typed slots below, in the order of the type library (a property's get before its put).
using platform::com::ComString;
using platform::com::Variant;
namespace typed = platform::com::typed;

// The slots hold no logic: they hand `this` and a dispatch id to a typed helper, and the object
// class answers from its member table. The id here must therefore match the entry in
// Values::Members(). The order of the virtual functions is the binary layout that compiled hosts
// call, so it must not change either.
struct IValues : platform::com::IDispatch {
  // COM finds an interface by this identifier, so a changed set of slots needs a new one.
  static constexpr Guid kIid = guid("{3885D854-09BE-4F27-8DB4-A9D094A5383D}");
  using Base = platform::com::IDispatch;
  virtual HRESULT Add(const Variant& item) { return typed::run(this, 1, item); }
  virtual HRESULT get_Count(std::int32_t* v) { return typed::get(this, 2, v); }
  virtual HRESULT Clear() { return typed::run(this, 3); }
  // Values answers this with E_NOTIMPL; for a host, Clear is the only way to take items out.
  virtual HRESULT Remove(const Variant& index) { return typed::run(this, 4, index); }
  // Dispatch id 0 is COM's default member, so script hosts can leave out the name Item. The class
  // lists it as a method with one argument, hence typed::call and not typed::get.
  virtual HRESULT get_Item(const Variant& index, Variant* v) {
    return typed::call(this, 0, v, index);
  }
  virtual HRESULT get__NewEnum(IUnknown** v) { return typed::call(this, kDispIdNewEnum, v); }
};

// Ids 1 to 15 follow the slot order. Prices travel as float, sizes and volumes as 32-bit integers,
// and one-character codes as strings, which are empty when the code is 0.
struct ISession : platform::com::IDispatch {
  static constexpr Guid kIid = guid("{E3B97549-F2A3-445B-A936-7017E14D084D}");
  using Base = platform::com::IDispatch;
  virtual HRESULT get_Open1(float* v) { return typed::get(this, 1, v); }
  virtual HRESULT get_Open2(float* v) { return typed::get(this, 2, v); }
  virtual HRESULT get_High(float* v) { return typed::get(this, 3, v); }
  virtual HRESULT get_Low(float* v) { return typed::get(this, 4, v); }
  virtual HRESULT get_Close1(float* v) { return typed::get(this, 5, v); }
  virtual HRESULT get_Close2(float* v) { return typed::get(this, 6, v); }
  virtual HRESULT get_Last(float* v) { return typed::get(this, 7, v); }
  virtual HRESULT get_LastSize(std::int32_t* v) { return typed::get(this, 8, v); }
  virtual HRESULT get_Volume(std::int32_t* v) { return typed::get(this, 9, v); }
  virtual HRESULT get_OpenInterest(std::int32_t* v) { return typed::get(this, 10, v); }
  virtual HRESULT get_Timestamp(double* v) { return typed::get(this, 11, v); }
  virtual HRESULT get_Day(ComString* v) { return typed::get(this, 12, v); }
  virtual HRESULT get_Session(ComString* v) { return typed::get(this, 13, v); }
  virtual HRESULT get_TickTrend(ComString* v) { return typed::get(this, 14, v); }
  // The flag argument makes this a method in Session's table, so it goes through typed::call; a
  // flag outside 1 to 4 gives E_INVALIDARG.
  virtual HRESULT get_Flags(std::int32_t flag, ComString* v) {
    return typed::call(this, 15, v, flag);
  }
};

// Ids 1, 10, 14 and 19 mean Symbol, Source, Unitcode and SingleToString in IQuote, IBookQuote and
// ICumulativeVolume alike. Other ids do not carry over: 7 is BidSize here and Last in
// ICumulativeVolume, 13 is Session here and Date there.
struct IQuote : platform::com::IDispatch {
  static constexpr Guid kIid = guid("{8A710558-6FC6-4FCF-9EEA-AE4BBC360193}");
  using Base = platform::com::IDispatch;
  virtual HRESULT get_Symbol(ComString* v) { return typed::get(this, 1, v); }
  virtual HRESULT get_Record(ComString* v) { return typed::get(this, 2, v); }
  virtual HRESULT get_Subrecord(ComString* v) { return typed::get(this, 3, v); }
  virtual HRESULT get_Element(ComString* v) { return typed::get(this, 4, v); }
  virtual HRESULT get_Modifier(ComString* v) { return typed::get(this, 5, v); }
  virtual HRESULT get_Bid(float* v) { return typed::get(this, 6, v); }
  virtual HRESULT get_BidSize(std::int32_t* v) { return typed::get(this, 7, v); }
  virtual HRESULT get_Ask(float* v) { return typed::get(this, 8, v); }
  virtual HRESULT get_AskSize(std::int32_t* v) { return typed::get(this, 9, v); }
  virtual HRESULT get_Source(ComString* v) { return typed::get(this, 10, v); }
  virtual HRESULT get_Timestamp(double* v) { return typed::get(this, 11, v); }
  virtual HRESULT get_Change(float* v) { return typed::get(this, 12, v); }
  // The type selects a session from pvdCombined to pvdElectronic. Quote answers one that it does
  // not carry with a null object and S_OK, so a caller has to test the pointer as well as the
  // result.
  virtual HRESULT get_Session(std::int32_t type, ISession** v) {
    return typed::call(this, 13, v, type);
  }
  virtual HRESULT get_Unitcode(ComString* v) { return typed::get(this, 14, v); }
  virtual HRESULT get_Exchange(ComString* v) { return typed::get(this, 15, v); }
  virtual HRESULT get_Permission(std::int32_t* v) { return typed::get(this, 16, v); }
  // The object adds its own unit code to the two arguments, so a price should be formatted by the
  // object it came from.
  virtual HRESULT SingleToString(float value, std::int32_t format, ComString* v) {
    return typed::call(this, 19, v, value, format);
  }
};

struct IBookQuote : platform::com::IDispatch {
  static constexpr Guid kIid = guid("{F193D19D-CFB5-4C8A-87E2-2EC2DB978A11}");
  using Base = platform::com::IDispatch;
  virtual HRESULT get_Symbol(ComString* v) { return typed::get(this, 1, v); }
  virtual HRESULT get_Source(ComString* v) { return typed::get(this, 10, v); }
  virtual HRESULT get_Unitcode(ComString* v) { return typed::get(this, 14, v); }
  // The four lists are the book's own collections. Prices and sizes run in step: item 2 of
  // AskPrices belongs with item 2 of AskSizes.
  virtual HRESULT get_AskPrices(IValues** v) { return typed::get(this, 21, v); }
  virtual HRESULT get_AskSizes(IValues** v) { return typed::get(this, 22, v); }
  virtual HRESULT get_BidPrices(IValues** v) { return typed::get(this, 23, v); }
  virtual HRESULT get_BidSizes(IValues** v) { return typed::get(this, 24, v); }
  virtual HRESULT SingleToString(float value, std::int32_t format, ComString* v) {
    return typed::call(this, 19, v, value, format);
  }
};

struct ICumulativeVolume : platform::com::IDispatch {
  static constexpr Guid kIid = guid("{F1A80A85-7848-40C6-95B9-5AB124651E29}");
  using Base = platform::com::IDispatch;
  // The index is a position from 1 when it is a 16- or 32-bit integer, and a price when it is a
  // float. The result is a new VolumePair object.
  virtual HRESULT get_Item(const Variant& index, Variant* v) {
    return typed::call(this, 0, v, index);
  }
  virtual HRESULT get__NewEnum(IUnknown** v) { return typed::call(this, kDispIdNewEnum, v); }
  virtual HRESULT get_Symbol(ComString* v) { return typed::get(this, 1, v); }
  virtual HRESULT get_Count(std::int32_t* v) { return typed::get(this, 2, v); }
  virtual HRESULT get_Source(ComString* v) { return typed::get(this, 10, v); }
  virtual HRESULT get_Unitcode(ComString* v) { return typed::get(this, 14, v); }
  virtual HRESULT get_Last(float* v) { return typed::get(this, 7, v); }
  virtual HRESULT get_LastSize(std::int32_t* v) { return typed::get(this, 8, v); }
  virtual HRESULT get_LastVolume(std::int32_t* v) { return typed::get(this, 9, v); }
  virtual HRESULT get_Increment(std::int16_t* v) { return typed::get(this, 12, v); }
  virtual HRESULT get_Date(double* v) { return typed::get(this, 13, v); }
  virtual HRESULT SingleToString(float value, std::int32_t format, ComString* v) {
    return typed::call(this, 19, v, value, format);
  }
};

// CumulativeVolume makes a new pair for each request, so writing Volume or Price changes that
// object and not the table it came from.
struct IVolumePair : platform::com::IDispatch {
  static constexpr Guid kIid = guid("{FB18C4F3-FC4D-4C11-8EDF-7ABA1E59043C}");
  using Base = platform::com::IDispatch;
  virtual HRESULT get_Volume(std::int32_t* v) { return typed::get(this, 0, v); }
  // Get and put share one dispatch id; the kind of call tells them apart, and the member's
  // function receives a null result for a put.
  virtual HRESULT put_Volume(std::int32_t v) { return typed::put(this, 0, Variant(v)); }
  virtual HRESULT get_Price(float* v) { return typed::get(this, 1, v); }
  virtual HRESULT put_Price(float v) { return typed::put(this, 1, Variant(v)); }
};

// Putting Symbol classifies the text, and the other getters fail with E_FAIL until a put has
// succeeded. Year and Strike are decimal strings, "0" where the class of symbol has none.
struct ISymbol : platform::com::IDispatch {
  static constexpr Guid kIid = guid("{FB5A371B-F13B-46DE-92E2-57467C98BDB6}");
  using Base = platform::com::IDispatch;
  virtual HRESULT put_Symbol(const ComString& v) { return typed::put(this, 1, Variant(v)); }
  virtual HRESULT get_Symbol(ComString* v) { return typed::get(this, 1, v); }
  virtual HRESULT get_SymbolType(std::int32_t* v) { return typed::get(this, 2, v); }
  virtual HRESULT get_RootSymbol(ComString* v) { return typed::get(this, 3, v); }
  virtual HRESULT get_Month(ComString* v) { return typed::get(this, 4, v); }
  virtual HRESULT get_Year(ComString* v) { return typed::get(this, 5, v); }
  virtual HRESULT get_Strike(ComString* v) { return typed::get(this, 6, v); }
  // COM's boolean is a 16-bit integer, hence the type of this slot and the next.
  virtual HRESULT get_IsCall(std::int16_t* v) { return typed::get(this, 7, v); }
  virtual HRESULT get_IsPut(std::int16_t* v) { return typed::get(this, 8, v); }
};

// Class identifiers name what a host creates, while the interface ids above name what it asks an
// object for. Hosts refer to them by value, so they must stay fixed.
inline constexpr Guid kClsidQuote = guid("{76265165-51C7-4A2A-A8B4-307F0A6970B3}");
inline constexpr Guid kClsidSession = guid("{8039ACFC-A306-4E31-9EFC-770784D8DF79}");
inline constexpr Guid kClsidBookQuote = guid("{45F527F2-DA7E-4997-A6E4-44D2807DCC60}");
inline constexpr Guid kClsidCumulativeVolume = guid("{01E575EE-02CE-4D05-990E-C28802559CEA}");
inline constexpr Guid kClsidVolumePair = guid("{985D5D52-82E2-4709-A85A-8D3A568848AF}");
inline constexpr Guid kClsidValues = guid("{53526AFC-446F-4C1D-A626-FE67393BA6C2}");
inline constexpr Guid kClsidSymbol = guid("{C8222C89-5DC2-46A6-AFF9-F4EDA3EA594D}");


}  // namespace pavondo
