#include "video/gl/opengl_renderer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/picture/picture_writer.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "video/gl/gl_screenshot.h"
#include "video/gl/opengl_renderer_internal.h"
#include "video/gl_loader.h"
#include "video/hd/hd_frame.h"
#include "video/hd/hd_gpu.h"
#include "video/renderer_funcs.h"
#include "video/shader/glsl_shader.h"
#include "video/video_hooks.h"

const RendererFuncs kOpenGLRendererFuncs = {OpenGLRenderer_Init,      OpenGLRenderer_Destroy,
                                            OpenGLRenderer_GetOutputSize, OpenGLRenderer_BeginDraw,
                                            OpenGLRenderer_EndDraw,   OpenGLRenderer_Reconfigure};

static SDL_Window *g_window;
static SDL_GLContext g_context;
static GLuint g_texture;
static uint16_t g_texture_width, g_texture_height;
static GLuint g_VAO, g_VBO;
static GLuint g_program, g_flash_program;
static GLuint g_filtered_program;  // the same program without the exact path
static GLint g_loc_texture1, g_loc_exact_nearest, g_loc_nearest_viewport, g_loc_color, g_loc_filtered_texture1;
static bool g_shader_resolved;
static char g_shader_path[1024];
static bool g_shader_refused;  // an over-long Shader value was reported once
static GlslShader *g_glsl_shader;
// What the screen is to say of the loaded preset at its first use; empty
// once said.
static std::string g_preset_notice;
// What the screen last said of the loaded preset's use: it is said when it
// changes, never once a frame.
enum PresetUse { kPresetUseUnsaid, kPresetUsed, kPresetNotUsed };
static PresetUse g_preset_use;
// What the screen says of presets is the state of one thing: each notice
// takes the place of the one before it (video_notice_about).
static const char kPresetSubject[] = "shader";
static uint32_t *g_screen_buffer;
static size_t g_screen_buffer_size;
static int g_draw_width, g_draw_height;
static const SnesHdFrame *g_hd_frame;
static const uint32_t *g_hd_overlay;
static int g_hd_overlay_pitch;
static SnesHdGpu *g_hd_gpu;
static bool g_hd_tried;
static OpenGLViewportHook *g_compute_viewport;
static int g_vsync_override;
static bool g_vsync_set;
static bool g_want_screenshot;
static double g_screenshot_flash_start_time = -1.0;
// What became of the screenshot the last EndDraw took, in the player's words;
// empty when it took none.
static char g_screenshot_result[1200];
static bool g_force_exact_nearest;
static bool g_software_gl;      // the context draws on the processor
static bool g_software_warned;  // said once a process, not once a context
static bool g_refuse_software;  // Init gives a software context up
static bool g_refused_software; // the last Init did

static const char kVertexShader[] =
    "#version 330 core\n"
    "layout(location = 0) in vec3 aPos;\n"
    "layout(location = 1) in vec2 aTexCoord;\n"
    "out vec2 TexCoord;\n"
    "void main() {\n"
    "  gl_Position = vec4(aPos, 1.0);\n"
    "  TexCoord = aTexCoord;\n"
    "}\n";

// Exact nearest: each window pixel picks the texel its centre falls in, in
// integer arithmetic, so odd scales never show the seams that rounding in a
// filtered lookup gives.
static const char kFragmentShader[] =
    "in vec2 TexCoord;\n"
    "out vec4 FragColor;\n"
    "uniform sampler2D texture1;\n"
    "uniform bool exactNearest;\n"
    "uniform ivec4 nearestViewport;\n"
    "void main() {\n"
    "  if (!EXACT_NEAREST_BUILT || !exactNearest) {\n"
    "    FragColor = texture(texture1, TexCoord);\n"
    "    return;\n"
    "  }\n"
    "  ivec2 size = textureSize(texture1, 0);\n"
    "  ivec2 p = ivec2(int(gl_FragCoord.x) - nearestViewport.x,\n"
    "                  nearestViewport.w - 1 - (int(gl_FragCoord.y) - nearestViewport.y));\n"
    "  ivec2 texel = ((2 * p + 1) * size) / (2 * nearestViewport.zw);\n"
    "  texel = clamp(texel, ivec2(0), size - 1);\n"
    "  FragColor = texelFetch(texture1, texel, 0);\n"
    "}\n";

