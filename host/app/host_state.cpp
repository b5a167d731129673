/*
 * Defines the desktop host's process-wide state with its start-up defaults, and derives the base
 * window size and the fullscreen flags from it. g_win_flags is the single record of fullscreen,
 * which host_apply_fullscreen keeps in step with the window.
 */
#include "host/app/host_state.h"

#include <SDL.h>

#include "host/app/game_descriptor.h"

const DesktopGameDescriptor *g_game;
char g_window_title[128];
char g_launcher_title[160];
double g_simulation_hz = 60.098811862;
int g_snes_width = 256, g_snes_height = 224;
uint32_t g_win_flags = SDL_WINDOW_RESIZABLE;
int g_current_window_scale = 2;
bool g_ws_active;
int g_ws_extra;
uint32_t g_ppu_render_flags;
const char *g_active_config_file;
bool g_config_dirty;
bool g_reset_clock;
SDL_Window *g_window;
char g_resolved_rom_path[1024];

bool g_paused, g_turbo, g_cursor = true;
bool g_savestate_menu_hotkey, g_rewind_hotkey, g_open_launcher_hotkey;
bool g_overlay_modal;
uint32_t g_overlay_release_mask;

uint32_t g_present_frame;
double g_present_alpha = 1.0;

RelaunchRequest g_relaunch;

int host_base_window_width(void) {
  int w = g_snes_width > 0 ? g_snes_width : 256;
  if (g_game && g_game->window_width) {
    int hooked = g_game->window_width(w);
    if (hooked > 0) return hooked;
  }
  // The default widens the picture by five quarters, rounded: a width of 256 gives (1280 + 2) / 4
  // = 320.
  return (w * 5 + 2) / 4;
}

int host_base_window_height(void) {
  if (g_game && g_game->window_height) {
    int hooked = g_game->window_height();
    if (hooked > 0) return hooked;
  }
  return 240;
}

uint32_t host_fullscreen_flag(int setting) {
  return setting == 2 ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void host_apply_fullscreen(bool on, int setting) {
  // SDL_WINDOW_FULLSCREEN_DESKTOP contains the SDL_WINDOW_FULLSCREEN bit, so this mask clears
  // either kind before one is set.
  g_win_flags &= ~(uint32_t)SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (on) g_win_flags |= host_fullscreen_flag(setting);
  // The masked value is 0, SDL_WINDOW_FULLSCREEN or SDL_WINDOW_FULLSCREEN_DESKTOP, which is what
  // SDL_SetWindowFullscreen takes.
  if (g_window) SDL_SetWindowFullscreen(g_window, g_win_flags & SDL_WINDOW_FULLSCREEN_DESKTOP);
}
