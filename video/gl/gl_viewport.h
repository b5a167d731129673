// Where the OpenGL renderer puts the picture: an aspect-correct rectangle in
// the window, with gaps of at most one source pixel's worth filled, then
// handed to the game's viewport hook. Pure, so tests check it without GL.
#pragma once

typedef void OpenGLViewportHook(int frame_width, int frame_height, int window_width, int window_height, int *x,
                                int *y, int *width, int *height);

struct GlViewport {
  int x, y, width, height;
};

// Pixel aspect (width factor) of a DisplayAspect value: 0 "4:3" 7/6, 1 "8:7"
// 1/1, 2 "1:1" 7/8; 3 and above count as 0.
void gl_viewport_pixel_aspect(int display_aspect, int *num, int *den);

// The viewport for a frame_w x frame_h frame in a window of window_w x
// window_h pixels. The default is the whole window (at least 1 x 1).
GlViewport gl_viewport_compute(int frame_w, int frame_h, int window_w, int window_h, bool ignore_aspect,
                               int display_aspect, OpenGLViewportHook *hook);
