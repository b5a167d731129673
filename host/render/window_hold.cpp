#include "host/render/window_hold.h"

#include <SDL.h>

#include <cstring>

#include "host/flight_recorder.h"
#include "host/host_state.h"
#include "host/render/window_frame.h"
#include "host/render/window_room.h"

bool host_window_sized_by_player(void) {
  return !g_host.window_covers &&
         !(SDL_GetWindowFlags(g_host.window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED));
}

// How long start-up waits for the frame of a window manager that runs: it
// frames a new window at once, unless the machine is busy. A frame later
// than that is still counted when it comes, with play going on.
static const double kFrameWaitSeconds = 1;
// How long a frame is looked for with play going on; past that, none is
// coming.
static const Uint64 kFrameLookMs = 5000;

// The desktop's usable area as the window was last held to it or looked
// at during play (watch_work_area).
struct AreaWatch {
  bool known;
  SDL_Rect usable;
  Uint64 next_look;  // SDL ticks of the next look during play
};
static AreaWatch s_area_watch;

// The window fitted to the room and centred on `centre` (null: the room's
// centre), then kept inside the room; its frame counted when known, else the
// borders of a usual decorated window. Nothing is done for a fullscreen,
// minimised or maximised window, or where the display tells no room (SDL's
// dummy driver).
static void hold_in_room(int width, int height, bool framed, const SDL_Point *centre) {
  if (!g_host.window || !host_window_sized_by_player()) return;
  WindowRoom room;
  if (!window_room_of(SDL_GetWindowDisplayIndex(g_host.window), g_host.window, &room)) return;
  s_area_watch.known = true;
  s_area_watch.usable = room.usable;
  if (!framed) window_room_usual_borders(&room);
  window_room_fit(&room, &width, &height);
  int x = 0, y = 0;
  window_room_place(&room, width, height,
                    centre ? centre->x : room.usable.x + room.left + window_room_width(&room) / 2,
                    centre ? centre->y : room.usable.y + room.top + window_room_height(&room) / 2, &x, &y);
  int now_w = 0, now_h = 0, now_x = 0, now_y = 0;
  SDL_GetWindowSize(g_host.window, &now_w, &now_h);
  SDL_GetWindowPosition(g_host.window, &now_x, &now_y);
  // SDL waits a moment for a move or a resize to be seen: one that changes
  // nothing is not asked for.
  if (now_w != width || now_h != height) SDL_SetWindowSize(g_host.window, width, height);
  if (now_x != x || now_y != y) window_frame_place(g_host.window, x, y);
}

// Where the window goes once a window manager's frame is known.
enum SettleTo {
  kSettleInRoom,  // fitted to the room and centred in it, as the first window
  kSettleBack,    // back at its size and place before fullscreen
  kSettleInside,  // as it is, only kept inside the room (a frame that came during play)
};

// A window manager's frame looked for with play going on.
struct WindowSettle {
  bool armed;
  SettleTo to;
  int width, height;
  int x, y;          // the inside's place on the desktop, when back
  Uint64 until;      // SDL ticks past which no frame is looked for
};
static WindowSettle s_settle;

// Whether the window, as it last went fullscreen, fitted the room with the
// frame it had then (or the usual borders, where none was seen).
static bool s_fitted_before_fullscreen;

void host_window_note_before_fullscreen(void) {
  s_fitted_before_fullscreen = false;
  WindowRoom room;
  if (!g_host.window || !window_room_of(SDL_GetWindowDisplayIndex(g_host.window), g_host.window, &room)) return;
  int width = 0, height = 0;
  SDL_GetWindowSize(g_host.window, &width, &height);
  s_fitted_before_fullscreen = window_room_fits(&room, width, height);
}

