// The editor model's size rating of a fetched page.
#include "adapters/web/web_editor.h"

#include <gtest/gtest.h>

#include "app/commons.h"

namespace qavix {
namespace {

TEST(WebEditor, PageSizesAreRatedInThreeClasses) {
  struct Case {
    std::size_t bytes;
    int sizeClass, colour;
  } cases[] = {{0, 1, kColourLime},      {10000, 1, kColourLime}, {10001, 2, 0x00FFFF},
               {50000, 2, 0x00FFFF},     {50001, 3, kColourRed}};
  for (const Case& c : cases) {
    EXPECT_EQ(TWebEditor::SizeClass(c.bytes), c.sizeClass) << c.bytes;
    EXPECT_EQ(TWebEditor::SizeColour(c.sizeClass), c.colour) << c.bytes;
  }
}

}  // namespace
}  // namespace qavix