static const char kFlashShader[] =
    "out vec4 FragColor;\n"
    "uniform vec4 color;\n"
    "void main() { FragColor = color; }\n";

static double now_seconds(void) {
  return (double)SDL_GetPerformanceCounter() / (double)SDL_GetPerformanceFrequency();
}

static GLuint compile_stage(GLenum type, const char *source, bool *ok) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint success = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &success);
  if (!success) {
    char log[512];
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::printf("%s\n", log);
    *ok = false;
  }
  return shader;
}

// Builds one of the renderer's own programs; false when it does not compile
// or link, since presenting without it would show nothing. The fragment
// source gets the version line and the prelude (defines) in front.
static bool build_program(const char *prelude, const char *fragment, GLuint *program) {
  bool ok = true;
  GLuint vs = compile_stage(GL_VERTEX_SHADER, kVertexShader, &ok);
  std::string source = std::string("#version 330 core\n") + prelude + fragment;
  GLuint fs = compile_stage(GL_FRAGMENT_SHADER, source.c_str(), &ok);
  *program = glCreateProgram();
  glAttachShader(*program, vs);
  glAttachShader(*program, fs);
  glLinkProgram(*program);
  GLint linked = 0;
  glGetProgramiv(*program, GL_LINK_STATUS, &linked);
  if (!linked) {
    char log[512];
    glGetProgramInfoLog(*program, sizeof log, nullptr, log);
    std::printf("%s\n", log);
    ok = false;
  }
  glDeleteShader(vs);
  glDeleteShader(fs);
  return ok;
}

static void apply_swap_interval(void) {
  int interval = g_vsync_set ? g_vsync_override : video_settings().disable_frame_delay ? 0 : 1;
  // SDL 2 returns non-zero when the driver refuses an interval; adaptive
  // vsync falls back to plain vsync then.
  if (SDL_GL_SetSwapInterval(interval) != 0 && interval < 0) SDL_GL_SetSwapInterval(1);
}

// The one way a preset goes: its programs and textures freed, and nothing
// left to say of it. Needs the context current.
static void unload_preset(void) {
  GlslShader_Destroy(g_glsl_shader);
  g_glsl_shader = nullptr;
  g_preset_notice.clear();
  g_preset_use = kPresetUseUnsaid;
}

static void resolve_preset(void) {
  const VideoSettings settings = video_settings();
  const char *path = settings.shader ? settings.shader : "";
  if (std::strlen(path) >= sizeof g_shader_path) {
    // Not used, as a preset that does not load is not: the picture goes
    // plain (an earlier preset stays no longer) and the screen says why.
    if (!g_shader_refused) {
      std::fprintf(stderr, "Shader: path of %zu characters is too long (at most %zu)\n", std::strlen(path),
                   sizeof g_shader_path - 1);
      video_notice_about(kPresetSubject,
                         "Shader not loaded: %s\nIts path is %zu characters long; at most %zu can be used",
                         GlslShader_FileName(path), std::strlen(path), sizeof g_shader_path - 1);
    }
    g_shader_refused = true;
    unload_preset();
    g_shader_resolved = true;
    g_shader_path[0] = 0;
    return;
  }
  g_shader_refused = false;
  if (g_shader_resolved && std::strcmp(path, g_shader_path) == 0) return;
  unload_preset();
  g_shader_resolved = true;
  std::memcpy(g_shader_path, path, std::strlen(path) + 1);
  if (!*path) return;
  g_glsl_shader = GlslShader_CreateFromFile(path);
  // Otherwise a preset that fails leaves the plain picture with the reason
  // only on a terminal the user may never see.
  // What failed and why are one notice, the reason on a line of its own.
  // One that loads is said at its first use, once its passes are found to
  // fit the picture and the window (use_preset): never "loaded" and then
  // "not loaded" for one run of it.
  if (g_glsl_shader && *GlslShader_LastWarning()) {
    // Loaded, but not whole: the screen says what is missing, every
    // texture of it, one line each.
    const char *missing = GlslShader_LastWarning();
    const size_t count = 1 + (size_t)std::count(missing, missing + std::strlen(missing), '\n');
    g_preset_notice = (count == 1 ? std::string("Shader loaded without a texture: ")
                                  : "Shader loaded without " + std::to_string(count) + " textures: ") +
                      GlslShader_FileName(path) + "\n" + missing;
  } else if (g_glsl_shader) {
    g_preset_notice = std::string("Shader loaded: ") + GlslShader_FileName(path);
  } else {
    // The whole path the loader tried: a relative one is read from the
    // folder the program anchored to, which the user may not think of.
    char tried[4096], shown[4096];
    if (!GlslShader_LocateFile(path, tried, sizeof tried)) std::snprintf(tried, sizeof tried, "%s", path);
    platform_message_path(tried, shown, sizeof shown);
    if (*GlslShader_LastError())
      video_notice_about(kPresetSubject, "Shader not loaded: %s\n%s", shown, GlslShader_LastError());
    else video_notice_about(kPresetSubject, "Shader not loaded: %s", shown);
  }
}

