// The SDL 2D renderer: a streaming ARGB8888 texture locked for each
// presentation, an optional Scale3x pass, an aspect-correct viewport and
// vsync.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "host/render/settings_api.h"
#include "host/config/config.h"
#include "host/render/present.h"
#include "host/render/renderer.h"
#include "host/render/scale3x.h"
#include "host/render/viewport.h"

static SDL_Renderer *g_renderer;
static SDL_Texture *g_texture;
static int g_texture_w, g_texture_h;
static uint32_t *g_sdl_scale_input;
static size_t g_sdl_scale_capacity;
static uint8_t *g_locked_pixels;
static int g_locked_pitch;
static int g_draw_w, g_draw_h, g_pixel_scale = 1;
static SDL_Rect g_sdl_present_rect;
static SDL_Rect g_sdl_renderer_rect;
static bool g_hd_screenshot_done;

static void apply_scale_mode(void) {
  if (g_texture)
    SDL_SetTextureScaleMode(g_texture, g_config.linear_filtering ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

static void apply_vsync(void) {
  int interval = VSyncInterval();
  // SDL 2 takes 0 or 1; adaptive (-1) is tried first and falls back to on.
  if (SDL_RenderSetVSync(g_renderer, interval) != 0 && interval == -1) SDL_RenderSetVSync(g_renderer, 1);
}

static bool create_texture(int w, int h) {
  if (g_texture) SDL_DestroyTexture(g_texture);
  g_texture = SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (!g_texture) return false;
  g_texture_w = w;
  g_texture_h = h;
  SDL_SetTextureBlendMode(g_texture, SDL_BLENDMODE_NONE);
  apply_scale_mode();
  return true;
}

// The video drivers that give a window a framebuffer of their own. Elsewhere
// (Wayland, KMSDRM, Cocoa) SDL 2 makes the window surface out of an
// accelerated renderer's texture, and without that the software renderer has
// no surface to draw into at all.
static bool driver_has_window_framebuffer(void) {
  const char *driver = SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  for (const char *name : {"x11", "dummy", "offscreen"})
    if (!std::strcmp(driver, name)) return true;
  return false;
}

static bool SdlRenderer_Init(SDL_Window *) {
  bool software = g_config.output_method == kOutputMethod_SDLSoftware;
  if (g_config.shader) std::fprintf(stderr, "Warning: Shaders are supported only with the OpenGL backend\n");
  int index = -1;
  if (software) {
    // SDL would otherwise present the software renderer's window surface
    // through a hidden accelerated renderer, loading the OpenGL driver (and
    // on a machine without a GPU its rasteriser and LLVM): a quarter of a
    // second before the first frame on a quiet machine, seconds on a busy
    // one. Where the driver has a framebuffer of its own, the software
    // output draws into it directly. A user's SDL_FRAMEBUFFER_ACCELERATION
    // in the environment still wins.
    if (driver_has_window_framebuffer()) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    int n = SDL_GetNumRenderDrivers();
    for (int i = 0; i < n; i++) {
      SDL_RendererInfo info;
      if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && !std::strcmp(info.name, "software")) index = i;
    }
  }
  g_renderer = SDL_CreateRenderer(g_host.window, index, software ? SDL_RENDERER_SOFTWARE : 0);
  if (!g_renderer) {
    std::printf("Failed to create renderer: %s\n", SDL_GetError());
    return false;
  }
  if (!software) apply_vsync();
  if (HostGetenv("HOST_PROFILE") || HostGetenv("FRAME_TIMING")) {
    SDL_RendererInfo info;
    const char *name = SDL_GetRendererInfo(g_renderer, &info) == 0 && info.name ? info.name : "(unknown)";
    int vsync = SDL_GetRendererInfo(g_renderer, &info) == 0 ? ((info.flags & SDL_RENDERER_PRESENTVSYNC) ? 1 : 0) : -2;
    std::printf("Renderer: %s (vsync=%d display_hz=%.3f simulation_hz=%.6f)\n", name, vsync,
                DisplayRefresh(), g_host.simulation_hz);
  }
  if (!create_texture(g_host.snes_width, g_host.snes_height)) {
    std::printf("Failed to create texture: %s\n", SDL_GetError());
    return false;
  }
  return true;
}

static void SdlRenderer_Destroy(void) {
  std::free(g_sdl_scale_input);
  g_sdl_scale_input = nullptr;
  g_sdl_scale_capacity = 0;
  if (g_texture) SDL_DestroyTexture(g_texture);
  g_texture = nullptr;
  if (g_renderer) SDL_DestroyRenderer(g_renderer);
  g_renderer = nullptr;
  g_locked_pixels = nullptr;
}

static void SdlRenderer_GetOutputSize(int *w, int *h) {
  if (!g_renderer || SDL_GetRendererOutputSize(g_renderer, w, h) != 0) *w = *h = 0;
}

static void SdlRenderer_BeginDraw(int w, int h, uint8_t **pixels, int *pitch) {
  *pixels = nullptr;
  *pitch = 0;
  if (!g_renderer) return;
  g_pixel_scale = (g_config.pixel_filter == 3 && w >= 1 && h >= 1 && w <= 512 && h <= 480) ? 3 : 1;
  if (g_pixel_scale == 3 && (size_t)w * h > g_sdl_scale_capacity) {
    uint32_t *grown = (uint32_t *)std::realloc(g_sdl_scale_input, (size_t)w * h * 4);
    if (!grown) Die("Pixel upscale buffer allocation failed");
    g_sdl_scale_input = grown;
    g_sdl_scale_capacity = (size_t)w * h;
  }
  int tw = w * g_pixel_scale, th = h * g_pixel_scale;
  if (!g_texture || g_texture_w != tw || g_texture_h != th) {
    if (!create_texture(tw, th)) Die("SDL texture allocation failed");
  }
  SDL_SetTextureBlendMode(g_texture, SDL_BLENDMODE_NONE);
  int out_w = 0, out_h = 0;
  SdlRenderer_GetOutputSize(&out_w, &out_h);
  ViewRect r = viewport_compute(w, h, out_w, out_h, g_config.ignore_aspect_ratio != 0, g_config.display_aspect);
  if (g_host.game && g_host.game->viewport) g_host.game->viewport(w, h, out_w, out_h, &r.x, &r.y, &r.w, &r.h);
  g_sdl_present_rect = SDL_Rect{r.x, r.y, r.w, r.h};
  g_sdl_renderer_rect = SDL_Rect{0, 0, tw, th};
  g_draw_w = w;
  g_draw_h = h;
  void *locked = nullptr;
  if (SDL_LockTexture(g_texture, &g_sdl_renderer_rect, &locked, &g_locked_pitch) != 0) {
    std::printf("Failed to lock texture: %s\n", SDL_GetError());
    g_locked_pixels = nullptr;
    return;
  }
  g_locked_pixels = (uint8_t *)locked;
  if (g_pixel_scale == 3) {
    *pixels = (uint8_t *)g_sdl_scale_input;
    *pitch = w * 4;
  } else {
    *pixels = g_locked_pixels;
    *pitch = g_locked_pitch;
  }
}

static void maybe_hd_screenshot(void) {
  if (g_hd_screenshot_done) return;
  const char *path = HostGetenv("HD_SCREENSHOT");
  if (!path) return;
  const char *frame_text = HostGetenv("HD_SCREENSHOT_FRAME");
  bool due = frame_text ? g_host.present_frame >= (uint32_t)std::strtoul(frame_text, nullptr, 10) : g_host.present_frame != 0;
  if (!due) return;
  g_hd_screenshot_done = true;
  WritePpm(path, (const uint32_t *)g_locked_pixels, g_locked_pitch, g_texture_w, g_texture_h, g_host.present_frame, true);
}

static void SdlRenderer_EndDraw(void) {
  if (!g_locked_pixels) return;
  if (g_pixel_scale == 3)
    scale3x(g_sdl_scale_input, g_draw_w * 4, g_draw_w, g_draw_h, (uint32_t *)g_locked_pixels, g_locked_pitch);
  maybe_hd_screenshot();
  SDL_UnlockTexture(g_texture);
  g_locked_pixels = nullptr;
  SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
  SDL_RenderClear(g_renderer);
  SDL_RenderCopy(g_renderer, g_texture, &g_sdl_renderer_rect, &g_sdl_present_rect);
  SDL_RenderPresent(g_renderer);
}

static void SdlRenderer_Reconfigure(int) {
  if (!g_renderer) return;
  if (g_config.output_method != kOutputMethod_SDLSoftware) apply_vsync();
  apply_scale_mode();
}

const RendererFuncs kSdlRendererFuncs = {
    SdlRenderer_Init,      SdlRenderer_Destroy, SdlRenderer_GetOutputSize,
    SdlRenderer_BeginDraw, SdlRenderer_EndDraw, SdlRenderer_Reconfigure,
};

// Covers the last picture with black at alpha 159 once, for a dimmed pause.
SDL_HitTestResult HitTestCallback(SDL_Window *window, const SDL_Point *p, void *) {
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  bool fullscreen = g_host.window_covers || (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  bool ctrl = (SDL_GetModState() & KMOD_CTRL) != 0;
  switch (hit_test_area(p->x, p->y, w, h, fullscreen, ctrl)) {
    case kHitDraggable: return SDL_HITTEST_DRAGGABLE;
    case kHitResizeTopLeft: return SDL_HITTEST_RESIZE_TOPLEFT;
    case kHitResizeTop: return SDL_HITTEST_RESIZE_TOP;
    case kHitResizeTopRight: return SDL_HITTEST_RESIZE_TOPRIGHT;
    case kHitResizeRight: return SDL_HITTEST_RESIZE_RIGHT;
    case kHitResizeBottomRight: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    case kHitResizeBottom: return SDL_HITTEST_RESIZE_BOTTOM;
    case kHitResizeBottomLeft: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    case kHitResizeLeft: return SDL_HITTEST_RESIZE_LEFT;
    default: return SDL_HITTEST_NORMAL;
  }
}
