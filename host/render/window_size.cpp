/*
 * Turns the settings and a window scale into the window size the settings ask for.
 */
#include "host/render/window_size.h"

#include "host/config/config.h"
#include "host/host_state.h"

void host_window_size_from_settings(int scale, int *width, int *height) {
  // A configured size counts only when both sides are above 0; with either at 0 or below, the
  // game's base size times scale is used instead.
  if (g_config.window_width > 0 && g_config.window_height > 0) {
    *width = g_config.window_width;
    *height = g_config.window_height;
  } else {
    *width = host_base_window_width(g_host.game, g_host.snes_width) * scale;
    *height = host_base_window_height(g_host.game) * scale;
  }
}
