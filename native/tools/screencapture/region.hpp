// What the tool reads: a rectangle of the screen as shown, in device pixels.
#pragma once

namespace qv::screencapture {

struct Region {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

}  // namespace qv::screencapture
