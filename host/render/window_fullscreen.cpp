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
  void (*took)(bool on);
  Uint64 until;  // SDL ticks past which the request is withdrawn
};
static FullscreenAsked s_asked;

// No window manager runs: nothing frames the window or stands between it
// and the screen, so the window itself takes the whole display, without
// its border (which a window manager started meanwhile would draw), above
// the other windows. No display mode is changed: Fullscreen 2 covers the
// screen at the mode it has. The flags say fullscreen, as SDL's would, for
// the keys that toggle it.
static bool cover_screen(int setting) {
  SDL_Rect screen;
  if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(g_host.window), &screen) != 0) return false;
  g_host.window_covers = true;
  g_host.win_flags = (g_host.win_flags & ~(uint32_t)SDL_WINDOW_FULLSCREEN_DESKTOP) | host_fullscreen_flag(setting);
  SDL_SetWindowBordered(g_host.window, SDL_FALSE);
  SDL_SetWindowSize(g_host.window, screen.w, screen.h);
  SDL_SetWindowPosition(g_host.window, screen.x, screen.y);
  SDL_RaiseWindow(g_host.window);
  host_report_breadcrumb("window: no window manager runs to make the window fullscreen; it covers the screen "
                         "itself (%dx%d at %d,%d)",
                         screen.w, screen.h, screen.x, screen.y);
  return true;
}

// The border as the player left it (Shift+double-click takes it off).
static void uncover_screen(void) {
  g_host.window_covers = false;
  g_host.win_flags &= ~(uint32_t)SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowBordered(g_host.window, (g_host.win_flags & SDL_WINDOW_BORDERLESS) ? SDL_FALSE : SDL_TRUE);
}

// Back from fullscreen, the window is where it was, at the size it had; a
// fullscreen start's window, which was never anywhere, comes back at the
// size the settings ask for (which the screen may not hold:
// WindowSize=1024x768 on a 1024 x 600 screen), held to the room as the
// first window is. Play goes on meanwhile: the window manager's frame is
// counted when it comes (host_window_settle).
static void put_back(void) {
  if (g_host.windowed_width > 0 && g_host.windowed_height > 0) {
    host_window_settle_back(g_host.windowed_width, g_host.windowed_height, g_host.windowed_x, g_host.windowed_y);
    return;
  }
  int width = 0, height = 0;
  host_window_size_from_settings(g_host.current_window_scale, &width, &height);
  host_window_settle_in_room(width, height);
}

// A window manager that did not answer before, asked again, may: what the
// screen said of the last request is no longer so.
static void made_by_manager(void (*took)(bool on)) {
  host_report_breadcrumb("window: the window manager made the window fullscreen");
  snes_osd_drop_message(kUnanswered);
  took(true);
}

// SDL has asked the window manager; what it says decides. Said at once
// (it answered within SDL's own short wait), or a display that tells
// nothing, it is taken; else it is looked for once a pass.
static void ask_manager(int setting, void (*took)(bool on)) {
  switch (window_frame_fullscreen_word(g_host.window)) {
    case kFullscreenSaid: made_by_manager(took); return;
    case kFullscreenNoWord: took(true); return;
    case kFullscreenUnsaid: s_asked = {true, setting, took, SDL_GetTicks64() + kFullscreenAnswerMs}; return;
  }
}

void host_window_set_fullscreen(bool on, int setting, void (*took)(bool on)) {
  if (!g_host.window) {
    host_apply_fullscreen(on, setting);
    took(on);
    return;
  }
  // A request not answered yet is replaced by this one.
  const bool unanswered = s_asked.pending;
  s_asked.pending = false;
  const bool was = host_window_fullscreen();
  if (on && !was) {
    const WindowFullscreenBy by = window_frame_fullscreen_by(g_host.window);
    if (by == kFullscreenByNone) {
      host_window_tell_no_fullscreen();
      return;
    }
    SDL_GetWindowSize(g_host.window, &g_host.windowed_width, &g_host.windowed_height);
    SDL_GetWindowPosition(g_host.window, &g_host.windowed_x, &g_host.windowed_y);
    if (by == kFullscreenByProgram) {
      if (cover_screen(setting)) took(true);
      return;
    }
  }
  if (on && g_host.window_covers) {
    g_host.win_flags = (g_host.win_flags & ~(uint32_t)SDL_WINDOW_FULLSCREEN_DESKTOP) | host_fullscreen_flag(setting);
    took(true);
    return;
  }
  if (!on && g_host.window_covers) {
    uncover_screen();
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
  if (was) put_back();
  // Back before the window manager answered: it never was fullscreen, and
  // nothing is recorded.
  if (!unanswered) took(false);
}

void host_window_fullscreen_settle(void) {
  if (!s_asked.pending) return;
  if (!g_host.window) {
    s_asked.pending = false;
    return;
  }
  if (window_frame_fullscreen_word(g_host.window) != kFullscreenUnsaid) {
    s_asked.pending = false;
    made_by_manager(s_asked.took);
    return;
  }
  if (SDL_GetTicks64() < s_asked.until) return;
  // Withdrawn, so that a window manager that answers later, in order, leaves
  // the window as it is; SDL holds it for a window again.
  s_asked.pending = false;
  host_apply_fullscreen(false, s_asked.setting);
  put_back();
  host_report_breadcrumb("window: the window manager had not made the window fullscreen in %.0f s; it stays a "
                         "window and the setting stays as it was",
                         kFullscreenAnswerMs / 1000.0);
  tell_not_fullscreen(kUnanswered);
}
