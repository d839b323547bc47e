// The Client control: what a host embeds to receive quotes. It has no connection of its own: in
// run mode it registers with the process-wide feed processor, forwards its settings to it, and
// turns the processor's callbacks into events on the host's thread (the thread that created it,
// which must run an EventLoop).
//
// IClient (IDispatch; ids): 1 Timestamp, 2 GetQuote(symbol), 3 GetBookQuote(symbol),
//   4 GetCumulativeVolume(symbol), 5 Symbols, 6 Exchanges, 7 ConnectionMode, 8 Username,
//   9 Password, 10 Server, 11 Port, 12 Filter.
// _IClientEvents (IDispatch, fired to every advised sink): 101 Timestamp(date),
//   102 NewQuote(IQuote), 103 NewBookQuote(IBookQuote), 104 NewMessage(text), 105 Error(code).
//
// Hosting without a window: create it, (optionally) SetClientSite with a site answering the
// ambient user mode, Advise an event sink, InitNew, then put the properties. Unadvise, or the
// last Release, disconnects it; nothing the feed processor holds keeps the control alive.
#pragma once

#include "platform/com/dispatch.h"
#include "streamfeed/objects/object_interfaces.h"
#include "streamfeed/processor/feed_interfaces.h"

namespace pavondo {

// Dual: the members by dispatch id (above), or by these typed slots in the same order.
struct IClient : platform::com::IDispatch {
  static constexpr Guid kIid = guid("{70F431A2-E57C-44AA-AF32-17E153C88F88}");
  using Base = platform::com::IDispatch;
  virtual HRESULT get_Timestamp(double* v) { return typed::get(this, 1, v); }
  virtual HRESULT GetQuote(const ComString& symbol, IQuote** v) {
    return typed::call(this, 2, v, symbol);
  }
  virtual HRESULT GetBookQuote(const ComString& symbol, IBookQuote** v) {
    return typed::call(this, 3, v, symbol);
  }
  virtual HRESULT GetCumulativeVolume(const ComString& symbol, ICumulativeVolume** v) {
    return typed::call(this, 4, v, symbol);
  }
  virtual HRESULT get_Symbols(ComString* v) { return typed::get(this, 5, v); }
  virtual HRESULT put_Symbols(const ComString& v) { return typed::put(this, 5, Variant(v)); }
  virtual HRESULT get_Exchanges(ComString* v) { return typed::get(this, 6, v); }
  virtual HRESULT put_Exchanges(const ComString& v) { return typed::put(this, 6, Variant(v)); }
  virtual HRESULT get_ConnectionMode(std::int32_t* v) { return typed::get(this, 7, v); }
  virtual HRESULT put_ConnectionMode(std::int32_t v) { return typed::put(this, 7, Variant(v)); }
  virtual HRESULT get_Username(ComString* v) { return typed::get(this, 8, v); }
  virtual HRESULT put_Username(const ComString& v) { return typed::put(this, 8, Variant(v)); }
  virtual HRESULT get_Password(ComString* v) { return typed::get(this, 9, v); }
  virtual HRESULT put_Password(const ComString& v) { return typed::put(this, 9, Variant(v)); }
  virtual HRESULT get_Server(ComString* v) { return typed::get(this, 10, v); }
  virtual HRESULT put_Server(const ComString& v) { return typed::put(this, 10, Variant(v)); }
  virtual HRESULT get_Port(std::int32_t* v) { return typed::get(this, 11, v); }
  virtual HRESULT put_Port(std::int32_t v) { return typed::put(this, 11, Variant(v)); }
  virtual HRESULT get_Filter(std::int32_t* v) { return typed::get(this, 12, v); }
  virtual HRESULT put_Filter(std::int32_t v) { return typed::put(this, 12, Variant(v)); }
};

inline constexpr Guid kIidClientEvents = guid("{B8B8B7F6-AC75-4B55-B9AD-F033B7A9F0BF}");
inline constexpr Guid kClsidClient = guid("{AAEB2DCC-3AC8-47D7-B406-32EE922EF4F1}");

platform::com::ComPtr<IClient> CreateClientControl();

}  // namespace pavondo