bool opengl_renderer_is_software(const char *renderer) {
  if (!renderer) return false;
  for (const char *name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "GDI Generic"})
    if (std::strstr(renderer, name)) return true;
  return false;
}

bool OpenGLRenderer_IsSoftware(void) { return g_context && g_software_gl; }

void OpenGLRenderer_RefuseSoftware(bool refuse) { g_refuse_software = refuse; }

bool OpenGLRenderer_RefusedSoftware(void) { return g_refused_software; }

// HD mode 7 redraws every mode-7 line at its scale; on a software
// rasteriser that takes several cores for 60 frames a second, or drops
// frames, and the user should know why.
static void warn_software_mode7(const VideoSettings &settings) {
  if (!g_software_gl || g_software_warned || !settings.mode7_enabled) return;
  g_software_warned = true;
  video_notice("OpenGL is not hardware accelerated: HD mode 7 will be slow");
}

static SDL_GLContext create_context(int major, int minor) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
  return SDL_GL_CreateContext(g_window);
}

bool OpenGLRenderer_Create(RendererFuncs *funcs) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  *funcs = kOpenGLRendererFuncs;
  return true;
}

bool OpenGLRenderer_Init(SDL_Window *window) {
  g_window = window;
  g_refused_software = false;
  g_context = create_context(4, 0);
  if (!g_context) g_context = create_context(3, 3);
  if (!g_context) {
    std::fprintf(stderr, "OpenGL: no 3.3 core context: %s\n", SDL_GetError());
    return false;
  }
  SDL_GL_MakeCurrent(window, g_context);
  apply_swap_interval();
  int version = gl_loader_load() ? gl_loader_context_version() : 0;
  if (version < 33) {
    std::fprintf(stderr, "OpenGL: the context is older than 3.3\n");
    SDL_GL_DeleteContext(g_context);
    g_context = nullptr;
    return false;
  }

  const char *renderer = (const char *)glGetString(GL_RENDERER);
  g_software_gl = opengl_renderer_is_software(renderer);
  if (g_software_gl && g_refuse_software) {
    std::fprintf(stderr, "OpenGL: %s draws on the processor; the output is left to SDL\n", renderer);
    SDL_SetError("software OpenGL (%s)", renderer);
    SDL_GL_DeleteContext(g_context);
    g_context = nullptr;
    g_software_gl = false;
    g_refused_software = true;
    return false;
  }
  glGenTextures(1, &g_texture);
  g_texture_width = g_texture_height = 0;
  static const float kVertices[20] = {-1, 1, 0, 0, 0, -1, -1, 0, 0, 1, 1, 1, 0, 1, 0, 1, -1, 0, 1, 1};
  glGenVertexArrays(1, &g_VAO);
  glGenBuffers(1, &g_VBO);
  glBindVertexArray(g_VAO);
  glBindBuffer(GL_ARRAY_BUFFER, g_VBO);
  glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), (void *)0);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), (void *)(3 * sizeof(float)));
  glEnableVertexAttribArray(1);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  // The filtered-only twin exists because a software rasteriser (llvmpipe)
  // runs both sides of a branch on a uniform: with the exact path compiled
  // in, every native frame paid for its integer divisions (3x the cost).
  bool ok = build_program("#define EXACT_NEAREST_BUILT true\n", kFragmentShader, &g_program);
  ok = build_program("#define EXACT_NEAREST_BUILT false\n", kFragmentShader, &g_filtered_program) && ok;
  ok = build_program("", kFlashShader, &g_flash_program) && ok;
  if (!ok) {
    std::fprintf(stderr, "OpenGL: the presentation programs did not build\n");
    OpenGLRenderer_Destroy();
    return false;
  }
  g_loc_texture1 = glGetUniformLocation(g_program, "texture1");
  g_loc_exact_nearest = glGetUniformLocation(g_program, "exactNearest");
  g_loc_nearest_viewport = glGetUniformLocation(g_program, "nearestViewport");
  g_loc_filtered_texture1 = glGetUniformLocation(g_filtered_program, "texture1");
  g_loc_color = glGetUniformLocation(g_flash_program, "color");
  resolve_preset();
  return true;
}

