// How the Client control looks, in run and in design mode alike: an outline along its bounds,
// then its icon stretched over them; where the icon cannot be drawn, the text "QC" centred on the
// bounds instead. Free of any window system: the host's canvas does the painting.
#pragma once

#include "platform/com/control.h"

namespace pavondo {

// The control's icon (32 x 32), made once per process.
const platform::com::Image& ControlIcon();

// Draws the control on `canvas`; `icon` may be null (no icon: the text only).
platform::com::HRESULT DrawControl(platform::com::ICanvas& canvas,
                                   const platform::com::Rect& bounds,
                                   const platform::com::Image* icon);

}  // namespace pavondo
