// Start-up's display steps: SDL and the choice of output, then the window and
// its renderer (with the SDL output in OpenGL's place when OpenGL cannot
// start); and their release.
#include <SDL.h>

#include <cstdio>

#include "host/app/startup.h"
#include "host/config/config.h"
#include "host/config/keybinds.h"
#include "host/flight_recorder.h"
#include "host/host_state.h"
#include "host/render/output_failure.h"
#include "host/render/present.h"
#include "host/render/renderer.h"
#include "host/render/settings_api.h"
#include "video/gl/opengl_renderer.h"
#include "video/video_hooks.h"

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

  if (g_config.window_width > 0 && g_config.window_height > 0) {
    s->window_width = g_config.window_width;
    s->window_height = g_config.window_height;
  } else {
    s->window_width = host_base_window_width(s->game, s->frame_width) * s->window_scale;
    s->window_height = host_base_window_height(s->game) * s->window_scale;
  }
  RendererApply(RendererChoice());
  if (g_config.output_method == kOutputMethod_OpenGL) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    s->window_flags |= SDL_WINDOW_OPENGL;
    halvex_opengl_set_vsync(VSyncInterval());
    if (!OpenGLRenderer_Create(&g_renderer_funcs)) g_renderer_funcs = kSdlRendererFuncs;
  } else {
    g_renderer_funcs = kSdlRendererFuncs;
  }
  return kStartupGoOn;
}

static SDL_Window *create_window(const DesktopStartup *s) {
  return SDL_CreateWindow(s->window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, s->window_width,
                          s->window_height, s->window_flags);
}

// OpenGL cannot start, for want of a window with a GL context or of a
// renderer in it: the SDL output takes its place, in a window of its own
// (a window made for OpenGL, when there is one, goes first).
static SDL_Window *fall_back_to_sdl_output(DesktopStartup *s, SDL_Window *opengl_window) {
  if (opengl_window) SDL_DestroyWindow(opengl_window);
  s->window_flags &= ~(uint32_t)SDL_WINDOW_OPENGL;
  g_config.output_method = kOutputMethod_SDL;
  g_renderer_funcs = kSdlRendererFuncs;
  return create_window(s);
}

static const char *renderer_name(void) {
  if (g_config.output_method == kOutputMethod_OpenGL) return "opengl";
  return g_config.output_method == kOutputMethod_SDLSoftware ? "sdl-software" : "sdl";
}

// A Shader the player set does nothing on the SDL outputs: the screen says
// so, with the reason, since standard error is all that would say it.
static void tell_shader_unused(bool opengl_replaced, const char *opengl_failure) {
  if (!g_config.shader || g_config.output_method == kOutputMethod_OpenGL) return;
  if (opengl_replaced) {
    video_notice("Shader not used: the OpenGL output could not start\n%s",
                 *opengl_failure ? opengl_failure : "SDL gave no reason");
  } else {
    const Config *loaded = ConfigLoadedValues();
    const bool renderer_named = loaded && loaded->renderer[0];
    video_notice("Shader not used: shaders need the OpenGL output\n%s in config.ini",
                 renderer_named ? "Renderer = opengl" : "OutputMethod = OpenGL");
  }
}

int startup_open_window(DesktopStartup *s) {
  // Why OpenGL gave way to the SDL output, when it did; SDL's reason is taken
  // at once, since later calls may replace it, and cleared before each try,
  // so that a failure that sets none is not told with an older one.
  bool opengl_replaced = false;
  char opengl_failure[512] = "";
  SDL_ClearError();
  g_host.window = create_window(s);
  if (!g_host.window && g_config.output_method == kOutputMethod_OpenGL) {
    opengl_replaced = true;
    std::snprintf(opengl_failure, sizeof opengl_failure, "%s", SDL_GetError());
    SDL_ClearError();
    g_host.window = fall_back_to_sdl_output(s, nullptr);
  }
  if (!g_host.window) {
    char reason[512];
    std::snprintf(reason, sizeof reason, "%s", SDL_GetError());
    host_report_breadcrumb("SDL_CreateWindow FAILED: %s", reason);
    std::printf("Failed to create window: %s\n", reason);
    std::fflush(stdout);
    // Without a window the game cannot say it: a box, as for an output that
    // cannot start.
    host_tell_window_failed(s->window_width, s->window_height, ConfigOutputMethodName(g_config.output_method),
                            reason, opengl_replaced ? "OpenGL" : nullptr, opengl_failure);
    return 1;
  }
  SDL_SetWindowHitTest(g_host.window, HitTestCallback, nullptr);
  host_report_breadcrumb("window created: %dx%d flags=0x%x", s->window_width, s->window_height, s->window_flags);
  if (!g_renderer_funcs.Init(g_host.window)) {
    char reason[512];
    std::snprintf(reason, sizeof reason, "%s", SDL_GetError());
    if (g_config.output_method != kOutputMethod_OpenGL) {
      host_report_breadcrumb("renderer init FAILED (output_method=%d)", g_config.output_method);
      host_tell_output_failed(ConfigOutputMethodName(g_config.output_method), reason, nullptr, nullptr);
      return 1;
    }
    // A software context given up on purpose is no missing OpenGL: the log
    // says which it was.
    if (OpenGLRenderer_RefusedSoftware()) {
      host_report_breadcrumb("%s refused: nothing set needs OpenGL; native SDL presentation", reason);
    } else {
      host_report_breadcrumb("desktop GL unavailable; native SDL presentation");
      opengl_replaced = true;
      std::snprintf(opengl_failure, sizeof opengl_failure, "%s", reason);
    }
    g_host.window = fall_back_to_sdl_output(s, g_host.window);
    if (!g_host.window || !g_renderer_funcs.Init(g_host.window)) {
      host_tell_output_failed("SDL", SDL_GetError(), "OpenGL", reason);
      return 1;
    }
    SDL_SetWindowHitTest(g_host.window, HitTestCallback, nullptr);
  }
  s->renderer_ready = true;
  // The window the commands and the settings API change from here on.
  g_host.win_flags = s->window_flags;
  g_host.current_window_scale = s->window_scale;
  host_report_breadcrumb("renderer initialized: %s", renderer_name());
  tell_shader_unused(opengl_replaced, opengl_failure);
  RendererSettleHdMode7();
  // What start-up derived from the settings (the output it could open, the
  // audio rates it accepts) is no change of the user's to write back.
  ConfigNoteSettled();
  return kStartupGoOn;
}

void startup_close_window(DesktopStartup *s) {
  if (s->renderer_ready && g_renderer_funcs.Destroy) g_renderer_funcs.Destroy();
  s->renderer_ready = false;
  host_hd_capture_destroy();
  if (g_host.window) SDL_DestroyWindow(g_host.window);
  g_host.window = nullptr;
}

void startup_quit_sdl(DesktopStartup *s) {
  if (s->sdl_started) SDL_Quit();
  s->sdl_started = false;
}
