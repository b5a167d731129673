#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "host/config/config.h"
#include "host/flight_recorder.h"
#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "host/overlay/osd.h"
#include "host/render/renderer.h"
#include "video/gl/opengl_renderer.h"

enum { kRendererListMax = 12 };
static RendererEntry s_list[kRendererListMax];
static int s_count;

RendererFuncs g_renderer_funcs;

const char *renderer_label_for(const char *driver) {
  static const struct { const char *id, *label; } kLabels[] = {
      {"direct3d", "Direct3D 9"}, {"direct3d11", "Direct3D 11"}, {"direct3d12", "Direct3D 12"},
      {"vulkan", "Vulkan"},       {"metal", "Metal"},            {"gpu", "SDL3_GPU"},
      {"software", "Software"},
  };
  for (const auto &l : kLabels)
    if (!std::strcmp(driver, l.id)) return l.label;
  return driver;
}

static void add_entry(const char *id, const char *label) {
  if (s_count >= kRendererListMax) return;
  std::snprintf(s_list[s_count].id, sizeof s_list[s_count].id, "%s", id);
  std::snprintf(s_list[s_count].label, sizeof s_list[s_count].label, "%s", label);
  s_count++;
}

void RendererEnumerate(void) {
  if (s_count) return;
  add_entry("auto", "Auto");
  add_entry("opengl", "OpenGL");
  int n = SDL_GetNumRenderDrivers();
  for (int i = 0; i < n; i++) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) != 0 || !info.name || !info.name[0]) continue;
    // The OpenGL renderer is our own; SDL's GL drivers would only duplicate it.
    if (!std::strcmp(info.name, "opengl") || !std::strcmp(info.name, "opengles2") ||
        !std::strcmp(info.name, "opengles"))
      continue;
    add_entry(info.name, renderer_label_for(info.name));
  }
}

int RendererCount(void) {
  RendererEnumerate();
  return s_count;
}

const RendererEntry *RendererAt(int index) {
  RendererEnumerate();
  return index >= 0 && index < s_count ? &s_list[index] : nullptr;
}

static void say_on_screen(const char *text) {
  host_report_breadcrumb_whole("on screen", text);
  snes_osd_push_notice(text, 5000);
}

int RendererChoice(void) {
  RendererEnumerate();
  const char *name = g_config.renderer[0]                                 ? g_config.renderer
                     : g_config.output_method == kOutputMethod_OpenGL      ? "opengl"
                     : g_config.output_method == kOutputMethod_SDLSoftware ? "software"
                                                                           : "auto";
  for (int i = 0; i < s_count; i++)
    if (!std::strcmp(s_list[i].id, name)) return i;
  if (std::strcmp(name, "auto")) {
    std::fprintf(stderr, "[video] Renderer '%s' is not available in this build; using Auto\n", name);
    // The same words on the picture: a player who started the game from a
    // desktop never sees standard error.
    char notice[96];
    std::snprintf(notice, sizeof notice, "Renderer '%s' is not available in this build; using Auto", name);
    say_on_screen(notice);
  }
  return 0;
}

void RendererApply(int index) {
  RendererEnumerate();
  if (index < 0 || index >= s_count) index = 0;
  const char *id = s_list[index].id;
  // A Renderer setting decides the output: when that is not the one
  // OutputMethod names, one line says which setting won. A name this build
  // does not have was said already, with the Auto that stands for it.
  const bool named = g_config.renderer[0] != 0 && !std::strcmp(g_config.renderer, id);
  const uint8_t configured = g_config.output_method;
  char setting[sizeof g_config.renderer];
  std::memcpy(setting, g_config.renderer, sizeof setting);
  static_assert(sizeof g_config.renderer == sizeof s_list[0].id, "renderer ids fit the setting");
  std::memcpy(g_config.renderer, s_list[index].id, sizeof g_config.renderer);
  // Auto takes OpenGL for HD mode 7 alone. Where the built-in default would
  // turn HD mode 7 off (a software rasteriser, no Mode7Enabled line of the
  // player's), auto chooses as it does with HD mode 7 off: the OpenGL output
  // gives such a context up and SDL presents. That is only for a run that
  // asks nothing of OpenGL: a Shader needs it on any rasteriser, and so
  // keeps it. OutputMethod = OpenGL keeps OpenGL whatever the rasteriser.
  bool refuse_software = false;
  if (!std::strcmp(id, "opengl")) {
    g_config.output_method = kOutputMethod_OpenGL;
  } else if (!std::strcmp(id, "software")) {
    g_config.output_method = kOutputMethod_SDLSoftware;
  } else if (!std::strcmp(id, "auto")) {
    g_config.output_method = g_config.mode7_enabled ? kOutputMethod_OpenGL : kOutputMethod_SDL;
    refuse_software = g_config.mode7_enabled && !ConfigNamesMode7Enabled() && !g_config.shader &&
                      configured != kOutputMethod_OpenGL;
  } else {
    g_config.output_method = kOutputMethod_SDL;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, id);
    host_report_breadcrumb("renderer request: %s ([Graphics] Renderer)", id);
  }
  OpenGLRenderer_RefuseSoftware(refuse_software);
  if (named && g_config.output_method != configured)
    std::fprintf(stderr, "[video] Renderer = %s overrides OutputMethod = %s: the output is %s%s\n", setting,
                 ConfigOutputMethodName(configured), ConfigOutputMethodName(g_config.output_method),
                 refuse_software ? ", or SDL where OpenGL draws on the processor" : "");
}

void RendererSettleHdMode7(void) {
  if (g_config.output_method != kOutputMethod_OpenGL || !g_config.mode7_enabled || ConfigNamesMode7Enabled() ||
      !OpenGLRenderer_IsSoftware())
    return;
  g_config.mode7_enabled = 0;
  static const char kNotice[] = "Software OpenGL: HD mode 7 off. Mode7Enabled = 1 in config.ini turns it on";
  say_on_screen(kNotice);
}

int VSyncInterval(void) {
  if (g_host.game && g_host.game->presentation_hz && g_host.game->presentation_hz(0.0) > 0.0) return 0;
  if (g_config.disable_frame_delay) return 0;
  switch (g_config.vsync) {
    case 0: return 0;
    case 2: return -1;
    default: return 1;
  }
}
