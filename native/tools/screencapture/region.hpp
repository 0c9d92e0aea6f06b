// What the tool reads: a rectangle of a window's pixels, in device pixels from the window's
// corner.
#pragma once

namespace qv::screencapture {

struct Region {
  unsigned long window = 0;  // an X window; 0 for the root window (the screen as shown)
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

}  // namespace qv::screencapture
