#include "ui/panel_layout.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct Case {
  int width, height;
  int panel_top, panel_width, panel_height, right_x;
};

TEST(PanelLayout, PlacesTheChromeForEachWindowSize) {
  const Case cases[] = {
      {1100, 720, 324, 460, 368, 604},    // first size: the room below the content top is filled exactly
      {960, 640, 300, 430, 312, 494},     // minimum size
      {1920, 1080, 612, 460, 440, 1424},  // tall: the panels rest on the bottom margin
      {960, 600, 300, 430, 272, 494},     // short: 300 high would start above the content top
      {700, 500, 300, 300, 260, 364},     // narrow and short: 260 high, 60 px past the bottom edge
  };
  for (const Case& c : cases) {
    const PanelLayout layout = panel_layout(c.width, c.height);
    const PanelLayout expected{
        .top_bar = {0, 0, c.width, 48},
        .left_panel = {36, c.panel_top, c.panel_width, c.panel_height},
        .right_panel = {c.right_x, c.panel_top, c.panel_width, c.panel_height},
        .footer_bottom_left = {16, c.height - 10},
    };
    EXPECT_EQ(layout, expected) << c.width << " x " << c.height;
  }
}

}  // namespace
}  // namespace qv
