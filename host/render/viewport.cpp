/*
 * Fits the frame into the output by its pixel aspect, centres it and closes gaps narrower than one
 * frame pixel; it also sorts a pointer position in a borderless window into drag and resize zones.
 */
#include "host/render/viewport.h"

#include <cmath>

double viewport_pixel_aspect(int display_aspect) {
  switch (display_aspect) {
    case 1: return 1.0;
    case 2: return 7.0 / 8.0;
    default: return 7.0 / 6.0;
  }
}

ViewRect viewport_compute(int frame_w, int frame_h, int out_w, int out_h, bool ignore_aspect,
                          int display_aspect) {
  // The fallback fills the output, each side at least 1, so the rectangle is never empty.
  ViewRect r = {0, 0, out_w > 1 ? out_w : 1, out_h > 1 ? out_h : 1};
  if (out_w <= 0 || out_h <= 0 || frame_w <= 0 || frame_h <= 0 || ignore_aspect) return r;
  double shape_w = frame_w * viewport_pixel_aspect(display_aspect);
  double shape_h = frame_h;
  // A 256x224 frame with square pixels in 800x600: the scale is min(3.125, 2.68), giving 686x600
  // at x 57.
  double scale = std::fmin(out_w / shape_w, out_h / shape_h);
  int w = (int)std::lround(shape_w * scale);
  int h = (int)std::lround(shape_h * scale);
  if (w > out_w) w = out_w;
  if (h > out_h) h = out_h;
  // A gap narrower than one frame pixel looks like a mistake, not a border.
  int max_gap_w = (out_w + frame_w - 1) / frame_w;
  int max_gap_h = (out_h + frame_h - 1) / frame_h;
  if (out_w - w <= max_gap_w) w = out_w;
  if (out_h - h <= max_gap_h) h = out_h;
  r.w = w;
  r.h = h;
  r.x = (out_w - w) / 2;
  r.y = (out_h - h) / 2;
  return r;
}

// Corner bands win over edges, and Ctrl makes the whole window a drag handle.
HitTestArea hit_test_area(int x, int y, int window_w, int window_h, bool fullscreen, bool ctrl_held) {
  if (fullscreen) return kHitNormal;
  if (ctrl_held) return kHitDraggable;
  bool left = x < kHitTestBand;
  bool right = x >= window_w - kHitTestBand;
  if (y < kHitTestBand) {
    return left ? kHitResizeTopLeft : right ? kHitResizeTopRight : kHitResizeTop;
  }
  if (y >= window_h - kHitTestBand) {
    return left ? kHitResizeBottomLeft : right ? kHitResizeBottomRight : kHitResizeBottom;
  }
  return left ? kHitResizeLeft : right ? kHitResizeRight : kHitNormal;
}
