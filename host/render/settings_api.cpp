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

static bool window_is_fullscreen(void) {
  return g_host.window && (SDL_GetWindowFlags(g_host.window) & SDL_WINDOW_FULLSCREEN);
}

// The window goes fullscreen or comes back. Back, it is where it was, at
// the size it had, border on or off; a fullscreen start's window, which was
// never anywhere, comes back at the size the settings ask for (which the
// screen may not hold: WindowSize=1024x768 on a 1024 x 600 screen), held to
// the room as the first window is. Play goes on meanwhile: the window
// manager's frame is counted when it comes (host_window_settle).
static void window_settle_back(int width, int height, int x, int y);
static void window_settle_in_room(int width, int height);

static void set_window_fullscreen(bool on, int setting) {
  const bool was_fullscreen = window_is_fullscreen();
  if (on && !was_fullscreen && g_host.window) {
    SDL_GetWindowSize(g_host.window, &g_host.windowed_width, &g_host.windowed_height);
    SDL_GetWindowPosition(g_host.window, &g_host.windowed_x, &g_host.windowed_y);
  }
  const bool leaving = !on && was_fullscreen;
  host_apply_fullscreen(on, setting);
  if (!leaving || !g_host.window) return;
  if (g_host.windowed_width > 0 && g_host.windowed_height > 0) {
    window_settle_back(g_host.windowed_width, g_host.windowed_height, g_host.windowed_x, g_host.windowed_y);
    return;
  }
  int width = 0, height = 0;
  host_window_size_from_settings(g_host.current_window_scale, &width, &height);
  window_settle_in_room(width, height);
}

void halvex_set_fullscreen(int on) {
  g_config.fullscreen = on > 0;
  g_host.config_dirty = true;
  set_window_fullscreen(on > 0, on);
  g_host.cursor = on <= 0;
  SDL_ShowCursor(g_host.cursor ? SDL_ENABLE : SDL_DISABLE);
}

// The Fullscreen command's form: the window flips, the cursor flips with it
// rather than following the window (it starts shown whatever the setting
// says), and a fullscreen of mode 2 is kept when it comes back.
void halvex_toggle_fullscreen(void) {
  set_window_fullscreen(!(g_host.win_flags & SDL_WINDOW_FULLSCREEN), g_config.fullscreen);
  g_host.cursor = !g_host.cursor;
  SDL_ShowCursor(g_host.cursor ? SDL_ENABLE : SDL_DISABLE);
  g_config.fullscreen = (g_host.win_flags & SDL_WINDOW_FULLSCREEN) ? 1 : 0;
  g_host.config_dirty = true;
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
  if (window_is_fullscreen()) return;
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

static bool window_sized_by_player(void) {
  return !(SDL_GetWindowFlags(g_host.window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED));
}

void ChangeWindowScale(int delta) {
  if (!g_host.window || !window_sized_by_player()) return;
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

void host_window_size_from_settings(int scale, int *width, int *height) {
  if (g_config.window_width > 0 && g_config.window_height > 0) {
    *width = g_config.window_width;
    *height = g_config.window_height;
  } else {
    *width = host_base_window_width(g_host.game, g_host.snes_width) * scale;
    *height = host_base_window_height(g_host.game) * scale;
  }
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
  if (!g_host.window || !window_sized_by_player()) return;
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
  if (!window_sized_by_player()) return;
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

static void window_settle_back(int width, int height, int x, int y) {
  arm_settle(false, width, height, x, y);
}

static void window_settle_in_room(int width, int height) {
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
  if (!g_host.window || !window_sized_by_player()) return false;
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
