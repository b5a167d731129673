// Start-up's display steps: SDL and the choice of output, the window, the
// renderer in it (with the SDL output in OpenGL's place when OpenGL cannot
// start), and what the output that started leaves out of the settings; and
// their release.
#include <SDL.h>

#include <cstdio>

#include "host/app/startup.h"
#include "host/config/config.h"
#include "host/config/keybinds.h"
#include "host/display_watch.h"
#include "host/flight_recorder.h"
#include "host/host_state.h"
#include "host/message_box.h"
#include "host/render/output_failure.h"
#include "host/render/present.h"
#include "host/render/renderer.h"
#include "host/render/window_frame.h"
#include "host/render/window_fullscreen.h"
#include "host/render/window_hold.h"
#include "host/render/window_room.h"
#include "host/render/window_size.h"
#include "platform/hangup.h"
#include "video/gl/opengl_renderer.h"
#include "video/video_hooks.h"

// A window larger than the room its display has (a laptop's screen, a
// desktop's panel) would open with its last rows or its title bar out of
// sight: it opens at the largest size of its shape that fits, placed inside
// that room, by the rule the window-size keys keep to. Only the window
// changes: WindowSize and WindowScale stay as set, so that a larger screen
// later gets the size the player set. A fullscreen start covers the screen
// whatever the size, and a size past SDL's limit is a setting to correct,
// which the box at the window's failure names. The window does not exist
// yet, so this takes the borders of a usual decorated window; once it
// exists, a window manager's frame is counted (hold_first_window).
static void fit_window_to_display(DesktopStartup *s) {
  s->window_x = s->window_y = (int)SDL_WINDOWPOS_CENTERED;
  if (s->window_flags & SDL_WINDOW_FULLSCREEN) return;
  // A window that will cover the screen opens where the cover stands
  // (host_window_cover marks it so once the output runs), so that nothing
  // moves it before the first picture.
  SDL_Rect screen;
  if (s->covers_screen && host_window_cover_bounds(0, &screen)) {
    s->window_x = screen.x;
    s->window_y = screen.y;
    s->window_width = screen.w;
    s->window_height = screen.h;
    return;
  }
  s->covers_screen = false;
  if (window_size_over_limit(s->window_width, s->window_height)) return;
  WindowRoom room;
  // A centred window opens on the first display; it has no borders SDL can
  // tell yet, so the room takes those of a usual decorated window.
  if (!window_room_of(0, nullptr, &room) || window_room_fits(&room, s->window_width, s->window_height)) return;
  int width = s->window_width, height = s->window_height;
  window_room_fit(&room, &width, &height);
  host_report_breadcrumb("window: %dx%d does not fit the display's usable area of %dx%d with its borders; "
                         "opening at %dx%d",
                         s->window_width, s->window_height, room.usable.w, room.usable.h, width, height);
  s->window_width = width;
  s->window_height = height;
  window_room_place(&room, width, height, room.usable.x + room.left + window_room_width(&room) / 2,
                    room.usable.y + room.top + window_room_height(&room) / 2, &s->window_x, &s->window_y);
}

// A fullscreen start asks SDL for the window manager's fullscreen, which
// only a window manager that makes windows fullscreen gives: with none
// running, a 1024 x 768 window opened at 0,-84 on a 1024 x 600 screen, cut
// off at the top and the bottom. Where none runs, the window covers the
// screen itself; where one runs that makes no window fullscreen (twm), it
// opens as a window that fits, and the screen says why. Fullscreen stays
// as set, for a desktop that has it.
static void choose_fullscreen(DesktopStartup *s) {
  if (!(s->window_flags & SDL_WINDOW_FULLSCREEN)) return;
  switch (window_frame_fullscreen_by(nullptr)) {
    case kFullscreenByManager: return;
    case kFullscreenByProgram: s->covers_screen = true; break;
    case kFullscreenByNone:
      s->fullscreen_refused = true;
      host_report_breadcrumb("window: the window manager makes no window fullscreen; Fullscreen = %d opens a "
                             "window",
                             g_config.fullscreen);
      break;
  }
  s->window_flags &= ~(uint32_t)SDL_WINDOW_FULLSCREEN_DESKTOP;
}

