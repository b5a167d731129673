#include "host/render/window_fullscreen.h"

#include <SDL.h>

#include "host/flight_recorder.h"
#include "host/host_state.h"
#include "host/overlay/osd.h"
#include "host/render/window_frame.h"
#include "host/render/window_hold.h"
#include "host/render/window_size.h"

bool host_window_fullscreen(void) {
  return g_host.window && ((SDL_GetWindowFlags(g_host.window) & SDL_WINDOW_FULLSCREEN) || g_host.window_covers);
}

// Why the window is no fullscreen, on screen and in the log, under the one
// subject, so that a second press while it is shown says it once.
static void tell_not_fullscreen(const char *said) {
  host_report_breadcrumb_whole("on screen", said);
  snes_osd_push_notice_about("fullscreen", said, 5000);
}

void host_window_tell_no_fullscreen(void) {
  tell_not_fullscreen("Not fullscreen: the window manager does not make windows fullscreen");
}

static const char kUnanswered[] = "Not fullscreen: the window manager did not answer";

// How long a window manager is given to make the window fullscreen. One that
// runs does it within its next pass over the display's events (Openbox,
// xfwm4, Fluxbox and IceWM within 50 ms); one that is stopped, or deaf to
// the request, never does. Until then SDL holds the window for fullscreen,
// and draws the picture for the screen's size into the window as it is, so
// the wait is short, yet long enough for a window manager slowed by a busy
// machine. One that answers later finds the request withdrawn.
static const Uint64 kFullscreenAnswerMs = 2000;

// A fullscreen asked of a window manager, looked for with play going on.
struct FullscreenAsked {
  bool pending;
  int setting;
  // Records that it happened, once it did; null where it was recorded
  // before it was asked (the cover the program made, handed over to a
  // window manager that came), so that nothing is recorded again.
  void (*took)(bool on);
  Uint64 until;  // SDL ticks past which the request is withdrawn
};
static FullscreenAsked s_asked;

// How often a window that covers the screen looks whether a window manager
// came: a few times a second, one question to the display each. Nothing
// SDL reads tells it: one that honours the wish for no frame takes the
// window in where it is, at its size.
static const Uint64 kCoverLookMs = 250;
// How long a window manager seen running is given to take the window into
// its frame; the window is asked of it only then, since one reads a
// window's wishes as it takes it in, and a request before that goes unseen.
// One that frames no window is taken as it is once the time is up.
static const Uint64 kCoverFrameMs = 2000;

// The program's own cover, while it stands.
struct CoverWatch {
  int setting;           // the Fullscreen setting it stands for (1 or 2)
  Uint64 next_look;      // SDL ticks of the next look for a window manager
  Uint64 manager_since;  // SDL ticks one was first seen running; 0 while none runs
};
static CoverWatch s_cover;

// How long a window manager is given to let the window go before it is
// taken in again (window_frame_withdraw): one that runs does it within its
// next pass over the display's events; the window is mapped again past
// that all the same, so that it never stays off the screen on a window
// manager's account.
static const Uint64 kLetGoMs = 2000;

// The window taken in again by the window manager that took the cover over.
// It took the cover in while the cover wished for no frame, and one that
// reads that wish only as it takes a window in (evilwm) keeps the window
// without a frame ever after: back from fullscreen it stayed the screen's
// size, borderless, its frame told as none. Withdrawn and taken in anew,
// the window gets the frame any window gets.
struct TakeIn {
  bool cover_taken;  // a window manager took the cover in (handed over); not taken in again since
  bool pending;      // withdrawn, waiting for the window manager to let it go
  Uint64 until;      // SDL ticks past which the window is mapped again all the same
};
static TakeIn s_take_in;

bool host_window_cover_bounds(int display, SDL_Rect *screen) { return SDL_GetDisplayBounds(display, screen) == 0; }

// No window manager runs: nothing frames the window or stands between it
// and the screen, so the window itself takes the whole display, without
// its border (which a window manager started meanwhile would draw), above
// the other windows. No display mode is changed: Fullscreen 2 covers the
// screen at the mode it has. The flags say fullscreen, as SDL's would, for
// the keys that toggle it.
bool host_window_cover(int setting) {
  SDL_Rect screen;
  if (!g_host.window || !host_window_cover_bounds(SDL_GetWindowDisplayIndex(g_host.window), &screen)) return false;
  g_host.window_covers = true;
  s_cover = {setting, 0, 0};
  s_take_in.cover_taken = false;
  g_host.win_flags = (g_host.win_flags & ~(uint32_t)SDL_WINDOW_FULLSCREEN_DESKTOP) | host_fullscreen_flag(setting);
  window_frame_set_bordered(g_host.window, false);
  window_frame_say_borderless(g_host.window);
  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowSize(g_host.window, &width, &height);
  SDL_GetWindowPosition(g_host.window, &x, &y);
  // SDL waits a moment for a move or a resize to be seen: a fullscreen
  // start's window, made at the cover's bounds, asks for neither.
  if (width != screen.w || height != screen.h) SDL_SetWindowSize(g_host.window, screen.w, screen.h);
  if (x != screen.x || y != screen.y) SDL_SetWindowPosition(g_host.window, screen.x, screen.y);
  SDL_RaiseWindow(g_host.window);
  host_report_breadcrumb("window: no window manager runs to make the window fullscreen; it covers the screen "
                         "itself (%dx%d at %d,%d)",
                         screen.w, screen.h, screen.x, screen.y);
  return true;
}