void OpenGLRenderer_Destroy(void) {
  if (g_context) SDL_GL_MakeCurrent(g_window, g_context);
  if (g_context) {
    unload_preset();
    SnesHdGpuDestroy(g_hd_gpu);
    if (g_texture) glDeleteTextures(1, &g_texture);
    if (g_program) glDeleteProgram(g_program);
    if (g_filtered_program) glDeleteProgram(g_filtered_program);
    if (g_flash_program) glDeleteProgram(g_flash_program);
    if (g_VAO) glDeleteVertexArrays(1, &g_VAO);
    if (g_VBO) glDeleteBuffers(1, &g_VBO);
    g_hd_gpu = nullptr;
    g_hd_tried = false;
  }
  g_shader_resolved = false;
  g_shader_path[0] = 0;
  g_texture = g_program = g_filtered_program = g_flash_program = g_VAO = g_VBO = 0;
  g_texture_width = g_texture_height = 0;
  std::free(g_screen_buffer);
  g_screen_buffer = nullptr;
  g_screen_buffer_size = 0;
  if (g_context) SDL_GL_DeleteContext(g_context);
  g_context = nullptr;
}

void OpenGLRenderer_GetOutputSize(int *width, int *height) {
  *width = *height = 0;  // SDL leaves them unwritten without a window
  if (g_window) SDL_GetWindowSizeInPixels(g_window, width, height);
}

void OpenGLRenderer_BeginDraw(int width, int height, uint8_t **pixels, int *pitch) {
  g_hd_frame = nullptr;
  g_hd_overlay = nullptr;
  g_hd_overlay_pitch = 0;
  size_t need = width > 0 && height > 0 ? (size_t)width * (size_t)height : 0;
  if (need > g_screen_buffer_size) {
    std::free(g_screen_buffer);
    g_screen_buffer = (uint32_t *)std::malloc(need * 4);
    g_screen_buffer_size = g_screen_buffer ? need : 0;
  }
  g_draw_width = g_screen_buffer ? width : 0;
  g_draw_height = g_screen_buffer ? height : 0;
  *pixels = (uint8_t *)g_screen_buffer;
  *pitch = g_screen_buffer ? width * 4 : 0;
}

