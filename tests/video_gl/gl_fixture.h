// A window with the OpenGL renderer on it, under Xvfb with Mesa. Without a
// context the test is skipped, or fails when CI is set.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

struct GlWindow {
  SDL_Window *window = nullptr;
  bool ready = false;
  // Opens a w x h window and runs the renderer's Create and Init.
  bool open(int w, int h);
  void close();
  ~GlWindow() { close(); }
};

// Presents one frame of 0x00RRGGBB pixels through BeginDraw and EndDraw.
void gl_present(const std::vector<uint32_t> &pixels, int w, int h);
// Presents the frame and reads the window back (bottom row first, as
// 0x00RRGGBB) through a screenshot; needs a scratch working directory.
std::vector<uint32_t> gl_present_and_read(const std::vector<uint32_t> &pixels, int w, int h, int window_w,
                                          int window_h);
// Writes a text file (directories must exist).
void gl_write_file(const std::string &path, const std::string &text);
// Skips (or, with CI set, fails) the current test when no context exists.
#define GL_REQUIRE(win, w, h)                                                            \
  do {                                                                                   \
    if (!(win).open((w), (h))) {                                                         \
      if (getenv("CI") && *getenv("CI")) FAIL() << "no OpenGL 3.3 context under CI";    \
      GTEST_SKIP() << "no OpenGL 3.3 context";                                           \
    }                                                                                    \
  } while (0)
