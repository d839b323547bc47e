// The control's drawing on a recording canvas: outline, then the icon over the bounds, or the
// text "QC" where the icon cannot be drawn; the same through the control's view.
#include "streamfeed/control/control_drawing.h"

#include <gtest/gtest.h>

#include "streamfeed/control/client_control.h"

namespace pavondo {
namespace {

using namespace platform::com;

// Writes each call down as text, the operation and then left,top,right,bottom, so that one string
// comparison checks the kind of call, its order and its bounds together.
class RecordingCanvas final : public Object<ICanvas> {
 public:
  explicit RecordingCanvas(HRESULT imageResult = S_OK) : imageResult_(imageResult) {}
  HRESULT FrameRect(const Rect& r) override { return note("frame", r); }
  // The attempt is noted before the configured result is returned, so an image that fails still
  // leaves its entry ahead of the text that replaces it.
  HRESULT DrawImage(const Image& image, const Rect& r) override {
    note("image " + std::to_string(image.width) + "x" + std::to_string(image.height), r);
    return imageResult_;
  }
  HRESULT DrawText(const std::string& text, const Rect& r) override { return note("text " + text, r); }
  std::vector<std::string> ops;

 private:
  HRESULT note(const std::string& op, const Rect& r) {
    ops.push_back(op + " " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                  std::to_string(r.right) + "," + std::to_string(r.bottom));
    return S_OK;
  }
  HRESULT imageResult_;
};

using Ops = std::vector<std::string>;

TEST(ControlDrawing, OutlineThenIconOrText) {
  const Rect bounds{10, 20, 610, 620};
  struct Case {
    const char* what;
    const Image* icon;
    HRESULT imageResult;
    Ops expected;
  } cases[] = {
      {"icon", &ControlIcon(), S_OK, {"frame 10,20,610,620", "image 32x32 10,20,610,620"}},
      {"icon not drawable", &ControlIcon(), E_FAIL,
       {"frame 10,20,610,620", "image 32x32 10,20,610,620", "text QC 10,20,610,620"}},
      {"no icon", nullptr, S_OK, {"frame 10,20,610,620", "text QC 10,20,610,620"}},
  };
  // Each case gets a new canvas, because ops only grows and the comparison is with the whole list.
  for (const auto& c : cases) {
    auto canvas = make<RecordingCanvas>(c.imageResult);
    EXPECT_EQ(DrawControl(*canvas, bounds, c.icon), S_OK) << c.what;
    EXPECT_EQ(canvas->ops, c.expected) << c.what;
  }
}

TEST(ControlDrawing, TheControlDrawsItsIconMadeOncePerProcess) {
  EXPECT_EQ(&ControlIcon(), &ControlIcon());
  const Image& icon = ControlIcon();
  ASSERT_EQ(icon.pixels.size(), 32u * 32u);
  // Pixel 0 is x = 0, y = 0, where the distances to the nearest edges add up to 0. That is under
  // the 3 needed to be painted, so it keeps its initial 0. Pixel (16, 16) is 15 from its nearest
  // edges in both directions and gets an opaque colour.
  EXPECT_EQ(icon.pixels[0] >> 24, 0u) << "a transparent corner";
  EXPECT_EQ(icon.pixels[16 * 32 + 16] >> 24, 0xFFu) << "an opaque middle";

  auto view = CreateClientControl().query<IViewObject>();
  ASSERT_TRUE(view);
  auto canvas = make<RecordingCanvas>();
  EXPECT_EQ(view->Draw(canvas.get(), Rect{0, 0, 600, 600}), S_OK);
  EXPECT_EQ(canvas->ops, (Ops{"frame 0,0,600,600", "image 32x32 0,0,600,600"}));
  // Without a canvas the view reports E_POINTER and draws nothing.
  EXPECT_EQ(view->Draw(nullptr, Rect{}), E_POINTER);
}

}  // namespace
}  // namespace pavondo
