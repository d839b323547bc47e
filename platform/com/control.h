// Embedding a control without a window: the host gives the control its site (IOleObject), whose
// IDispatch answers the ambient properties, and initialises it through IPersistStreamInit
// (InitNew for a new control, Load for a saved one) after it has advised its event sinks.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/com/stream.h"

namespace platform::com {

// Ambient property of the site: true in run mode, false in design mode.
inline constexpr DispId kDispIdAmbientUserMode = -709;

struct IOleObject : IUnknown {
  static constexpr Guid kIid = guid("{00000112-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  // The site may be null (no container: the control runs as in run mode).
  virtual HRESULT SetClientSite(IUnknown* site) = 0;
  virtual HRESULT GetClientSite(IUnknown** site) = 0;
};

struct IPersistStreamInit : IUnknown {
  static constexpr Guid kIid = guid("{7FD52380-4E07-101B-AE2D-08002B2EC713}");
  using Base = IUnknown;
  virtual HRESULT InitNew() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, bool clearDirty) = 0;
};

}  // namespace platform::com
