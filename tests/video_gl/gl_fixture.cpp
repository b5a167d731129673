/*
 * Opens an SDL window with the OpenGL renderer and pushes frames through it for tests.
 * GlWindow::open fills the renderer's function table, then runs its Init on the new window, and
 * close tears down in reverse order. gl_present copies a frame into the renderer's draw target,
 * and gl_present_and_read reads the result back from a screenshot file.
 */
#include "gl_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "host/render/renderer.h"
#include "video/gl/opengl_renderer.h"
#include "video/gl_loader.h"

bool GlWindow::open(int w, int h) {
  // SDL video is started only if it is not already running, so a test that started it keeps its
  // own.
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  RendererFuncs funcs;
  OpenGLRenderer_Create(&funcs);
  window = SDL_CreateWindow("gl test", 0, 0, w, h, SDL_WINDOW_OPENGL);
  if (!window) return false;
  ready = funcs.Init(window);
  return ready;
}

void GlWindow::close() {
  // Destroy runs only after a successful Init, so a failed open never tears down a renderer that
  // never started.
  if (ready) OpenGLRenderer_Destroy();
  ready = false;
  if (window) SDL_DestroyWindow(window);
  window = nullptr;
}

void gl_present(const std::vector<uint32_t> &pixels, int w, int h) {
  uint8_t *target = nullptr;
  int pitch = 0;
  OpenGLRenderer_BeginDraw(w, h, &target, &pitch);
  // Copies row by row because pitch may exceed w * 4; row y starts at y * pitch.
  for (int y = 0; y < h; y++) std::memcpy(target + (size_t)y * pitch, &pixels[(size_t)y * w], (size_t)w * 4);
  OpenGLRenderer_EndDraw();
}

std::vector<uint32_t> gl_present_and_read(const std::vector<uint32_t> &pixels, int w, int h, int window_w,
                                          int window_h) {
  // The screenshot reads the back buffer before the swap, which is the one
  // read-back that does not depend on the X server keeping a front buffer.
  std::filesystem::remove_all("screenshots");
  OpenGLRenderer_RequestScreenshot();
  testing::internal::CaptureStdout();
  gl_present(pixels, w, h);
  // Ends the capture and discards what the present printed.
  testing::internal::GetCapturedStdout();
  std::vector<uint32_t> out((size_t)window_w * window_h);
  for (auto &e : std::filesystem::directory_iterator("screenshots")) {
    std::ifstream f(e.path(), std::ios::binary);
    // Skips the 54-byte BMP header; if no screenshot was written, out stays all zero.
    f.seekg(54);
    f.read((char *)out.data(), (std::streamsize)(out.size() * 4));
  }
  std::filesystem::remove_all("screenshots");
  // Clears the top byte so pixels compare as 0x00RRGGBB.
  for (uint32_t &p : out) p &= 0xFFFFFF;
  return out;
}

void gl_write_file(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}