// Back from fullscreen, the window is as it was. Its border as the player
// left it (Shift+double-click takes it off; the cover took it off for its
// own sake). Maximised where it was maximised: a window manager drops that
// while it holds the window fullscreen, and SDL asks it to drop it on the
// way back. Else where it was, at the size it had; a fullscreen start's
// window, which was never anywhere, at the size the settings ask for
// (which the screen may not hold: WindowSize=1024x768 on a 1024 x 600
// screen), held to the room as the first window is. Play goes on
// meanwhile: the window manager's frame is counted when it comes
// (host_window_settle), and held inside the screen.
// A window that a window manager took in as the cover, back with its
// border, is taken in again (TakeIn) where the window manager answered the
// way to fullscreen: one that did not answer is not asked to let the window
// go, which would leave it off the screen while that one does not answer.
static void put_back(bool may_take_in_again) {
  const bool bordered = !(g_host.win_flags & SDL_WINDOW_BORDERLESS);
  window_frame_set_bordered(g_host.window, bordered);
  const bool take_in = may_take_in_again && s_take_in.cover_taken && bordered && !g_host.windowed_maximized &&
                       g_host.windowed_width > 0 && g_host.windowed_height > 0;
  s_take_in.cover_taken = false;
  if (take_in) {
    window_frame_withdraw(g_host.window);
    s_take_in.pending = true;
    s_take_in.until = SDL_GetTicks64() + kLetGoMs;
    host_report_breadcrumb("window: the window manager took the window in as the cover, without a frame; it is "
                           "given the window again to frame");
    return;
  }
  if (g_host.windowed_maximized) {
    SDL_MaximizeWindow(g_host.window);
    return;
  }
  if (g_host.windowed_width > 0 && g_host.windowed_height > 0) {
    host_window_settle_back(g_host.windowed_width, g_host.windowed_height, g_host.windowed_x, g_host.windowed_y);
    return;
  }
  int width = 0, height = 0;
  host_window_size_from_settings(g_host.current_window_scale, &width, &height);
  host_window_settle_in_room(width, height);
}

// The window withdrawn to be taken in again goes back on the screen, at
// its size and place before fullscreen, for the window manager to frame,
// and is held inside the screen once the frame is known.
static void map_again(void) {
  s_take_in.pending = false;
  window_frame_map_at(g_host.window, g_host.windowed_x, g_host.windowed_y, g_host.windowed_width,
                      g_host.windowed_height);
  host_window_settle_back(g_host.windowed_width, g_host.windowed_height, g_host.windowed_x, g_host.windowed_y);
}

// A window manager that did not answer before, asked again, may: what the
// screen said of the last request is no longer so.
static void made_by_manager(const FullscreenAsked &asked) {
  host_report_breadcrumb("window: the window manager made the window fullscreen");
  snes_osd_drop_message(kUnanswered);
  if (asked.took) asked.took(true);
}

// SDL has asked the window manager; what it says decides. Said at once
// (it answered within SDL's own short wait), or a display that tells
// nothing, it is taken; else it is looked for once a pass.
static void ask_manager(int setting, void (*took)(bool on)) {
  const FullscreenAsked asked = {true, setting, took, SDL_GetTicks64() + kFullscreenAnswerMs};
  switch (window_frame_fullscreen_word(g_host.window)) {
    case kFullscreenSaid: made_by_manager(asked); return;
    case kFullscreenNoWord:
      if (took) took(true);
      return;
    case kFullscreenUnsaid: s_asked = asked; return;
  }
}

// A window manager came while the program covered the screen, and took the
// window in: the window is its to place from now on. One that makes
// windows fullscreen is asked to (the window covers the screen meanwhile as
// it did, and fullscreen was recorded with the cover); one that makes none
// gives the window back as it was, held inside the screen with its frame,
// and the setting stays for a desktop that has fullscreen.
// The pointer was hidden with the cover, whose fullscreen was recorded; a
// cover that ends up a window without the player's toggle shows it again,
// or it stays hidden over a window for the rest of the session.
static void show_pointer(void) {
  g_host.cursor = true;
  SDL_ShowCursor(SDL_ENABLE);
}