static void save_screenshot(int W, int H) {
  char *result = g_screenshot_result;
  const size_t size = sizeof g_screenshot_result;
  uint8_t *pixels = (uint8_t *)std::malloc((size_t)W * H * 4);
  if (!pixels) {
    std::fprintf(stderr, "Screenshot: no memory for %dx%d pixels\n", W, H);
    std::snprintf(result, size, "Screenshot not saved: no memory for %dx%d pixels", W, H);
    return;
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, W, H, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  platform_make_dir("screenshots");
  time_t t = time(nullptr);
  struct tm local_storage;
  struct tm *local = localtime_r(&t, &local_storage);
  char path[128];
  FILE *f = gl_screenshot_open(local, path, sizeof path);
  // The key gives no other sign than the flash, so the host says where the
  // file went, or that there is none (OpenGLRenderer_ScreenshotResult).
  if (!f) {
    const char *why = std::strerror(errno);
    std::fprintf(stderr, "Screenshot: couldn't open '%s' for writing\n", path);
    std::snprintf(result, size, "Screenshot not saved: %s (%s)", path, why);
  } else {
    Picture picture = picture_of((const uint32_t *)pixels, W, H);
    picture.bottom_up = true;  // glReadPixels starts at the window's bottom row
    bool written = picture_write_stream(&picture, kPictureBmp, f);
    written = std::fclose(f) == 0 && written;
    if (written) {
      std::printf("Screenshot saved: %s\n", path);
      std::fflush(stdout);
      std::snprintf(result, size, "Screenshot saved: %s", path);
      g_screenshot_flash_start_time = now_seconds();
    } else {
      std::fprintf(stderr, "Screenshot: couldn't write '%s'\n", path);
      std::snprintf(result, size, "Screenshot not saved: %s could not be written whole", path);
    }
  }
  std::free(pixels);
}

// Whether the loaded preset renders this picture into this viewport. All
// it would take is reckoned before every use (GlslShader_PassesFit), so a
// window grown past it, fullscreen or HD mode 7's larger picture are caught
// at their first frame, and the way back too:
// - one that fits is used; the screen says so at its first use ("Shader
//   loaded"), and again when it is used again after a time it did not fit;
// - one that does not fit now but would in a smaller window (or with the
//   game's own picture in place of HD mode 7's) stays loaded and is not
//   used while so; the screen says so once, and the plain picture shows;
// - one that fits no window at all, not even a viewport of 1 x 1 with the
//   game's own picture (a typo's scale of 1e30, twenty passes each doubling
//   the last), is unloaded, as a preset that fails to load is, until the
//   Shader setting changes.
// Each change is said in place of the one before it, so a window dragged
// back and forth across the limit leaves no line of notices behind it.
static bool use_preset(int picture_w, int picture_h, int frame_w, int frame_h, const GlViewport &vp) {
  if (!g_glsl_shader) return false;
  char why[256];
  const char *name = GlslShader_FileName(g_shader_path);
  if (GlslShader_PassesFit(g_glsl_shader, picture_w, picture_h, vp.width, vp.height, why, sizeof why)) {
    if (!g_preset_notice.empty()) {
      video_notice_about(kPresetSubject, "%s", g_preset_notice.c_str());
      g_preset_notice.clear();
    } else if (g_preset_use == kPresetNotUsed) {
      std::fprintf(stderr, "Shader used again: %s: it fits %d x %d pixels\n", g_shader_path, vp.width, vp.height);
      video_notice_about(kPresetSubject, "Shader used again: %s", name);
    }
    g_preset_use = kPresetUsed;
    return true;
  }
  char least[256];
  if (!GlslShader_PassesFit(g_glsl_shader, frame_w, frame_h, 1, 1, least, sizeof least)) {
    std::fprintf(stderr, "Shader not loaded: %s: %s\n", g_shader_path, why);
    video_notice_about(kPresetSubject, "Shader not loaded: %s\n%s", why, name);
    unload_preset();
    return false;
  }
  if (g_preset_use != kPresetNotUsed) {
    std::fprintf(stderr, "Shader not used at this size: %s: %s\n", g_shader_path, why);
    video_notice_about(kPresetSubject, "Shader not used at this size: %s\n%s is used as soon as it fits", why, name);
    g_preset_use = kPresetNotUsed;
  }
  return false;
}

void OpenGLRenderer_EndDraw(void) {
  g_screenshot_result[0] = 0;
  if (!g_context) return;
  int W = 0, H = 0;
  OpenGLRenderer_GetOutputSize(&W, &H);
  int w = g_draw_width, h = g_draw_height;
  const VideoSettings settings = video_settings();
  GlViewport vp = gl_viewport_compute(w, h, W, H, settings.ignore_aspect_ratio, settings.display_aspect,
                                      g_compute_viewport);
  warn_software_mode7(settings);

  // HD mode 7: the frame's mode-7 picture redrawn on the GPU. Any failure
  // (no re-rasteriser, render refused, GL error) presents the frame buffer.
  bool hd = false;
  GlTextureWithSize picture = {g_texture, (uint16_t)w, (uint16_t)h};
  // The frame buffer stands in for the frame's native pixels, so the HD
  // frame must be of the very same size.
  if (g_hd_frame && settings.mode7_enabled && w > 0 && h > 0 && g_screen_buffer &&
      g_hd_frame->width == (uint32_t)w && g_hd_frame->line_count == (uint32_t)h) {
    if (!g_hd_tried) {
      g_hd_tried = true;
      g_hd_gpu = SnesHdGpuCreate();
    }
    SnesHdGpuResult result;
    const bool visible_samples = !settings.linear_filtering && !g_glsl_shader;
    if (g_hd_gpu &&
        SnesHdGpuRender(g_hd_gpu, g_hd_frame, settings.mode7_scale, (uint32_t)vp.width, (uint32_t)vp.height,
                        visible_samples, 0x8000000, g_screen_buffer, (uint64_t)w * 4, g_hd_overlay,
                        g_hd_overlay ? (uint64_t)g_hd_overlay_pitch : 0, &result)) {
      picture = {result.texture, (uint16_t)result.width, (uint16_t)result.height};
      hd = true;
    }
  }
  if (!hd && w > 0 && h > 0 && g_screen_buffer) {
    glBindTexture(GL_TEXTURE_2D, g_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (w == g_texture_width && h == g_texture_height) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, g_screen_buffer);
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, g_screen_buffer);
      g_texture_width = (uint16_t)w;
      g_texture_height = (uint16_t)h;
    }
  }

  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, W > 0 ? W : 1, H > 0 ? H : 1);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);

  if (w > 0 && h > 0) {
    if (use_preset(picture.width, picture.height, w, h, vp)) {
      GlslShader_Render(g_glsl_shader, &picture, vp.x, vp.y, vp.width, vp.height);
    } else {
      glViewport(vp.x, vp.y, vp.width, vp.height);
      bool exact = (hd || g_force_exact_nearest) && !settings.linear_filtering;
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, picture.gl_texture);
      if (exact) {
        glUseProgram(g_program);
        glUniform1i(g_loc_texture1, 0);
        glUniform1i(g_loc_exact_nearest, 1);
        glUniform4i(g_loc_nearest_viewport, vp.x, vp.y, vp.width, vp.height);
      } else {
        glUseProgram(g_filtered_program);
        glUniform1i(g_loc_filtered_texture1, 0);
      }
      GLint filter = settings.linear_filtering ? GL_LINEAR : GL_NEAREST;
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glBindVertexArray(g_VAO);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      glBindVertexArray(0);
      glUseProgram(0);
    }
  }

  if (g_want_screenshot) {
    g_want_screenshot = false;
    if (W > 0 && H > 0) save_screenshot(W, H);
  }

  if (g_screenshot_flash_start_time >= 0) {
    double e = now_seconds() - g_screenshot_flash_start_time;
    if (e >= 0.15) {
      g_screenshot_flash_start_time = -1;
    } else {
      glViewport(0, 0, W, H);
      glUseProgram(g_flash_program);
      glUniform4f(g_loc_color, 1, 1, 1, (float)(0.5 * (1.0 - e / 0.15)));
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glBindVertexArray(g_VAO);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      glBindVertexArray(0);
      glDisable(GL_BLEND);
      glUseProgram(0);
    }
  }
  SDL_GL_SwapWindow(g_window);
}

void OpenGLRenderer_Reconfigure(int) {
  if (g_context) SDL_GL_MakeCurrent(g_window, g_context);
  apply_swap_interval();
  if (g_context) resolve_preset();
}

void OpenGLRenderer_RequestScreenshot(void) { g_want_screenshot = true; }

bool OpenGLRenderer_FlashShowing(void) { return g_screenshot_flash_start_time >= 0; }

const char *OpenGLRenderer_ScreenshotResult(void) { return g_screenshot_result[0] ? g_screenshot_result : nullptr; }

void halvex_opengl_set_hd(const SnesHdFrame *frame, const uint32_t *overlay, int pitch) {
  g_hd_frame = frame;
  g_hd_overlay = overlay;
  g_hd_overlay_pitch = pitch;
}

void halvex_opengl_set_viewport(OpenGLViewportHook *hook) { g_compute_viewport = hook; }

void halvex_opengl_set_vsync(int interval) {
  g_vsync_override = interval;
  g_vsync_set = true;
}

GlslShader *OpenGLRenderer_Preset(void) { return g_glsl_shader; }

void opengl_renderer_force_exact_nearest(bool on) { g_force_exact_nearest = on; }
