// The room a window has on its display: the display's usable area (what the
// desktop's panels and docks leave) less the window's own borders, and the
// one rule that keeps the window inside it. The first window and every later
// change of the window's scale are held to this rule, so that the size the
// game opens at and the sizes the window-size keys reach never disagree on
// what fits.
#pragma once
#include <SDL.h>

struct WindowRoom {
  SDL_Rect usable;               // the display's usable area, in desktop coordinates
  int top, left, bottom, right;  // the window's borders, in pixels
};

// The room on display `display` for `window`, with the frame around it
// (window_frame_sides: as the window manager told it, or as read from the
// window it put the window into). Before the window exists (null), and
// wherever no frame can be seen (no window manager, one that has not framed
// the window yet, a display other than X11 where SDL tells none), the
// borders are those of a usual decorated window: 31 on top, 1 on each other
// side. The usable area is window_frame_usable_bounds': a work area left
// by a window manager that no longer runs counts for none. False when SDL
// cannot tell the display's usable area, or the video driver has no screen
// (dummy, offscreen): there is then no room to keep to.
bool window_room_of(int display, SDL_Window *window, WindowRoom *room);
// The borders of a usual decorated window in the room's, in place of a
// frame the window manager has not drawn yet.
void window_room_usual_borders(WindowRoom *room);
// The size the window's inside may take; at least 1 on each side.
int window_room_width(const WindowRoom *room);
int window_room_height(const WindowRoom *room);
bool window_room_fits(const WindowRoom *room, int width, int height);
// The largest whole scale of base_width x base_height that fits; 0 when even
// scale 1 does not, 10 for a base of no size.
int window_room_largest_scale(const WindowRoom *room, int base_width, int base_height);
// The scale a window-size key steps to for a window of width x height: the
// nearest whole scale whose size is larger on a side and smaller on none
// (delta above 0, bigger), or smaller on a side and larger on none (delta
// below 0), then each further step of delta one scale on; at least 1, at
// most `largest` (which below 1 counts as 1). The scale set before plays no
// part: a window dragged to 1200 x 900 steps down to 960 x 720, whatever
// scale it had. 0 when there is no such scale: a window as large as the
// room allows, or at scale 1, stays as it is, and none ever steps the
// wrong way.
int window_scale_step(int width, int height, int base_width, int base_height, int delta, int largest);
// The top step of "bigger", where no whole scale larger than the window
// fits: the largest size of the base's shape that fits the room, as scale
// largest + 1 (the size a start opens at when that scale does not fit, so
// that the next start opens the window as the step leaves it). True with it
// in *scale, *width_out and *height_out when that size is larger than width x
// height on a side and smaller on none; false otherwise (the window is as
// large as the room allows), and at scale 10.
bool window_room_fitted_step(const WindowRoom *room, int largest, int base_width, int base_height, int width,
                             int height, int *scale, int *width_out, int *height_out);
// *width x *height as it is when it fits; else the largest size of the same
// shape that does (never below 1 x 1).
void window_room_fit(const WindowRoom *room, int *width, int *height);
// Where a width x height window (its inside's top left corner) goes when it
// is centred on centre_x, centre_y and then kept inside the room; a window
// larger than the room keeps its top left edge in it, so that its title bar
// and close button can be reached.
void window_room_place(const WindowRoom *room, int width, int height, int centre_x, int centre_y, int *x, int *y);