static void hand_over(WindowFullscreenBy by) {
  g_host.window_covers = false;
  if (by == kFullscreenByManager) {
    s_take_in.cover_taken = true;
    host_report_breadcrumb("window: a window manager came while the window covered the screen; it is asked to "
                           "make the window fullscreen");
    host_apply_fullscreen(true, s_cover.setting);
    ask_manager(s_cover.setting, nullptr);
    return;
  }
  host_report_breadcrumb("window: a window manager that makes no window fullscreen came while the window covered "
                         "the screen; the window is a window again, held inside the screen, the pointer shown");
  g_host.win_flags &= ~(uint32_t)SDL_WINDOW_FULLSCREEN_DESKTOP;
  put_back(false);
  show_pointer();
  host_window_tell_no_fullscreen();
}

static void look_for_window_manager(void) {
  const Uint64 now = SDL_GetTicks64();
  if (now < s_cover.next_look) return;
  s_cover.next_look = now + kCoverLookMs;
  const WindowFullscreenBy by = window_frame_fullscreen_by(g_host.window);
  if (by == kFullscreenByProgram) {
    s_cover.manager_since = 0;
    return;
  }
  if (!s_cover.manager_since) s_cover.manager_since = now;
  if (window_frame_id(g_host.window) == 0 && now - s_cover.manager_since < kCoverFrameMs) return;
  hand_over(by);
}

void host_window_set_fullscreen(bool on, int setting, void (*took)(bool on)) {
  if (!g_host.window) {
    host_apply_fullscreen(on, setting);
    took(on);
    return;
  }
  // A window waiting to be taken in again goes back on the screen first.
  if (s_take_in.pending) map_again();
  // A request not answered yet is replaced by this one. Its fullscreen was
  // never recorded, unless the cover's was (handed over).
  const bool unanswered = s_asked.pending && s_asked.took;
  const bool answered = !s_asked.pending;
  s_asked.pending = false;
  const bool was = host_window_fullscreen();
  if (on && !was) {
    const WindowFullscreenBy by = window_frame_fullscreen_by(g_host.window);
    if (by == kFullscreenByNone) {
      host_window_tell_no_fullscreen();
      return;
    }
    // As the display holds it: SDL's idea lags behind a window manager's
    // moves, and a window put back where SDL thought it was moved.
    SDL_Rect was_at;
    window_frame_geometry(g_host.window, &was_at);
    g_host.windowed_width = was_at.w;
    g_host.windowed_height = was_at.h;
    g_host.windowed_x = was_at.x;
    g_host.windowed_y = was_at.y;
    g_host.windowed_maximized = (SDL_GetWindowFlags(g_host.window) & SDL_WINDOW_MAXIMIZED) != 0;
    WindowSides frame;
    g_host.windowed_framed = window_frame_sides(g_host.window, &frame);
    host_window_note_before_fullscreen();
    if (by == kFullscreenByProgram) {
      if (host_window_cover(setting)) took(true);
      return;
    }
  }
  if (on && g_host.window_covers) {
    g_host.win_flags = (g_host.win_flags & ~(uint32_t)SDL_WINDOW_FULLSCREEN_DESKTOP) | host_fullscreen_flag(setting);
    s_cover.setting = setting;
    took(true);
    return;
  }
  if (!on && g_host.window_covers) {
    g_host.window_covers = false;
    g_host.win_flags &= ~(uint32_t)SDL_WINDOW_FULLSCREEN_DESKTOP;
  } else {
    host_apply_fullscreen(on, setting);
  }
  if (on) {
    // Fullscreen already changes only its kind.
    if (was && !unanswered) {
      took(true);
    } else {
      ask_manager(setting, took);
    }
    return;
  }
  if (was) put_back(answered);
  // Back before the window manager answered: it never was fullscreen, and
  // nothing is recorded.
  if (!unanswered) took(false);
}

void host_window_fullscreen_settle(void) {
  if (s_take_in.pending) {
    if (!g_host.window) {
      s_take_in.pending = false;
    } else if (window_frame_let_go(g_host.window) || SDL_GetTicks64() >= s_take_in.until) {
      map_again();
    }
    return;
  }
  if (g_host.window && g_host.window_covers) {
    look_for_window_manager();
    return;
  }
  if (!s_asked.pending) return;
  if (!g_host.window) {
    s_asked.pending = false;
    return;
  }
  if (window_frame_fullscreen_word(g_host.window) != kFullscreenUnsaid) {
    s_asked.pending = false;
    made_by_manager(s_asked);
    return;
  }
  if (SDL_GetTicks64() < s_asked.until) return;
  // Withdrawn, so that a window manager that answers later, in order, leaves
  // the window as it is; SDL holds it for a window again.
  s_asked.pending = false;
  host_apply_fullscreen(false, s_asked.setting);
  put_back(false);
  if (!s_asked.took) show_pointer();
  host_report_breadcrumb("window: the window manager had not made the window fullscreen in %.0f s; it stays a "
                         "window and the setting stays as it was",
                         kFullscreenAnswerMs / 1000.0);
  tell_not_fullscreen(kUnanswered);
}
