// Embedding a control without a window: the host gives the control its site (IOleObject), whose
// IDispatch answers the ambient properties, and initialises it through IPersistStreamInit
// (InitNew for a new control, Load for a saved one) after it has advised its event sinks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Drawing a control without a window system: the host hands the control a canvas and the
// control's bounds; a widget of the host paints what the canvas receives.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// An image of 32-bit ARGB pixels, row by row.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

struct ICanvas : IUnknown {
  static constexpr Guid kIid = guid("{3E0C7D12-58A4-4B9F-8E21-6F0B9D4C2A57}");
  using Base = IUnknown;
  // A one-pixel outline along the inside of `bounds`.
  virtual HRESULT FrameRect(const Rect& bounds) = 0;
  // `image` scaled to fill `bounds`; E_FAIL when it cannot be drawn.
  virtual HRESULT DrawImage(const Image& image, const Rect& bounds) = 0;
  // `text` centred on `bounds`.
  virtual HRESULT DrawText(const std::string& text, const Rect& bounds) = 0;
};

// The view of an embeddable control: it draws itself on request.
struct IViewObject : IUnknown {
  static constexpr Guid kIid = guid("{0000010D-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  virtual HRESULT Draw(ICanvas* canvas, const Rect& bounds) = 0;
};

}  // namespace platform::com
