// The interfaces of the TaiPan real-time server that the TaiPan feed calls. Own methods follow the
// seven slots of a dual interface; only the ones named here are used.
//   ITaiPanRealtime  {6940CFBA-A98A-11D3-80FA-00105A66FB37}  own method 6 gives the data stream
//   IDataStream      {DD7CD87C-AE3C-11D3-80FE-00105A66FB37}  own 1 registers a symbol number,
//                                                             own 3 clears the registrations
//   stream events    {DD7CD87E-AE3C-11D3-80FE-00105A66FB37}  dispatch events through the data
//                    stream's connection point, DISPIDs 1 to 15: Bezahlt, Brief, Geld, BriefMT,
//                    GeldMT, Status, AktuellMeldung, OpenInterest, KorrekturOpen, KorrekturHigh,
//                    KorrekturLow, KorrekturVolume, IndiKurs, News, Reload.
//   Bezahlt, Brief, Geld (SymbolNr 32-bit integer, Kurs float, Volume float, Zeit date);
//   Status (NewStatus 32-bit integer).
#pragma once

#include <cstdint>

#include "platform/com/dispatch.h"
#include "platform/com/dual.h"

namespace qavix::taipan {

using platform::com::Guid;
using platform::com::HRESULT;

struct IDataStream : platform::com::IDual {
  static constexpr Guid kIid = platform::com::guid("{DD7CD87C-AE3C-11D3-80FE-00105A66FB37}");
  using Base = platform::com::IDual;
  virtual HRESULT Register(std::int32_t symbolNumber, std::int32_t flag) = 0;
  virtual HRESULT Own2() { return platform::com::E_NOTIMPL; }  // not used
  virtual HRESULT ClearRegistrations() = 0;

 protected:
  ~IDataStream() = default;
};

struct ITaiPanRealtime : platform::com::IDual {
  static constexpr Guid kIid = platform::com::guid("{6940CFBA-A98A-11D3-80FA-00105A66FB37}");
  using Base = platform::com::IDual;
  // own methods 1 to 5: not used
  virtual HRESULT Own1() { return platform::com::E_NOTIMPL; }
  virtual HRESULT Own2() { return platform::com::E_NOTIMPL; }
  virtual HRESULT Own3() { return platform::com::E_NOTIMPL; }
  virtual HRESULT Own4() { return platform::com::E_NOTIMPL; }
  virtual HRESULT Own5() { return platform::com::E_NOTIMPL; }
  // Own method 6: the data stream (one reference for the caller).
  virtual HRESULT DataStream(IDataStream** stream) = 0;

 protected:
  ~ITaiPanRealtime() = default;
};

struct IDataStreamEvents : platform::com::IDispatch {
  static constexpr Guid kIid = platform::com::guid("{DD7CD87E-AE3C-11D3-80FE-00105A66FB37}");
  using Base = platform::com::IDispatch;
};

enum TaiPanEvent : platform::com::DispId { kBezahlt = 1, kBrief = 2, kGeld = 3, kStatus = 6 };

}  // namespace qavix::taipan