static void settle_now(const WindowSettle &s, bool framed) {
  if (!g_host.window || !host_window_sized_by_player()) return;
  int now_x = 0, now_y = 0, now_w = 0, now_h = 0;
  SDL_GetWindowSize(g_host.window, &now_w, &now_h);
  SDL_GetWindowPosition(g_host.window, &now_x, &now_y);
  switch (s.to) {
    case kSettleInRoom: hold_in_room(s.width, s.height, framed, nullptr); return;
    case kSettleInside: {
      const SDL_Point centre = {now_x + now_w / 2, now_y + now_h / 2};
      hold_in_room(now_w, now_h, framed, &centre);
      return;
    }
    case kSettleBack: {
      // Looked at as the display holds it: SDL may think the window is at
      // the size asked while the window manager has it at another (twm,
      // taking the cover in as the game asked), or somewhere it no longer
      // is, and a window never sized again stayed past the screen's edge.
      SDL_Rect at;
      window_frame_geometry(g_host.window, &at);
      // Put back where it was by the window manager that framed it then:
      // left there. Asked again, one that puts the window's inside where
      // its frame was asked to go (evilwm) moved it a pixel each time.
      if (framed && g_host.windowed_framed && at.x == s.x && at.y == s.y && at.w == s.width && at.h == s.height)
        return;
      // Where it was, at its size, unless its frame would now reach past
      // the room: a window manager that came since (none ran when it went
      // fullscreen) frames it larger than the usual borders counted then.
      // A window that fitted the room then fits it now, at the largest
      // size of its shape that does (IceWM's title bar and taskbar, xfwm4's
      // title bar, are taller than the usual borders allowed for); one the
      // player had made larger than the room keeps its size.
      int x = s.x, y = s.y, width = s.width, height = s.height;
      WindowRoom room;
      if (framed && window_room_of(SDL_GetWindowDisplayIndex(g_host.window), g_host.window, &room)) {
        if (s_fitted_before_fullscreen) window_room_fit(&room, &width, &height);
        window_room_place(&room, width, height, s.x + s.width / 2, s.y + s.height / 2, &x, &y);
      }
      if (at.w != width || at.h != height) SDL_SetWindowSize(g_host.window, width, height);
      if (at.x != x || at.y != y) window_frame_place(g_host.window, x, y);
      return;
    }
  }
}

// A window with a border whose frame reads as none has not been framed
// again yet: a window manager holds a fullscreen window in no frame, and
// may say it is fullscreen no more before it says the new frame.
static bool frame_still_of_fullscreen(void) {
  WindowSides sides;
  return !(SDL_GetWindowFlags(g_host.window) & SDL_WINDOW_BORDERLESS) && window_frame_sides(g_host.window, &sides) &&
         !sides.top && !sides.left && !sides.bottom && !sides.right;
}

static void arm_settle(SettleTo to, int width, int height, int x, int y) {
  s_settle = {true, to, width, height, x, y, SDL_GetTicks64() + kFrameLookMs};
  // The first look at once: a window that needs no frame, or one whose
  // frame is already known, is settled before the next frame is drawn.
  host_window_settle();
}

void host_window_settle_back(int width, int height, int x, int y) {
  arm_settle(kSettleBack, width, height, x, y);
}

void host_window_settle_in_room(int width, int height) {
  hold_in_room(width, height, false, nullptr);
  arm_settle(kSettleInRoom, width, height, 0, 0);
}

// A frame that comes during play: a window manager started (none ran
// before), or one that replaced another, puts the window into a frame of its
// own where the window was, and the frame may reach past the screen's edge
// (openbox started under a window placed below the usual title bar's room:
// its frame to row 624 of 600). The frame the window is in is looked at
// whenever the window moved or SDL was told other borders, which is what a
// new frame brings; a new one holds the window inside the room, once the
// frame is known, as the first window is held. The looks cost nothing while
// the window stays as it is. The frame last seen outlasts a spell where the
// window is not the player's to size: openbox takes a window it adopts off
// the screen for a moment (unmapped, put into its frame, mapped again), and
// SDL, reading that before the rest, holds the window hidden and minimised
// meanwhile; a look that then started afresh took the new frame for the
// one before, and the frame reached past the screen for the rest of play.
struct FrameWatch {
  bool known;                    // a look was made since the window was last the player's to size
  bool frame_seen;               // `frame` was looked at (only a settling forgets it)
  unsigned long frame;           // the window it is in (window_frame_id)
  int x, y;                      // the window's place then
  int top, left, bottom, right;  // SDL's borders then
};
static FrameWatch s_frame_watch;

// Frames are X11's: elsewhere (Wayland, SDL's dummy driver) there is none
// to look at, and SDL's answer for the borders would be an error, set anew
// at each pass.
static bool frames_seen_on_display(void) {
  const char *driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "x11") == 0;
}

static void watch_frame(void) {
  FrameWatch &w = s_frame_watch;
  if (!g_host.window || !host_window_sized_by_player() || !frames_seen_on_display()) {
    w.known = false;
    return;
  }
  FrameWatch now = {true, true, w.frame, 0, 0, 0, 0, 0, 0};
  SDL_GetWindowPosition(g_host.window, &now.x, &now.y);
  SDL_GetWindowBordersSize(g_host.window, &now.top, &now.left, &now.bottom, &now.right);
  if (w.known && now.x == w.x && now.y == w.y && now.top == w.top && now.left == w.left && now.bottom == w.bottom &&
      now.right == w.right)
    return;
  now.frame = window_frame_id(g_host.window);
  const bool came = w.frame_seen && now.frame != 0 && now.frame != w.frame;
  w = now;
  if (!came) return;
  host_report_breadcrumb("window: a window manager framed the window during play; it is held inside the screen");
  arm_settle(kSettleInside, 0, 0, 0, 0);
}

// How often the desktop's usable area is looked at during play: one
// question to the display each time.
static const Uint64 kAreaLookMs = 500;

