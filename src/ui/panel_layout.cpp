#include "ui/panel_layout.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

constexpr int TOP_BAR_HEIGHT = 48;
constexpr int SIDE_MARGIN = 36;
constexpr int PANEL_GAP = 28;
constexpr int BOTTOM_MARGIN = 28;
constexpr int WIDEST_PANEL = 460;
constexpr int TALLEST_PANEL = 440;
constexpr int LOWEST_CONTENT_TOP = 300;

// Division rounding towards minus infinity, so tiny windows get the same arithmetic as large ones.
int floor_half(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

// The panel at `place`, grown upward to `needed` when its content asks for more, never above
// HIGHEST_PANEL_TOP and never shorter than it was.
LayoutRect grown(LayoutRect place, int needed) {
  if (needed <= place.height) return place;
  const int bottom = place.y + place.height;
  const int height = std::max(place.height, std::min(needed, bottom - HIGHEST_PANEL_TOP));
  return {place.x, bottom - height, place.width, height};
}

}  // namespace

PanelLayout panel_layout(int width, int height, PanelNeeds needs) {
  const int content_top = std::max(static_cast<int>(std::floor(height * 0.45)), LOWEST_CONTENT_TOP);
  const int available_width = std::max(640, width) - 2 * SIDE_MARGIN - PANEL_GAP;
  int panel_width = std::min(WIDEST_PANEL, std::max(340, available_width / 2));
  if (2 * panel_width + PANEL_GAP + 2 * SIDE_MARGIN > width) {
    panel_width = std::max(300, floor_half(width - 2 * SIDE_MARGIN - PANEL_GAP));
  }
  int panel_height = std::min(TALLEST_PANEL, std::max(300, height - content_top - BOTTOM_MARGIN));
  int panel_top = height - BOTTOM_MARGIN - panel_height;
  if (panel_top < content_top) {
    panel_top = content_top;
    panel_height = std::max(260, height - BOTTOM_MARGIN - panel_top);
  }
  return PanelLayout{
      .top_bar = {0, 0, width, TOP_BAR_HEIGHT},
      .left_panel = grown({SIDE_MARGIN, panel_top, panel_width, panel_height}, needs.left),
      .right_panel = grown({width - SIDE_MARGIN - panel_width, panel_top, panel_width, panel_height}, needs.right),
      .footer_bottom_left = {16, height - 10},
  };
}

}  // namespace qv
