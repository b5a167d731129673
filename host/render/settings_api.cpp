#include "host/render/settings_api.h"

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/config/config.h"
#include "host/config/config_write.h"
#include "host/flight_recorder.h"
#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "host/overlay/osd.h"
#include "host/render/renderer.h"
#include "host/render/window_frame.h"
#include "host/render/window_fullscreen.h"
#include "host/render/window_hold.h"
#include "host/render/window_room.h"
#include "host/timeline/runahead.h"
#include "platform/exe_paths.h"
#include "platform/hangup.h"
#include "platform/platform.h"
#include "runtime/audio/audio_output.h"
#include "video/gl/opengl_renderer.h"

int halvex_desktop_frame_width(void) { return g_host.snes_width < 1 ? 256 : g_host.snes_width; }
int halvex_desktop_frame_height(void) { return g_host.snes_height < 1 ? 224 : g_host.snes_height; }
void halvex_desktop_request_clock_reset(void) { g_host.reset_clock = true; }
bool halvex_host_frame_is_live(void) { return !RtlSpeculativeFrame(); }

void halvex_request_exit(void) {
  if (RtlSpeculativeFrame()) return;
  SDL_Event quit = {};
  quit.type = SDL_QUIT;
  if (SDL_PushEvent(&quit) < 0)
    host_report_breadcrumb("host exit request could not be queued: %s", SDL_GetError());
}

void halvex_desktop_set_widescreen(int on) {
  g_config.widescreen = on != 0;
  // Not kept now: the change waits for the write at exit, and the main loop
  // tells the player on screen why it may not be kept then either.
  if (!WriteConfigFile(g_host.active_config_file)) g_host.config_dirty = true;
}

// Recorded only when it happened (host_window_set_fullscreen): on a desktop
// that makes no window fullscreen, or under a window manager that does not
// answer, the setting stays as it was.
static void record_fullscreen(bool on) {
  g_config.fullscreen = on;
  g_host.config_dirty = true;
  g_host.cursor = !on;
  SDL_ShowCursor(g_host.cursor ? SDL_ENABLE : SDL_DISABLE);
}

void halvex_set_fullscreen(int on) { host_window_set_fullscreen(on > 0, on, record_fullscreen); }

// The Fullscreen command's form: the cursor flips with the window rather
// than following it (it starts shown whatever the setting says).
static void record_fullscreen_flip(bool on) {
  g_host.cursor = !g_host.cursor;
  SDL_ShowCursor(g_host.cursor ? SDL_ENABLE : SDL_DISABLE);
  g_config.fullscreen = on ? 1 : 0;
  g_host.config_dirty = true;
}

// The window flips, and a fullscreen of mode 2 is kept when it comes back.
// A flip that does not happen changes nothing, the setting least of all.
void halvex_toggle_fullscreen(void) {
  host_window_set_fullscreen(!(g_host.win_flags & SDL_WINDOW_FULLSCREEN), g_config.fullscreen,
                             record_fullscreen_flip);
}

int halvex_get_fullscreen(void) { return g_config.fullscreen; }

void halvex_set_vsync(int mode) {
  g_config.vsync = (uint8_t)(mode < 0 ? 0 : mode > 2 ? 2 : mode);
  g_host.config_dirty = true;
  int interval = VSyncInterval();
  halvex_opengl_set_vsync(interval);
  if (g_renderer_funcs.Reconfigure) g_renderer_funcs.Reconfigure(interval);
}

int halvex_get_vsync(void) { return g_config.vsync; }

void halvex_set_frame_blend(int on) {
  g_config.frame_blend = on != 0;
  g_host.config_dirty = true;
}

int halvex_get_frame_blend(void) { return g_config.frame_blend; }

void halvex_set_run_ahead(int frames) {
  g_config.run_ahead = frames < 0 ? 0 : frames;
  g_host.config_dirty = true;
  snes_runahead_set_frames(g_config.run_ahead);
}

int halvex_get_run_ahead(void) { return g_config.run_ahead; }

void halvex_set_window_scale(int scale) {
  if (host_window_fullscreen()) return;
  g_host.current_window_scale = scale < 1 ? 1 : scale > 10 ? 10 : scale;
  ChangeWindowScale(0);
  g_config.window_scale = (uint8_t)g_host.current_window_scale;
  g_host.config_dirty = true;
}

int halvex_get_window_scale(void) { return g_config.window_scale; }

