/*
 * Checks viewport_compute, which places a frame inside an output rectangle according to an aspect
 * mode, and hit_test_area, which sorts a point in a 640 x 480 window into resize bands, a drag
 * area or the normal area. Both tests are tables of inputs with expected results.
 */
#include <gtest/gtest.h>

#include "host/render/viewport.h"

namespace {

TEST(Viewport, AspectCorrectRectangles) {
  struct Case {
    const char *name;
    int fw, fh, ow, oh;
    bool ignore;
    int aspect;
    ViewRect want;
  } cases[] = {
      {"4:3 in 720p", 256, 224, 1280, 720, false, 0, {160, 0, 960, 720}},
      {"square pixels in 720p", 256, 224, 1280, 720, false, 1, {228, 0, 823, 720}},
      {"square frame in 720p", 256, 224, 1280, 720, false, 2, {280, 0, 720, 720}},
      {"unknown aspect is 4:3", 256, 224, 1280, 720, false, 9, {160, 0, 960, 720}},
      {"tall output letterboxes", 256, 224, 640, 960, false, 0, {0, 240, 640, 480}},
      {"ignore aspect fills", 256, 224, 1280, 720, true, 0, {0, 0, 1280, 720}},
      {"gap of one frame pixel is closed", 256, 224, 514, 448, false, 1, {0, 0, 514, 448}},
      {"wider gap stays", 256, 224, 600, 448, false, 1, {44, 0, 512, 448}},
      {"default window is filled", 256, 224, 640, 480, false, 0, {0, 0, 640, 480}},
      {"unknown output", 256, 224, 0, 0, false, 0, {0, 0, 1, 1}},
      {"empty frame", 0, 0, 800, 600, false, 0, {0, 0, 800, 600}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ViewRect r = viewport_compute(c.fw, c.fh, c.ow, c.oh, c.ignore, c.aspect);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.w, c.want.w);
    EXPECT_EQ(r.h, c.want.h);
  }
}

TEST(Viewport, HitTestBands) {
  struct Case {
    int x, y;
    bool fullscreen, ctrl;
    HitTestArea want;
  } cases[] = {
      {5, 5, false, false, kHitResizeTopLeft},    {5, 5, false, true, kHitDraggable},
      {5, 5, true, true, kHitNormal},             {320, 5, false, false, kHitResizeTop},
      {625, 0, false, false, kHitResizeTopRight}, {620, 240, false, false, kHitResizeRight},
      {639, 479, false, false, kHitResizeBottomRight}, {300, 460, false, false, kHitResizeBottom},
      {19, 470, false, false, kHitResizeBottomLeft},   {0, 240, false, false, kHitResizeLeft},
      {20, 20, false, false, kHitNormal},         {619, 459, false, false, kHitNormal},
      {320, 240, false, true, kHitDraggable},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(hit_test_area(c.x, c.y, 640, 480, c.fullscreen, c.ctrl), c.want) << c.x << "," << c.y;
  }
}

}  // namespace
