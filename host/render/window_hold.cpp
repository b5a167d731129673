#include "host/render/window_hold.h"

#include <SDL.h>

#include "host/flight_recorder.h"
#include "host/host_state.h"
#include "host/render/window_frame.h"
#include "host/render/window_room.h"

bool host_window_sized_by_player(void) {
  return !(SDL_GetWindowFlags(g_host.window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED));
}

// How long start-up waits for the frame of a window manager that runs: it
// frames a new window at once, unless the machine is busy. A frame later
// than that is still counted when it comes, with play going on.
static const double kFrameWaitSeconds = 1;
// How long a frame is looked for with play going on; past that, none is
// coming.
static const Uint64 kFrameLookMs = 5000;

// The window fitted to the room and centred in it, its frame counted when
// known, else the borders of a usual decorated window. Nothing is done for
// a fullscreen, minimised or maximised window, or where the display tells no
// room (SDL's dummy driver).
static void hold_in_room(int width, int height, bool framed) {
  if (!g_host.window || !host_window_sized_by_player()) return;
  WindowRoom room;
  if (!window_room_of(SDL_GetWindowDisplayIndex(g_host.window), framed ? g_host.window : nullptr, &room)) return;
  window_room_fit(&room, &width, &height);
  int x = 0, y = 0;
  window_room_place(&room, width, height, room.usable.x + room.left + window_room_width(&room) / 2,
                    room.usable.y + room.top + window_room_height(&room) / 2, &x, &y);
  int now_w = 0, now_h = 0, now_x = 0, now_y = 0;
  SDL_GetWindowSize(g_host.window, &now_w, &now_h);
  SDL_GetWindowPosition(g_host.window, &now_x, &now_y);
  // SDL waits a moment for a move or a resize to be seen: one that changes
  // nothing is not asked for.
  if (now_w != width || now_h != height) SDL_SetWindowSize(g_host.window, width, height);
  if (now_x != x || now_y != y) window_frame_place(g_host.window, x, y);
}

// A window manager's frame looked for with play going on: when it is known,
// the window is held to the room again (`in_room`) or put back where it was.
struct WindowSettle {
  bool armed;
  bool in_room;      // fitted to the room, else back at x, y
  int width, height;
  int x, y;          // the inside's place on the desktop, when back
  Uint64 until;      // SDL ticks past which no frame is looked for
};
static WindowSettle s_settle;

static void settle_now(const WindowSettle &s, bool framed) {
  if (s.in_room) {
    hold_in_room(s.width, s.height, framed);
    return;
  }
  if (!host_window_sized_by_player()) return;
  int now_x = 0, now_y = 0, now_w = 0, now_h = 0;
  SDL_GetWindowSize(g_host.window, &now_w, &now_h);
  SDL_GetWindowPosition(g_host.window, &now_x, &now_y);
  if (now_w != s.width || now_h != s.height) SDL_SetWindowSize(g_host.window, s.width, s.height);
  if (now_x != s.x || now_y != s.y) window_frame_place(g_host.window, s.x, s.y);
}

// A window with a border whose frame reads as none has not been framed
// again yet: a window manager holds a fullscreen window in no frame, and
// may say it is fullscreen no more before it says the new frame.
static bool frame_still_of_fullscreen(void) {
  WindowSides sides;
  return !(SDL_GetWindowFlags(g_host.window) & SDL_WINDOW_BORDERLESS) && window_frame_sides(g_host.window, &sides) &&
         !sides.top && !sides.left && !sides.bottom && !sides.right;
}

static void arm_settle(bool in_room, int width, int height, int x, int y) {
  s_settle = {true, in_room, width, height, x, y, SDL_GetTicks64() + kFrameLookMs};
  // The first look at once: a window that needs no frame, or one whose
  // frame is already known, is settled before the next frame is drawn.
  host_window_settle();
}

void host_window_settle_back(int width, int height, int x, int y) {
  arm_settle(false, width, height, x, y);
}

void host_window_settle_in_room(int width, int height) {
  hold_in_room(width, height, false);
  arm_settle(true, width, height, 0, 0);
}

void host_window_settle(void) {
  if (!s_settle.armed) return;
  if (!g_host.window || (SDL_GetWindowFlags(g_host.window) & SDL_WINDOW_FULLSCREEN)) {
    s_settle.armed = false;
    return;
  }
  const WindowFrameNews news = window_frame_wait(g_host.window, 0);
  const bool late = SDL_GetTicks64() >= s_settle.until;
  if (news == kWindowFrameLate || (news == kWindowFrameKnown && frame_still_of_fullscreen())) {
    if (!late) return;
    s_settle.armed = false;
    host_report_breadcrumb("window: the window manager told no frame in %.0f s; %s", kFrameLookMs / 1000.0,
                           s_settle.in_room ? "the usual borders are counted" : "the window stays as it is");
    return;
  }
  s_settle.armed = false;
  settle_now(s_settle, news == kWindowFrameKnown);
}

bool host_window_hold(int width, int height) {
  if (!g_host.window || !host_window_sized_by_player()) return false;
  const WindowFrameNews news = window_frame_wait(g_host.window, kFrameWaitSeconds);
  hold_in_room(width, height, news == kWindowFrameKnown);
  if (news == kWindowFrameLate) {
    host_report_breadcrumb("window: the window manager had not framed the window in %.0f s; its frame is "
                           "counted when it comes",
                           kFrameWaitSeconds);
    arm_settle(true, width, height, 0, 0);
  }
  return news == kWindowFrameKnown;
}
