#include "host/render/window_room.h"

#include <cstdint>
#include <cstring>

#include "host/render/window_frame.h"

// SDL's dummy and offscreen drivers show no window: their display is a
// stand-in of SDL's own (1024 x 768 whatever the machine), and a window there
// keeps the size it was given, which is what a run without a screen (a
// script, a screenshot) draws at.
static bool driver_has_a_screen(void) {
  const char *driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

bool window_room_of(int display, SDL_Window *window, WindowRoom *room) {
  if (!driver_has_a_screen()) return false;
  if (display < 0 || window_frame_usable_bounds(display, window, &room->usable) != 0) return false;
  WindowSides frame;
  if (window_frame_sides(window, &frame)) {
    room->top = frame.top;
    room->left = frame.left;
    room->bottom = frame.bottom;
    room->right = frame.right;
  } else {
    // No frame that can be seen (no window manager, or one that has not
    // framed the window yet): the first window left room for a usual one,
    // and the window-size keys keep to the same room, so that "bigger"
    // never takes the room left for a title bar that may come.
    window_room_usual_borders(room);
  }
  return true;
}

void window_room_usual_borders(WindowRoom *room) {
  room->top = 31;
  room->left = room->bottom = room->right = 1;
}

int window_room_width(const WindowRoom *room) {
  const int width = room->usable.w - room->left - room->right;
  return width < 1 ? 1 : width;
}

int window_room_height(const WindowRoom *room) {
  const int height = room->usable.h - room->top - room->bottom;
  return height < 1 ? 1 : height;
}

bool window_room_fits(const WindowRoom *room, int width, int height) {
  return width <= window_room_width(room) && height <= window_room_height(room);
}

int window_room_largest_scale(const WindowRoom *room, int base_width, int base_height) {
  if (base_width <= 0 || base_height <= 0) return 10;
  const int by_width = window_room_width(room) / base_width;
  const int by_height = window_room_height(room) / base_height;
  return by_width < by_height ? by_width : by_height;
}

// Whether a window of w x h is a step of delta's way from one of width x
// height: larger (smaller) on a side, and on no side smaller (larger).
static bool steps_the_way(int w, int h, int width, int height, int delta) {
  if (delta > 0) return w >= width && h >= height && (w > width || h > height);
  return w <= width && h <= height && (w < width || h < height);
}

int window_scale_step(int width, int height, int base_width, int base_height, int delta, int largest) {
  if (largest < 1) largest = 1;
  if (delta == 0 || base_width <= 0 || base_height <= 0) return 0;
  // The scale set before says nothing of a window dragged since: the first
  // step is to the nearest scale that way from the window's own size.
  const int step = delta > 0 ? 1 : -1;
  for (int nearest = delta > 0 ? 1 : largest; nearest >= 1 && nearest <= largest; nearest += step) {
    if (!steps_the_way(base_width * nearest, base_height * nearest, width, height, delta)) continue;
    const int target = nearest + delta - step;
    return target < 1 ? 1 : target > largest ? largest : target;
  }
  return 0;
}

bool window_room_fitted_step(const WindowRoom *room, int largest, int base_width, int base_height, int width,
                             int height, int *scale, int *width_out, int *height_out) {
  const int over = (largest < 0 ? 0 : largest) + 1;
  if (over > 10 || base_width <= 0 || base_height <= 0) return false;
  int w = base_width * over, h = base_height * over;
  window_room_fit(room, &w, &h);
  if (!steps_the_way(w, h, width, height, 1)) return false;
  *scale = over;
  *width_out = w;
  *height_out = h;
  return true;
}

void window_room_fit(const WindowRoom *room, int *width, int *height) {
  if (*width < 1 || *height < 1 || window_room_fits(room, *width, *height)) return;
  const int64_t w = *width, h = *height, room_w = window_room_width(room), room_h = window_room_height(room);
  // The side that meets the room first sets the scale: w / h against
  // room_w / room_h, cross-multiplied so that no rounding decides it.
  if (w * room_h >= h * room_w) {
    *width = (int)room_w;
    *height = (int)(h * room_w / w);
  } else {
    *height = (int)room_h;
    *width = (int)(w * room_h / h);
  }
  if (*width < 1) *width = 1;
  if (*height < 1) *height = 1;
}

void window_room_place(const WindowRoom *room, int width, int height, int centre_x, int centre_y, int *x, int *y) {
  const SDL_Rect &area = room->usable;
  *x = centre_x - width / 2;
  *y = centre_y - height / 2;
  // Both borders come off the far edge's limit: a window that fits may stop
  // short of it by a border's width, never past it. The near edge is taken
  // last, so that it is the one kept when the window is larger than the room.
  const int right_most = area.x + area.w - width - room->left - room->right;
  const int bottom_most = area.y + area.h - height - room->top - room->bottom;
  if (*x > right_most) *x = right_most;
  if (*x < area.x + room->left) *x = area.x + room->left;
  if (*y > bottom_most) *y = bottom_most;
  if (*y < area.y + room->top) *y = area.y + room->top;
}
