/*
 * Arithmetic on a work area and frame insets, both in the same units, that limits a content size
 * and centres the framed window.
 */
#include "platform/desktop/window_fit.hpp"

#include <algorithm>

namespace qv::platform::desktop {

std::pair<int, int> fit_size(const GdkRectangle& area, const Insets& frame, int width, int height, int min_width,
                             int min_height) {
  const int room_width = area.width - frame.left - frame.right;
  const int room_height = area.height - frame.top - frame.bottom;
  // The minimum wins over the room: width 800 in 600 of room with minimum 700 gives 700.
  return {std::max({1, min_width, std::min(width, room_width)}),
          std::max({1, min_height, std::min(height, room_height)})};
}

GdkPoint centred_in(const GdkRectangle& area, const Insets& frame, int width, int height) {
  const int outer_width = width + frame.left + frame.right;
  const int outer_height = height + frame.top + frame.bottom;
  return {area.x + std::max(0, (area.width - outer_width) / 2), area.y + std::max(0, (area.height - outer_height) / 2)};
}

}  // namespace qv::platform::desktop