// The output the settings name, with its operations; OpenGL wants a core
// 3.3 context, in a window made for it.
static void choose_output(DesktopStartup *s) {
  RendererApply(RendererChoice());
  if (g_config.output_method == kOutputMethod_OpenGL) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    s->window_flags |= SDL_WINDOW_OPENGL;
    halvex_opengl_set_vsync(VSyncInterval());
    if (!OpenGLRenderer_Create(&s->renderer)) s->renderer = kSdlRendererFuncs;
  } else {
    s->renderer = kSdlRendererFuncs;
  }
}

int startup_open_sdl(DesktopStartup *s) {
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_SetMainReady();
  if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
    host_report_breadcrumb("SDL_Init FAILED: %s", SDL_GetError());
    std::printf("Failed to init SDL: %s\n", SDL_GetError());
    std::fflush(stdout);
    return 1;
  }
  s->sdl_started = true;
  const char *video_driver = SDL_GetCurrentVideoDriver();
  const char *audio_driver = SDL_GetCurrentAudioDriver();
  host_report_breadcrumb("SDL init ok: video=%s audio=%s", video_driver ? video_driver : "(none)",
                         audio_driver ? audio_driver : "(none)");
  keybinds_init(s->program);
  host_window_size_from_settings(s->window_scale, &s->window_width, &s->window_height);
  choose_fullscreen(s);
  fit_window_to_display(s);
  choose_output(s);
  return kStartupGoOn;
}

// The window is the host's from the moment it exists: the SDL renderer, the
// presentation and the commands find it there. Its display is watched from
// then on: a window destroyed by another program under a box before play
// ends the run in order, as during play (display_watch.h), not with Xlib's
// own exit.
static void set_window(DesktopStartup *s, SDL_Window *window) {
  s->window = window;
  g_host.window = window;
  if (window) HostWatchDisplay(window, nullptr);
}

// A window manager places the frame where the window's inside was asked to
// go, and its frame is not the usual one guessed before the window existed:
// once the frame is known (told, or read from the window the window manager
// put the window into), the window is fitted and placed again, by the rule
// the window-size keys keep to. Without a window manager it stays as
// start-up placed it.
static void hold_first_window(const DesktopStartup *s) {
  if ((s->window_flags & SDL_WINDOW_FULLSCREEN) || s->covers_screen) return;
  int width = 0, height = 0;
  host_window_size_from_settings(s->window_scale, &width, &height);
  if (window_size_over_limit(width, height)) return;
  if (!host_window_hold(width, height)) return;
  WindowSides frame = {};
  window_frame_sides(s->window, &frame);
  SDL_GetWindowSize(s->window, &width, &height);
  host_report_breadcrumb("window: %dx%d inside the window manager's frame (%d/%d/%d/%d)", width, height, frame.top,
                         frame.left, frame.bottom, frame.right);
}

// SDL shows a new window inside its creation, and waits there, for as long
// as it takes and deaf to Ctrl+C and SIGTERM (SDL makes them a quit that
// only play reads), for the window manager to map it: a stopped window
// manager held the start there for ever. The window is made hidden and its
// showing waited for here: after a second the log says what the start waits
// for, and a signal that asks the run to end ends it there, before play.
static bool s_wait_said;

static bool keep_waiting_for_the_window(double seconds) {
  if (platform_end_requested()) return false;
  if (seconds >= 1 && !s_wait_said) {
    s_wait_said = true;
    host_report_breadcrumb("window: waiting for the window manager to show the window (Ctrl+C or SIGTERM ends "
                           "the game)");
  }
  return true;
}

