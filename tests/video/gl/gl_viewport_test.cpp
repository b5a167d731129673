// The OpenGL renderer's viewport rule as a pure function.
#include <gtest/gtest.h>

#include "video/gl/gl_viewport.h"

namespace {

// The hook ignores its first four arguments and shrinks the computed rectangle by 10 on each side.
// The last row shows that it runs after the viewport is computed.
void shrink_by_ten(int, int, int, int, int *x, int *y, int *w, int *h) {
  *x += 10;
  *y += 10;
  *w -= 20;
  *h -= 20;
}

// Going by the case names, display_aspect 0 and 3 are 4:3, 1 is 8:7 and 2 is 1:1.
struct ViewportCase {
  const char *name;
  int frame_w, frame_h, window_w, window_h;
  bool ignore_aspect;
  int display_aspect;
  OpenGLViewportHook *hook;
  GlViewport expected;
};

// Worked rows: 4:3 at a height of 1080 is 1440 wide, centred at (1920-1440)/2 = 240. 8:7 at a
// height of 1120 is 1280 wide. A 2-pixel gap is filled, while a 120-pixel gap is centred at 60.
TEST(GlViewport, Table) {
  const ViewportCase cases[] = {
      {"4:3 in 1920x1080", 256, 224, 1920, 1080, false, 0, nullptr, {240, 0, 1440, 1080}},
      {"8:7 fills 1280x1120 at 5x", 256, 224, 1280, 1120, false, 1, nullptr, {0, 0, 1280, 1120}},
      {"8:7 2-pixel gap is filled", 256, 224, 1282, 1120, false, 1, nullptr, {0, 0, 1282, 1120}},
      {"8:7 wide gap stays", 256, 224, 1400, 1120, false, 1, nullptr, {60, 0, 1280, 1120}},
      {"1:1 square frame", 256, 224, 896, 896, false, 2, nullptr, {0, 0, 896, 896}},
      {"aspect 3 counts as 4:3", 256, 224, 1920, 1080, false, 3, nullptr, {240, 0, 1440, 1080}},
      {"ignore aspect stretches", 256, 224, 1920, 1080, true, 0, nullptr, {0, 0, 1920, 1080}},
      {"minimised window keeps 1x1", 256, 224, 0, 0, false, 0, nullptr, {0, 0, 1, 1}},
      {"no frame yet: whole window", 0, 0, 640, 480, false, 0, nullptr, {0, 0, 640, 480}},
      {"hook adjusts the result", 256, 224, 1280, 1120, false, 1, shrink_by_ten, {10, 10, 1260, 1100}},
  };
  for (const ViewportCase &c : cases) {
    GlViewport v = gl_viewport_compute(c.frame_w, c.frame_h, c.window_w, c.window_h, c.ignore_aspect,
                                       c.display_aspect, c.hook);
    // The name is streamed so that a failing row can be identified in the table.
    EXPECT_EQ(v.x, c.expected.x) << c.name;
    EXPECT_EQ(v.y, c.expected.y) << c.name;
    EXPECT_EQ(v.width, c.expected.width) << c.name;
    EXPECT_EQ(v.height, c.expected.height) << c.name;
  }
}

}  // namespace