// Whether the window and its frame (the room's borders) lie inside `area`.
static bool lies_inside(const SDL_Rect &area, const WindowRoom &room) {
  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowPosition(g_host.window, &x, &y);
  SDL_GetWindowSize(g_host.window, &width, &height);
  return x - room.left >= area.x && y - room.top >= area.y && x + width + room.right <= area.x + area.w &&
         y + height + room.bottom <= area.y + area.h;
}

// A panel that takes room from the screen during play: IceWM puts its
// taskbar up (and the work area on the root without it) a while after it
// framed the window it found, by when the window was held inside the whole
// screen, its last rows under the taskbar. A window that lay inside the
// usable area before and no longer does is held inside the new one, as a
// frame that comes is; one the player put elsewhere stays there.
static void watch_work_area(void) {
  const Uint64 now = SDL_GetTicks64();
  if (now < s_area_watch.next_look) return;
  s_area_watch.next_look = now + kAreaLookMs;
  if (!g_host.window || !host_window_sized_by_player() || !frames_seen_on_display()) return;
  const int display = SDL_GetWindowDisplayIndex(g_host.window);
  SDL_Rect usable;
  if (display < 0 || window_frame_usable_bounds(display, g_host.window, &usable) != 0) return;
  const AreaWatch before = s_area_watch;
  s_area_watch.known = true;
  s_area_watch.usable = usable;
  if (!before.known || SDL_RectEquals(&before.usable, &usable)) return;
  WindowRoom room;
  if (!window_room_of(display, g_host.window, &room) || !lies_inside(before.usable, room) ||
      lies_inside(room.usable, room))
    return;
  host_report_breadcrumb("window: the desktop's usable area became %dx%d at %d,%d during play; the window is held "
                         "inside it",
                         usable.w, usable.h, usable.x, usable.y);
  arm_settle(kSettleInside, 0, 0, 0, 0);
}

// Off the screen for now, the settling waits until the window is back,
// its frame looked for from then. A window manager takes a window it adopts
// off the screen for a moment (unmapped, put into its frame, mapped again),
// and SDL, reading the first before the rest, holds the window hidden and
// minimised meanwhile: a settling dropped then left twm's frame around the
// cover it took in, past the screen's edge.
static bool settle_waits_off_the_screen(void) {
  if (!(SDL_GetWindowFlags(g_host.window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))) return false;
  s_settle.until = SDL_GetTicks64() + kFrameLookMs;
  return true;
}

void host_window_settle(void) {
  if (!s_settle.armed) {
    watch_frame();
    if (!s_settle.armed) watch_work_area();
    return;
  }
  if (!g_host.window || g_host.window_covers || (SDL_GetWindowFlags(g_host.window) & SDL_WINDOW_FULLSCREEN)) {
    s_settle.armed = false;
    return;
  }
  if (settle_waits_off_the_screen()) return;
  const WindowFrameNews news = window_frame_wait(g_host.window, 0);
  // The look reads the display's events, and may read among them that the
  // window went off the screen: the window withdrawn to be framed anew
  // (the cover a window manager took over, given back) was mapped again and
  // looked at at once; SDL read its withdrawal only then, the look found a
  // frame (the one it had before), and the settling, dropped for a window
  // not the player's to size, left it in the new frame past the screen's
  // edge.
  if (settle_waits_off_the_screen()) return;
  const bool late = SDL_GetTicks64() >= s_settle.until;
  if (news == kWindowFrameLate || (news == kWindowFrameKnown && frame_still_of_fullscreen())) {
    if (!late) return;
    s_settle.armed = false;
    host_report_breadcrumb("window: the window manager told no frame in %.0f s; %s", kFrameLookMs / 1000.0,
                           s_settle.to == kSettleBack ? "the window is put back at its size and place"
                                                      : "the usual borders are counted");
    // Back at its size and place all the same: a window left as it was
    // stayed the cover's size, past the screen in a frame that came later,
    // or the screen's size without a border.
    if (s_settle.to == kSettleBack) settle_now(s_settle, false);
    return;
  }
  s_settle.armed = false;
  // Looked at afresh from the window as the settling leaves it: a frame
  // that came while it settled is not news.
  s_frame_watch = {};
  settle_now(s_settle, news == kWindowFrameKnown);
}

bool host_window_hold(int width, int height) {
  if (!g_host.window || !host_window_sized_by_player()) return false;
  const WindowFrameNews news = window_frame_wait(g_host.window, kFrameWaitSeconds);
  hold_in_room(width, height, news == kWindowFrameKnown, nullptr);
  if (news == kWindowFrameLate) {
    host_report_breadcrumb("window: the window manager had not framed the window in %.0f s; its frame is "
                           "counted when it comes",
                           kFrameWaitSeconds);
    arm_settle(kSettleInRoom, width, height, 0, 0);
  }
  return news == kWindowFrameKnown;
}