// The window made and shown; none when SDL cannot make it, or when the run
// was asked to end while its showing was waited for (s->ended_by says why).
static void open_window(DesktopStartup *s) {
  s_wait_said = false;
  platform_catch_end_requests(true);
  // The cover's window has no border from the first: the flags keep the
  // player's border, which comes back when it leaves fullscreen.
  const uint32_t cover = s->covers_screen ? SDL_WINDOW_BORDERLESS : 0;
  SDL_Window *window = SDL_CreateWindow(s->window_title, s->window_x, s->window_y, s->window_width,
                                        s->window_height, s->window_flags | cover | SDL_WINDOW_HIDDEN);
  set_window(s, window);
  const WindowShown shown = window ? window_frame_show(window, keep_waiting_for_the_window) : kWindowNotShown;
  platform_catch_end_requests(false);
  if (!window) return;
  s->ended_by = platform_end_requested();
  if (shown != kWindowNotShown && !s->ended_by) {
    if (shown == kWindowShownWithoutManager) {
      host_report_breadcrumb("window: the window manager ended before it showed the window; it is shown without "
                             "one");
    } else if (s_wait_said) {
      host_report_breadcrumb("window: the window manager showed the window");
    }
    return;
  }
  // Nothing was played and no save read yet: nothing to write.
  host_report_breadcrumb("start: %s while waiting for the window manager to show the window; the game ends "
                         "before play, with nothing to save",
                         s->ended_by);
  SDL_DestroyWindow(window);
  set_window(s, nullptr);
}

// OpenGL cannot start, for want of a window with a GL context or of a
// renderer in it: the SDL output takes its place, in a window of its own
// (a window made for OpenGL, when there is one, goes first). The setting
// names it: the SDL renderer and the presentation read the output there.
static void fall_back_to_sdl_output(DesktopStartup *s) {
  if (s->window) SDL_DestroyWindow(s->window);
  s->window_flags &= ~(uint32_t)SDL_WINDOW_OPENGL;
  g_config.output_method = kOutputMethod_SDL;
  s->renderer = kSdlRendererFuncs;
  open_window(s);
}

// Why OpenGL gave way to the SDL output; SDL's reason is taken at once,
// since later calls may replace it.
static void note_opengl_replaced(DesktopStartup *s, const char *reason) {
  s->opengl_replaced = true;
  std::snprintf(s->opengl_failure, sizeof s->opengl_failure, "%s", reason);
}

int startup_open_window(DesktopStartup *s) {
  // SDL's reason is cleared before each try, so that a failure that sets
  // none is not told with an older one.
  SDL_ClearError();
  open_window(s);
  if (!s->window && !s->ended_by && g_config.output_method == kOutputMethod_OpenGL) {
    note_opengl_replaced(s, SDL_GetError());
    SDL_ClearError();
    fall_back_to_sdl_output(s);
  }
  if (s->ended_by) return 0;
  if (!s->window) {
    char reason[512];
    std::snprintf(reason, sizeof reason, "%s", SDL_GetError());
    host_report_breadcrumb("SDL_CreateWindow FAILED: %s", reason);
    std::printf("Failed to create window: %s\n", reason);
    std::fflush(stdout);
    // Without a window the game cannot say it: a box, as for an output that
    // cannot start.
    host_tell_window_failed(s->window_width, s->window_height, ConfigOutputMethodName(g_config.output_method),
                            reason, s->opengl_replaced ? "OpenGL" : nullptr, s->opengl_failure);
    return 1;
  }
  SDL_SetWindowHitTest(s->window, HitTestCallback, nullptr);
  host_report_breadcrumb("window created: %dx%d flags=0x%x", s->window_width, s->window_height, s->window_flags);
  hold_first_window(s);
  if (s->fullscreen_refused) host_window_tell_no_fullscreen();
  return kStartupGoOn;
}

