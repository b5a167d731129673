/*
 * Defines the host's single state record and derives the window's base size and fullscreen flags
 * from it and the game descriptor.
 */
#include "host/host_state.h"

#include <SDL.h>

#include "host/game_descriptor.h"

HostState g_host;

// Ties the header's literal default flags to SDL's resizable flag.
static_assert(SDL_WINDOW_RESIZABLE == 0x20, "the record's default window flags");

void host_state_reset(void) { g_host = HostState{}; }

int host_base_window_width(const DesktopGameDescriptor *game, int frame_width) {
  int w = frame_width > 0 ? frame_width : 256;
  if (game && game->window_width) {
    int hooked = game->window_width(w);
    if (hooked > 0) return hooked;
  }
  // Example: width 256 gives (1280 + 2) / 4 = 320.
  return (w * 5 + 2) / 4;
}

int host_base_window_height(const DesktopGameDescriptor *game) {
  if (game && game->window_height) {
    int hooked = game->window_height();
    if (hooked > 0) return hooked;
  }
  return 240;
}

uint32_t host_fullscreen_flag(int setting) {
  return setting == 2 ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void host_apply_fullscreen(bool on, int setting) {
  // The desktop mask includes the plain fullscreen bit, so either kind is cleared before the
  // chosen one is set.
  g_host.win_flags &= ~(uint32_t)SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (on) g_host.win_flags |= host_fullscreen_flag(setting);
  // Only the fullscreen bits are passed; 0 returns the window to windowed mode.
  if (g_host.window) SDL_SetWindowFullscreen(g_host.window, g_host.win_flags & SDL_WINDOW_FULLSCREEN_DESKTOP);
}
