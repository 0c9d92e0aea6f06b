// Sizes and places windows inside a monitor's work area (its area without panels and docks).
#pragma once

#include <gdk/gdk.h>

#include <utility>

namespace qv::platform::desktop {

// What the window manager's frame adds around a window's content, logical units.
struct Insets {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

// The content size closest to `width` x `height` whose frame fits in `area`, but never below
// `min_width` x `min_height` (the window's own minimum).
std::pair<int, int> fit_size(const GdkRectangle& area, const Insets& frame, int width, int height, int min_width = 1,
                             int min_height = 1);

// Where the frame's top-left corner goes for content of `width` x `height` centred in `area`;
// a frame larger than the area starts at its top-left corner.
GdkPoint centred_in(const GdkRectangle& area, const Insets& frame, int width, int height);

}  // namespace qv::platform::desktop