// The OpenGL renderer did not start in its window: the SDL output starts in
// a new one. A software context given up on purpose is no missing OpenGL:
// the log says which it was.
static bool start_sdl_in_place_of_opengl(DesktopStartup *s, const char *reason) {
  if (OpenGLRenderer_RefusedSoftware()) {
    host_report_breadcrumb("%s refused: nothing set needs OpenGL; native SDL presentation", reason);
  } else {
    host_report_breadcrumb("desktop GL unavailable; native SDL presentation");
    note_opengl_replaced(s, reason);
  }
  fall_back_to_sdl_output(s);
  if (s->ended_by) return false;
  if (!s->window || !s->renderer.Init(s->window)) {
    host_tell_output_failed("SDL", SDL_GetError(), "OpenGL", reason);
    return false;
  }
  SDL_SetWindowHitTest(s->window, HitTestCallback, nullptr);
  hold_first_window(s);
  return true;
}

static const char *renderer_name(uint8_t output_method) {
  if (output_method == kOutputMethod_OpenGL) return "opengl";
  return output_method == kOutputMethod_SDLSoftware ? "sdl-software" : "sdl";
}

int startup_start_renderer(DesktopStartup *s) {
  if (!s->renderer.Init(s->window)) {
    char reason[512];
    std::snprintf(reason, sizeof reason, "%s", SDL_GetError());
    if (g_config.output_method != kOutputMethod_OpenGL) {
      host_report_breadcrumb("renderer init FAILED (output_method=%d)", g_config.output_method);
      host_tell_output_failed(ConfigOutputMethodName(g_config.output_method), reason, nullptr, nullptr);
      return 1;
    }
    if (!start_sdl_in_place_of_opengl(s, reason)) return s->ended_by ? 0 : 1;
  }
  s->renderer_ready = true;
  // The output and the window the presentation, the commands and the
  // settings API use from here on.
  g_renderer_funcs = s->renderer;
  halvex_message_box_set_cover(PresentBlackUntilPlay);
  g_host.win_flags = s->window_flags;
  if (s->covers_screen) host_window_cover(g_config.fullscreen);
  g_host.current_window_scale = s->window_scale;
  host_report_breadcrumb("renderer initialized: %s", renderer_name(g_config.output_method));
  return kStartupGoOn;
}

// A Shader the player set does nothing on the SDL outputs: the screen says
// so, with the reason, since standard error is all that would say it.
static void tell_shader_unused(const DesktopStartup *s) {
  if (!g_config.shader || g_config.output_method == kOutputMethod_OpenGL) return;
  if (s->opengl_replaced) {
    video_notice("Shader not used: the OpenGL output could not start\n%s",
                 *s->opengl_failure ? s->opengl_failure : "SDL gave no reason");
  } else {
    const Config *loaded = ConfigLoadedValues();
    const bool renderer_named = loaded && loaded->renderer[0];
    video_notice("Shader not used: shaders need the OpenGL output\n%s in config.ini",
                 renderer_named ? "Renderer = opengl" : "OutputMethod = OpenGL");
  }
}

// What the output that started leaves out of the settings is said on
// screen: a Shader on an SDL output, HD mode 7 on OpenGL drawn by the
// processor.
int startup_tell_output_limits(DesktopStartup *s) {
  tell_shader_unused(s);
  RendererSettleHdMode7();
  return kStartupGoOn;
}

void startup_stop_renderer(DesktopStartup *s) {
  halvex_message_box_set_cover(nullptr);
  if (s->renderer_ready && s->renderer.Destroy) s->renderer.Destroy();
  s->renderer_ready = false;
  host_hd_capture_destroy();
}

void startup_close_window(DesktopStartup *s) {
  if (s->window) SDL_DestroyWindow(s->window);
  set_window(s, nullptr);
}

void startup_quit_sdl(DesktopStartup *s) {
  if (s->sdl_started) SDL_Quit();
  s->sdl_started = false;
}
