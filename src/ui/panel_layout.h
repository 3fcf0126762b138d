#pragma once

namespace qv {

struct LayoutRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

struct LayoutPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const LayoutPoint&, const LayoutPoint&) = default;
};

// Where the window's chrome goes over the backdrop for a window of width × height pixels.
struct PanelLayout {
  LayoutRect top_bar;
  LayoutRect left_panel;
  LayoutRect right_panel;
  LayoutPoint footer_bottom_left;
  friend bool operator==(const PanelLayout&, const PanelLayout&) = default;
};

// The heights the panels' contents ask for, margins and border included; 0 asks for nothing.
struct PanelNeeds {
  int left = 0;
  int right = 0;
};

// The highest a grown panel reaches: 12 px below the 48 px top bar.
inline constexpr int HIGHEST_PANEL_TOP = 60;

// Both panels share one size and one top. They rest on the bottom margin when there is room for
// 440 px, fill the room exactly when it is 300..440 px, and below that start at the content top and
// may reach past the bottom edge. A panel whose content asks for more height than that grows upward
// over the backdrop, keeping its bottom edge, up to HIGHEST_PANEL_TOP; only past that does its
// content scroll. Takes any size; the caller skips tiny windows.
PanelLayout panel_layout(int width, int height, PanelNeeds needs = {});

}  // namespace qv
