// The room a window has on its display, and the one rule that keeps the
// window inside it: the first window's size and place, and the largest
// scale the window-size keys reach.
#include "host/render/window_room.h"

#include <gtest/gtest.h>

namespace {

WindowRoom room(int x, int y, int w, int h, int top = 31, int side = 1) {
  return WindowRoom{{x, y, w, h}, top, side, side, side};
}

TEST(WindowRoom, LargestScaleFitsInsideTheUsableArea) {
  const struct {
    const char *what;
    WindowRoom room;
    int base_w, base_h, want;
  } cases[] = {
      // 1918 x 1008 of room: min(1918 / 320, 1008 / 240) = min(5, 4).
      {"a 1920 x 1040 desktop", room(0, 0, 1920, 1040), 320, 240, 4},
      // 3838 x 2128 of room: scale 9 would be 2160 rows, past the bottom.
      {"a 3840 x 2160 screen", room(0, 0, 3840, 2160), 320, 240, 8},
      // A laptop with a 40-row taskbar: scale 3 (720 rows) is more than 696.
      {"1366 x 768 less a taskbar", room(0, 0, 1366, 728), 320, 240, 2},
      {"exactly scale 2 with its borders", room(0, 0, 642, 512), 320, 240, 2},
      {"a row short of scale 2", room(0, 0, 642, 511), 320, 240, 1},
      {"smaller than scale 1", room(0, 0, 300, 200), 320, 240, 0},
      {"a base of no size", room(0, 0, 1920, 1080, 0, 0), 0, 240, 10},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(window_room_largest_scale(&c.room, c.base_w, c.base_h), c.want);
  }
}

TEST(WindowRoom, ASizeThatDoesNotFitKeepsItsShapeAtTheLargestThatDoes) {
  const struct {
    const char *what;
    WindowRoom room;
    int w, h, want_w, want_h;
  } cases[] = {
      {"fits: unchanged", room(0, 0, 1600, 1200), 1024, 768, 1024, 768},
      {"fits exactly with its borders", room(0, 0, 1026, 800), 1024, 768, 1024, 768},
      // 1022 x 568 of room: the height decides, 568 * 4 / 3 = 757.
      {"1024 x 768 on weston's 1024 x 600", room(0, 0, 1024, 600), 1024, 768, 757, 568},
      // 1364 x 736 of room (openbox on 1366 x 768).
      {"1024 x 768 on 1366 x 768", room(0, 0, 1366, 768), 1024, 768, 981, 736},
      // A wide size on a tall screen: the width decides.
      {"wide on a portrait screen", room(0, 0, 768, 1366), 1600, 600, 766, 287},
      {"no borders", room(0, 0, 1024, 600, 0, 0), 1024, 768, 800, 600},
      {"a screen smaller than its borders", room(0, 0, 2, 20), 1024, 768, 1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    int w = c.w, h = c.h;
    window_room_fit(&c.room, &w, &h);
    EXPECT_EQ(w, c.want_w);
    EXPECT_EQ(h, c.want_h);
    EXPECT_TRUE(window_room_fits(&c.room, w, h));
  }
}

// A window-size key steps from the window's own size to the next whole
// scale that way, never from the scale set before; and not at all where no
// scale lies that way.
TEST(WindowRoom, AScaleStepGoesToTheNextSizeFromTheWindowsOwn) {
  const struct {
    const char *what;
    int w, h, delta, largest, want;
  } cases[] = {
      {"bigger from scale 2's size", 640, 480, 1, 4, 3},
      {"smaller from scale 3's size", 960, 720, -1, 4, 2},
      // 1024 x 768 fitted to 757 x 568 on 1024 x 600: scale 2 (640 x 480)
      // was "bigger" once.
      {"bigger from a fitted window where nothing larger fits", 757, 568, 1, 2, 0},
      {"smaller from a fitted window", 757, 568, -1, 2, 2},
      // The game's default file: WindowSize=1024x768 (with WindowScale=3,
      // from which "smaller" once skipped 960 x 720).
      {"bigger from WindowSize=1024x768", 1024, 768, 1, 5, 4},
      {"smaller from WindowSize=1024x768", 1024, 768, -1, 5, 3},
      {"bigger at the largest scale", 960, 720, 1, 3, 0},
      {"smaller at scale 1", 320, 240, -1, 4, 0},
      {"smaller from under scale 1", 300, 200, -1, 4, 0},
      // Dragged larger than scale 3: scale 3 would be smaller, 4 is not.
      {"bigger from a dragged window", 1000, 750, 1, 5, 4},
      {"bigger from a dragged wide window", 1000, 500, 1, 5, 4},
      // Dragged on 1920 x 1080 (scale 2 set before): once 320 x 240 and
      // 640 x 480.
      {"smaller from a window dragged to 1200 x 900", 1200, 900, -1, 4, 3},
      {"smaller from a window dragged to 1000 x 590", 1000, 590, -1, 4, 2},
      {"smaller from a window dragged smaller", 500, 400, -1, 5, 1},
      {"smaller from a window larger than the largest scale", 1900, 1000, -1, 4, 4},
      {"two steps bigger", 640, 480, 2, 5, 4},
      {"two steps bigger from a dragged window", 1000, 750, 2, 5, 5},
      {"two steps bigger, capped", 640, 480, 2, 3, 3},
      {"two steps smaller, at least 1", 960, 720, -3, 4, 1},
      {"a room smaller than scale 1 counts as 1", 200, 150, 1, 0, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(window_scale_step(c.w, c.h, 320, 240, c.delta, c.largest), c.want);
  }
}

// Past the largest whole scale that fits, "bigger" goes on to the largest
// size of the shape that fits, as scale largest + 1: a fitted window made
// smaller comes back to the fitted size, and from there nothing is larger.
TEST(WindowRoom, BiggerPastTheLargestScaleReachesTheFittedSize) {
  const WindowRoom netbook = room(0, 0, 1024, 600);  // 1022 x 568 of room
  const struct {
    const char *what;
    WindowRoom room;
    int largest, w, h;
    bool steps;
    int want_scale, want_w, want_h;
  } cases[] = {
      {"from scale 2 on 1024 x 600", netbook, 2, 640, 480, true, 3, 757, 568},
      {"from the fitted size", netbook, 2, 757, 568, false, 0, 0, 0},
      {"from a window dragged wider", netbook, 2, 900, 500, false, 0, 0, 0},
      // 1280 x 960 (scale 4) is 1282 wide with its borders on a 1280 x 1024
      // screen: 3 is the largest scale, and 4 fits as 1278 x 958.
      {"on 1280 x 1024", room(0, 0, 1280, 1024), 3, 960, 720, true, 4, 1278, 958},
      {"at scale 10", room(0, 0, 8000, 8000), 10, 3200, 2400, false, 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    int scale = 0, w = 0, h = 0;
    EXPECT_EQ(window_room_fitted_step(&c.room, c.largest, 320, 240, c.w, c.h, &scale, &w, &h), c.steps);
    EXPECT_EQ(scale, c.want_scale);
    EXPECT_EQ(w, c.want_w);
    EXPECT_EQ(h, c.want_h);
  }
}

// The window, its borders included, stays inside the usable area: a panel
// at the top (the usable area starting lower) keeps the title bar below it.
TEST(WindowRoom, AWindowIsPlacedInsideTheUsableArea) {
  const struct {
    const char *what;
    WindowRoom room;
    int w, h, centre_x, centre_y, want_x, want_y;
  } cases[] = {
      {"centred where it fits", room(0, 0, 1920, 1040), 640, 480, 960, 520, 640, 280},
      {"pushed in from the bottom right", room(0, 0, 1920, 1040), 640, 480, 1900, 1030, 1278, 528},
      {"pushed in from the top left", room(0, 0, 1920, 1040), 640, 480, 0, 0, 1, 31},
      {"below a 32-row panel", room(0, 32, 1024, 568), 757, 505, 512, 0, 134, 63},
      {"on a second display", room(1920, 0, 1280, 1024), 640, 480, 100, 500, 1921, 260},
      {"larger than the room: its top left kept", room(0, 0, 800, 600), 1024, 768, 400, 300, 1, 31},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    int x = 0, y = 0;
    window_room_place(&c.room, c.w, c.h, c.centre_x, c.centre_y, &x, &y);
    EXPECT_EQ(x, c.want_x);
    EXPECT_EQ(y, c.want_y);
  }
}

}  // namespace
