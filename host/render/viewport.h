// Where the picture sits in the window: an aspect-correct rectangle, and the
// hit test that lets a borderless window be moved and resized. Pure functions
// so the SDL renderer and the tests share them.
#pragma once

struct ViewRect {
  int x, y, w, h;
};

// Pixel aspect (width over height of one frame pixel) for a DisplayAspect
// setting: 0 4:3 (7/6: the console's 256-column picture filled a 4:3 screen at
// roughly 7/6 pixel width), 1 square pixels, 2 square frame (7/8 for 256x224).
double viewport_pixel_aspect(int display_aspect);

// The presentation rectangle for a w x h frame in an output of out_w x out_h
// (0 x 0 when unknown). Small gaps of up to one frame pixel are closed by
// stretching, so a near fit fills the window.
ViewRect viewport_compute(int frame_w, int frame_h, int out_w, int out_h,
                          bool ignore_aspect, int display_aspect);

enum HitTestArea {
  kHitNormal,
  kHitDraggable,
  kHitResizeTopLeft,
  kHitResizeTop,
  kHitResizeTopRight,
  kHitResizeRight,
  kHitResizeBottomRight,
  kHitResizeBottom,
  kHitResizeBottomLeft,
  kHitResizeLeft,
};

constexpr int kHitTestBand = 20;

HitTestArea hit_test_area(int x, int y, int window_w, int window_h, bool fullscreen, bool ctrl_held);
