/*
 * Finds the largest rectangle of the frame's pixel aspect that fits the window, centres it, and
 * lets the hook adjust it.
 */
#include "video/gl/gl_viewport.h"

#include <algorithm>
#include <cmath>

void gl_viewport_pixel_aspect(int display_aspect, int *num, int *den) {
  switch (display_aspect) {
    case 1: *num = 1; *den = 1; break;
    case 2: *num = 7; *den = 8; break;
    default: *num = 7; *den = 6; break;
  }
}

GlViewport gl_viewport_compute(int w, int h, int W, int H, bool ignore_aspect, int display_aspect,
                               OpenGLViewportHook *hook) {
  GlViewport vp = {0, 0, std::max(W, 1), std::max(H, 1)};
  if (W > 0 && H > 0 && w > 0 && h > 0 && !ignore_aspect) {
    int num, den;
    gl_viewport_pixel_aspect(display_aspect, &num, &den);
    // For a 256 x 224 frame at 7/6 in a 1024 x 800 window, t is about 298.67 and s = min(3.43,
    // 3.57) = 3.43. That gives v = 1024 and u = 768, a 32-pixel gap above 4, so the result is {0,
    // 16, 1024, 768}.
    double t = (double)w * num / den;
    double s = std::min(W / t, (double)H / h);
    int v = (int)(s * t + 0.5);
    int u = (int)(s * h + 0.5);
    // A gap no wider than one source pixel would show as a thin border:
    // stretch over it instead.
    if (W - v > 0 && W - v <= (int)std::ceil((double)W / w)) v = W;
    if (H - u > 0 && H - u <= (int)std::ceil((double)H / h)) u = H;
    vp = {(W - v) / 2, (H - u) / 2, v, u};
  }
  if (hook) hook(w, h, W, H, &vp.x, &vp.y, &vp.width, &vp.height);
  return vp;
}