bool halvex_desktop_new_renderer(void) { return (g_host.ppu_render_flags & 1u) != 0; }

void halvex_desktop_set_new_renderer(int on) {
  g_config.new_renderer = on != 0;
  g_host.ppu_render_flags = (g_host.ppu_render_flags & ~1u) | (on ? 1u : 0u);
  g_new_ppu = on || g_host.ws_active;
}

void ChangeWindowScale(int delta) {
  if (!g_host.window || !host_window_sized_by_player()) return;
  int base_w = host_base_window_width(g_host.game, g_host.snes_width);
  int base_h = host_base_window_height(g_host.game);
  WindowRoom room;
  const bool known = window_room_of(SDL_GetWindowDisplayIndex(g_host.window), g_host.window, &room);
  int largest = known ? window_room_largest_scale(&room, base_w, base_h) : 10;
  int scale = g_host.current_window_scale;
  // The size of the top step, where it is no whole scale's (0: base x scale).
  int fitted_w = 0, fitted_h = 0;
  if (delta != 0) {
    // From the window as it is, not from the scale set before: the first
    // window fitted to a small screen, or one dragged, is no scale's size,
    // and a step from the scale would go too far or the wrong way.
    int width = 0, height = 0;
    SDL_GetWindowSize(g_host.window, &width, &height);
    scale = window_scale_step(width, height, base_w, base_h, delta, largest);
    // Past the largest whole scale that fits, "bigger" goes on to the
    // largest size of the shape that fits, as the first window opens on a
    // small screen: a window made smaller there comes back to it.
    if (scale == 0 && delta > 0 && known)
      window_room_fitted_step(&room, largest, base_w, base_h, width, height, &scale, &fitted_w, &fitted_h);
    if (scale == 0) {
      if (delta > 0) {
        snes_osd_push_key_result("The window is as large as the screen allows", 0);
        host_report_breadcrumb("window: %dx%d is as large as the screen allows; it stays", width, height);
      }
      return;
    }
  }
  if (!fitted_w && scale > largest) scale = largest;
  if (scale < 1) scale = 1;
  g_host.current_window_scale = scale;
  // The size chosen with the window-size keys or the wheel is the one the
  // next start opens with: a fixed WindowSize (the game's default file has
  // one) would win over the scale there, so the size goes back to Auto.
  if (g_config.window_scale != (uint8_t)scale || g_config.window_width || g_config.window_height) {
    g_config.window_scale = (uint8_t)scale;
    g_config.window_width = g_config.window_height = 0;
    g_host.config_dirty = true;
  }
  const int w = fitted_w ? fitted_w : base_w * scale, h = fitted_w ? fitted_h : base_h * scale;
  SDL_SetWindowSize(g_host.window, w, h);
  if (known) {
    int mx = 0, my = 0, x = 0, y = 0;
    SDL_GetGlobalMouseState(&mx, &my);
    window_room_place(&room, w, h, mx, my, &x, &y);
    window_frame_place(g_host.window, x, y);
  } else {
    SDL_SetWindowPosition(g_host.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
}

int halvex_host_spawn(const char *program, int count, const char *const *arguments) {
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program));
  for (int i = 0; i < count; i++) {
    if (!arguments || !arguments[i]) return -1;
    argv.push_back(const_cast<char *>(arguments[i]));
  }
  argv.push_back(nullptr);
  std::fflush(nullptr);
  // The argument list goes to the new process as it is: no command line is
  // built and no shell parses it, so quotes, blanks and backslashes in a
  // path stay part of the path.
  pid_t pid = fork();
  if (pid == 0) {
    platform_child_signals_default();
    execv(program, argv.data());
    _exit(127);
  }
  return pid < 0 ? -1 : (int)pid;
}

bool halvex_host_relaunch(int count, const char *const *arguments) {
  char exe[1024];
  if (!halvex_exe_path(exe, sizeof exe)) {
    std::fprintf(stderr, "[relaunch] cannot determine this executable's path\n");
    return false;
  }
  if (halvex_host_spawn(exe, count, arguments) < 0) {
    std::fprintf(stderr, "[relaunch] could not start %s\n", exe);
    return false;
  }
  return true;
}

bool MkDir(const char *path) { return platform_make_dir(path); }

double DisplayRefresh(void) {
  if (!g_host.window) return 60.0;
  int display = SDL_GetWindowDisplayIndex(g_host.window);
  SDL_DisplayMode mode;
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0) return 60.0;
  return (double)mode.refresh_rate;
}
