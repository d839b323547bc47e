// The control's drawing and its icon (see control_drawing.h).
#include "streamfeed/control/control_drawing.h"

#include <cstdlib>
#include <utility>

namespace pavondo {

using namespace platform::com;

namespace {

constexpr int kIconSize = 32;
constexpr std::uint32_t kTile = 0xFF1F4E79;   // deep blue
constexpr std::uint32_t kLine = 0xFF7CE0A0;   // green price line
constexpr std::uint32_t kGrid = 0xFF3C6E9A;   // lighter blue grid

// A rounded tile with a grid and a rising price line.
Image MakeIcon() {
  Image icon{kIconSize, kIconSize, std::vector<std::uint32_t>(kIconSize * kIconSize, 0)};
  auto put = [&](int x, int y, std::uint32_t c) {
    if (x >= 0 && y >= 0 && x < kIconSize && y < kIconSize) icon.pixels[y * kIconSize + x] = c;
  };
  for (int y = 0; y < kIconSize; ++y)
    for (int x = 0; x < kIconSize; ++x) {
      int dx = std::min(x, kIconSize - 1 - x), dy = std::min(y, kIconSize - 1 - y);
      if (dx + dy >= 3) put(x, y, (x % 8 == 4 || y % 8 == 4) ? kGrid : kTile);  // cut corners
    }
  const std::pair<int, int> points[] = {{3, 25}, {10, 17}, {15, 21}, {22, 10}, {28, 13}};
  for (std::size_t i = 0; i + 1 < std::size(points); ++i) {
    auto [x0, y0] = points[i];
    auto [x1, y1] = points[i + 1];
    int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int s = 0; s <= steps; ++s) {
      int x = x0 + (x1 - x0) * s / steps, y = y0 + (y1 - y0) * s / steps;
      put(x, y, kLine);
      put(x, y + 1, kLine);  // two pixels thick
    }
  }
  return icon;
}

}  // namespace

const Image& ControlIcon() {
  static const Image icon = MakeIcon();
  return icon;
}

HRESULT DrawControl(ICanvas& canvas, const Rect& bounds, const Image* icon) {
  if (HRESULT hr = canvas.FrameRect(bounds); failed(hr)) return hr;
  if (icon && !icon->pixels.empty() && succeeded(canvas.DrawImage(*icon, bounds))) return S_OK;
  return canvas.DrawText("QC", bounds);
}

}  // namespace pavondo
