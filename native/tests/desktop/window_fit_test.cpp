// Windows sized and placed inside a work area, with the window manager's frame around them.
#include <gtest/gtest.h>

#include "platform/desktop/window_fit.hpp"

namespace qv::platform::desktop {
namespace {

TEST(WindowFit, ContentShrinksUntilItsFrameFitsTheWorkArea) {
  struct Case {
    const char* name;
    GdkRectangle area;
    Insets frame;
    int width, height, min_width, min_height;
    std::pair<int, int> expected;
  };
  const GdkRectangle small{0, 0, 1024, 568};  // 1024x600 with a 32 px panel at the bottom
  const Insets titled{1, 1, 22, 4};
  // The frame is taken off the area before each side is limited by itself: 568 - 22 - 4 leaves 542
  // for the height, while 819 is within 1024 - 1 - 1 and stays. In the third row 1184 - 2 gives
  // 1182.
  const std::vector<Case> cases = {
      {"fits as asked", small, titled, 720, 500, 1, 1, {720, 500}},
      {"taller than the area with its frame", small, titled, 819, 567, 1, 1, {819, 542}},
      {"wider than the area", GdkRectangle{96, 0, 1184, 720}, titled, 1300, 600, 1, 1, {1182, 600}},
      {"no frame: the whole area", small, Insets{}, 600, 700, 1, 1, {600, 568}},
      {"the window's minimum wins over the area", GdkRectangle{0, 0, 300, 200}, Insets{}, 600, 700, 320, 240,
       {320, 240}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fit_size(c.area, c.frame, c.width, c.height, c.min_width, c.min_height), c.expected) << c.name;
}

TEST(WindowFit, FrameIsCentredInTheWorkArea) {
  struct Case {
    const char* name;
    GdkRectangle area;
    Insets frame;
    int width, height;
    int x, y;
  };
  // The expected point is the corner of the frame, not of the content. First row: the frame is
  // 1002 by 626, so x is (1366 - 1002) / 2 = 182 and y is 28 + (740 - 626) / 2 = 85. In the last
  // row the spare width is 400 - 600 = -200; halving it would give x = -90, so negative space
  // counts as none.
  const std::vector<Case> cases = {
      {"a panel at the top moves the area down", GdkRectangle{0, 28, 1366, 740}, Insets{1, 1, 22, 4}, 1000, 600, 182,
       85},
      {"a panel at the left moves it right", GdkRectangle{48, 0, 1232, 720}, Insets{}, 600, 700, 364, 10},
      {"a frame as large as the area starts at its corner", GdkRectangle{0, 0, 1024, 568}, Insets{1, 1, 22, 4}, 1022,
       542, 0, 0},
      {"larger than the area: still its corner", GdkRectangle{10, 20, 400, 300}, Insets{}, 600, 700, 10, 20},
  };
  for (const auto& c : cases) {
    const GdkPoint at = centred_in(c.area, c.frame, c.width, c.height);
    EXPECT_EQ(at.x, c.x) << c.name;
    EXPECT_EQ(at.y, c.y) << c.name;
  }
}

}  // namespace
}  // namespace qv::platform::desktop
