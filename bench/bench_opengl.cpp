// Cost per presented frame of the OpenGL renderer: a 256 x 224 frame
// uploaded, drawn into a 1280 x 960 window and swapped with vsync off, once
// plain and once through a two-pass preset. Needs a display; on a headless
// machine run it as "xvfb-run -a build/bench/bench_opengl" (llvmpipe).
#include <SDL.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/config/config.h"
#include "host/render/renderer.h"
#include "video/gl/opengl_renderer.h"
#include "video/gl_loader.h"

static const char kPass[] =
    "#if defined(VERTEX)\n"
    "in vec2 VertexCoord;\nin vec2 TexCoord;\nout vec2 vTex;\nuniform mat4 MVPMatrix;\n"
    "void main() { gl_Position = MVPMatrix * vec4(VertexCoord, 0.0, 1.0); vTex = TexCoord; }\n"
    "#elif defined(FRAGMENT)\n"
    "in vec2 vTex;\nout vec4 FragColor;\nuniform sampler2D Texture;\nuniform vec2 InputSize;\n"
    "void main() {\n"
    "  vec2 d = 1.0 / InputSize;\n"
    "  FragColor = 0.5 * texture(Texture, vTex) + 0.125 * (texture(Texture, vTex + vec2(d.x, 0.0)) +\n"
    "      texture(Texture, vTex - vec2(d.x, 0.0)) + texture(Texture, vTex + vec2(0.0, d.y)) +\n"
    "      texture(Texture, vTex - vec2(0.0, d.y)));\n"
    "}\n#endif\n";

// Processor time of the whole process (all of llvmpipe's threads), which a
// busy machine disturbs less than the wall clock.
static double cpu_ms(void) {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// A scanline pass: one fetch, every other pair of window rows darkened.
static const char kScanline[] =
    "#if defined(VERTEX)\n"
    "in vec2 VertexCoord;\nin vec2 TexCoord;\nout vec2 vTex;\nuniform mat4 MVPMatrix;\n"
    "void main() { gl_Position = MVPMatrix * vec4(VertexCoord, 0.0, 1.0); vTex = TexCoord; }\n"
    "#elif defined(FRAGMENT)\n"
    "in vec2 vTex;\nout vec4 FragColor;\nuniform sampler2D Texture;\n"
    "void main() {\n"
    "  float shade = mod(floor(gl_FragCoord.y), 4.0) < 2.0 ? 1.0 : 0.6;\n"
    "  FragColor = vec4(texture(Texture, vTex).rgb * shade, 1.0);\n"
    "}\n#endif\n";

static double run(int frames, std::vector<uint32_t> &frame, double *cpu_per_frame) {
  uint8_t *target;
  int pitch;
  double cpu_start = cpu_ms();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; i++) {
    OpenGLRenderer_BeginDraw(256, 224, &target, &pitch);
    frame[(size_t)(i % 224) * 256] = (uint32_t)i;  // a changing frame
    std::memcpy(target, frame.data(), frame.size() * 4);
    OpenGLRenderer_EndDraw();
  }
  glFinish();
  *cpu_per_frame = (cpu_ms() - cpu_start) / frames;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / frames;
}

int main() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "bench_opengl: %s\n", SDL_GetError());
    return 1;
  }
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench_opengl_preset";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "pass.glsl") << kPass;
  std::ofstream(dir / "scanline.glsl") << kScanline;
  // Two chains of two passes: a 2x linear pre-scale then scanlines (one
  // fetch a pixel), and a five-tap blur at 2x then again at the viewport.
  std::ofstream(dir / "two.glslp") << "shaders = 2\nshader0 = scanline.glsl\nscale_type0 = source\nscale0 = 2\n"
                                      "filter_linear0 = true\nshader1 = scanline.glsl\n";
  std::ofstream(dir / "blur.glslp") << "shaders = 2\nshader0 = pass.glsl\nscale_type0 = source\nscale0 = 2\n"
                                       "filter_linear0 = true\nshader1 = pass.glsl\n";
  std::string presets[2] = {(dir / "two.glslp").string(), (dir / "blur.glslp").string()};
  const char *labels[3] = {"plain (nearest)", "two-pass scale + scanline", "two-pass five-tap blur"};
  std::vector<uint32_t> frame(256 * 224);
  for (size_t i = 0; i < frame.size(); i++) frame[i] = (uint32_t)(i * 2654435761u) & 0xFFFFFF;
  const int frames = 300;
  for (int with_preset = 0; with_preset < 3; with_preset++) {
    g_config.shader = with_preset ? presets[with_preset - 1].data() : nullptr;
    RendererFuncs funcs;
    OpenGLRenderer_Create(&funcs);
    halvex_opengl_set_vsync(0);
    SDL_Window *window = SDL_CreateWindow("bench_opengl", 0, 0, 1280, 960, SDL_WINDOW_OPENGL);
    if (!window || !funcs.Init(window)) {
      std::fprintf(stderr, "bench_opengl: no OpenGL 3.3 context (%s)\n", SDL_GetError());
      return 1;
    }
    double cpu;
    run(30, frame, &cpu);  // warm-up: first uploads and shader compiles
    double ms = run(frames, frame, &cpu);
    std::printf("%-28s %7.3f ms per frame, %7.3f ms processor time (%s)\n", labels[with_preset], ms, cpu,
                (const char *)glGetString(GL_RENDERER));
    if (!with_preset) {
      // The swap alone: on llvmpipe under Xvfb it copies the whole window to
      // the X server, which bounds what the renderer itself can save.
      auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < frames; i++) SDL_GL_SwapWindow(window);
      glFinish();
      double swap = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      std::printf("%-28s %7.3f ms per frame\n", "of which the swap alone", swap / frames);
    }
    OpenGLRenderer_Destroy();
    SDL_DestroyWindow(window);
  }
  g_config.shader = nullptr;
  std::filesystem::remove_all(dir);
  SDL_Quit();
  return 0;
}
