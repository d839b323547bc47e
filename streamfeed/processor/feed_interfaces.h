// The interfaces between the Client controls of a process and its one feed processor: the
// processor's own (IFeedProcessor, free-threaded, called directly from every host thread) and
// the callback each control implements (IClientSink, called on the control's thread through the
// proxy its marshal data gives).
#pragma once

#include <cstdint>

#include "platform/com/com_string.h"
#include "platform/com/stream.h"
#include "streamfeed/link/stream_link.h"

namespace pavondo {

using platform::com::ComString;
using platform::com::Guid;
using platform::com::guid;
using platform::com::HRESULT;
using platform::com::IStream;

// `FilterTypeConstants`
enum FilterTypeConstants : std::int32_t { pvdFiltered = 0, pvdUnfiltered = 1, pvdRaw = 2 };

inline constexpr Guid kClsidFeedProcessor = guid("{65E085D0-90BE-4D34-8648-E616F86568E2}");

struct IClientSink : platform::com::IUnknown {
  static constexpr Guid kIid = guid("{86CB2FBD-8CB7-4DFF-BFC5-B7DE10774F8C}");
  using Base = platform::com::IUnknown;
  virtual HRESULT Timestamp(double oleDate) = 0;
  // The stream holds a quote (a book) in its binary form; receivers seek to the start.
  virtual HRESULT NewQuote(IStream* stream) = 0;
  virtual HRESULT NewBookQuote(IStream* stream) = 0;
  virtual HRESULT NewMessage(const ComString& text) = 0;
  virtual HRESULT Error(ErrorConstants code) = 0;
};

struct IFeedProcessor : platform::com::IUnknown {
  static constexpr Guid kIid = guid("{69B2EEC0-29A2-4ADC-9ED1-28116960CBE0}");
  using Base = platform::com::IUnknown;
  // `sink` holds the caller's marshalled IClientSink (marshal.h).
  virtual HRESULT Register(std::uint32_t* cookie, IStream* sink) = 0;
  virtual HRESULT Unregister(std::uint32_t cookie) = 0;
  virtual HRESULT CanRelease() = 0;
  virtual HRESULT GetSymbols(std::uint32_t cookie, ComString* out) = 0;
  virtual HRESULT SetSymbols(std::uint32_t cookie, const ComString& text) = 0;
  virtual HRESULT GetExchanges(std::uint32_t cookie, ComString* out) = 0;
  virtual HRESULT SetExchanges(std::uint32_t cookie, const ComString& text) = 0;
  virtual HRESULT GetConnectionMode(std::int32_t* out) = 0;
  virtual HRESULT SetConnectionMode(std::int32_t mode) = 0;
  virtual HRESULT GetUsername(ComString* out) = 0;
  virtual HRESULT SetUsername(const ComString& text) = 0;
  virtual HRESULT GetPassword(ComString* out) = 0;
  virtual HRESULT SetPassword(const ComString& text) = 0;
  virtual HRESULT GetServer(ComString* out) = 0;
  virtual HRESULT SetServer(const ComString& text) = 0;
  virtual HRESULT GetPort(std::int32_t* out) = 0;
  virtual HRESULT SetPort(std::int32_t port) = 0;
  virtual HRESULT GetFilter(std::uint32_t cookie, std::int32_t* out) = 0;
  virtual HRESULT SetFilter(std::uint32_t cookie, std::int32_t filter) = 0;
  // Snapshots: the symbol exactly as stored (upper case); the form is written into `stream`.
  virtual HRESULT GetQuote(const ComString& symbol, IStream* stream) = 0;
  virtual HRESULT GetBookQuote(const ComString& symbol, IStream* stream) = 0;
  virtual HRESULT GetCumulativeVolume(const ComString& symbol, IStream* stream) = 0;
};

}  // namespace pavondo
