#include "host/render/window_fullscreen.h"

#include <SDL.h>

#include "host/flight_recorder.h"
#include "host/host_state.h"
#include "host/overlay/osd.h"
#include "host/render/settings_api.h"
#include "host/render/window_frame.h"
#include "host/render/window_hold.h"

bool host_window_fullscreen(void) {
  return g_host.window && ((SDL_GetWindowFlags(g_host.window) & SDL_WINDOW_FULLSCREEN) || g_host.window_covers);
}

void host_window_tell_no_fullscreen(void) {
  static const char kSaid[] = "Not fullscreen: the window manager does not make windows fullscreen";
  host_report_breadcrumb_whole("on screen", kSaid);
  snes_osd_push_notice_about("fullscreen", kSaid, 5000);
}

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

bool host_window_set_fullscreen(bool on, int setting) {
  if (!g_host.window) {
    host_apply_fullscreen(on, setting);
    return true;
  }
  const bool was = host_window_fullscreen();
  if (on && !was) {
    const WindowFullscreenBy by = window_frame_fullscreen_by(g_host.window);
    if (by == kFullscreenByNone) {
      host_window_tell_no_fullscreen();
      return false;
    }
    SDL_GetWindowSize(g_host.window, &g_host.windowed_width, &g_host.windowed_height);
    SDL_GetWindowPosition(g_host.window, &g_host.windowed_x, &g_host.windowed_y);
    if (by == kFullscreenByProgram) return cover_screen(setting);
  }
  if (on && g_host.window_covers) {
    g_host.win_flags = (g_host.win_flags & ~(uint32_t)SDL_WINDOW_FULLSCREEN_DESKTOP) | host_fullscreen_flag(setting);
    return true;
  }
  if (!on && g_host.window_covers) {
    uncover_screen();
  } else {
    host_apply_fullscreen(on, setting);
  }
  if (on || !was) return true;
  // Back, the window is where it was, at the size it had; a fullscreen
  // start's window, which was never anywhere, comes back at the size the
  // settings ask for (which the screen may not hold: WindowSize=1024x768 on
  // a 1024 x 600 screen), held to the room as the first window is. Play
  // goes on meanwhile: the window manager's frame is counted when it comes
  // (host_window_settle).
  if (g_host.windowed_width > 0 && g_host.windowed_height > 0) {
    host_window_settle_back(g_host.windowed_width, g_host.windowed_height, g_host.windowed_x, g_host.windowed_y);
    return true;
  }
  int width = 0, height = 0;
  host_window_size_from_settings(g_host.current_window_scale, &width, &height);
  host_window_settle_in_room(width, height);
  return true;
}
