#include "ui/panel_layout.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// A panel grown past its place, by its top and height; 0 keeps the shared place.
struct Grown {
  int top = 0, height = 0;
};

struct Case {
  int width, height;
  int panel_top, panel_width, panel_height, right_x;
  PanelNeeds needs{};
  Grown left{}, right{};
};

TEST(PanelLayout, PlacesTheChromeForEachWindowSize) {
  const Case cases[] = {
      {1100, 720, 324, 460, 368, 604},    // first size: the room below the content top is filled exactly
      {960, 640, 300, 430, 312, 494},     // minimum size
      {1920, 1080, 612, 460, 440, 1424},  // tall: the panels rest on the bottom margin
      {960, 600, 300, 430, 272, 494},     // short: 300 high would start above the content top
      {700, 500, 300, 300, 260, 364},     // narrow and short: 260 high, 60 px past the bottom edge
      // Contents that fit keep the shared place.
      {1100, 720, 324, 460, 368, 604, {368, 200}},
      {1920, 1080, 612, 460, 440, 1424, {440, 440}},
      // Taller contents grow their panel upward, keeping its bottom edge: a long status on the left,
      // the advanced settings on the right.
      {1100, 720, 324, 460, 368, 604, {600, 470}, {92, 600}, {222, 470}},
      {1920, 1080, 612, 460, 440, 1424, {600, 470}, {452, 600}, {582, 470}},
      {960, 640, 300, 430, 312, 494, {540, 470}, {72, 540}, {142, 470}},
      // ... up to just below the top bar, where the content starts to scroll.
      {960, 640, 300, 430, 312, 494, {900, 553}, {60, 552}, {60, 552}},
      {700, 500, 300, 300, 260, 364, {900, 0}, {60, 500}, {}},
  };
  for (const Case& c : cases) {
    const PanelLayout layout = panel_layout(c.width, c.height, c.needs);
    const auto panel = [&c](int x, Grown grown) {
      return grown.height == 0 ? LayoutRect{x, c.panel_top, c.panel_width, c.panel_height}
                               : LayoutRect{x, grown.top, c.panel_width, grown.height};
    };
    const PanelLayout expected{
        .top_bar = {0, 0, c.width, 48},
        .left_panel = panel(36, c.left),
        .right_panel = panel(c.right_x, c.right),
        .footer_bottom_left = {16, c.height - 10},
    };
    EXPECT_EQ(layout, expected) << c.width << " x " << c.height << ", needs " << c.needs.left << ", " << c.needs.right;
  }
}

}  // namespace
}  // namespace qv
