// The program itself on the Xvfb display: OpenGL output comes up on a real
// context, and a context capped below 3.3 makes the host fall back to SDL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

std::string run_brinmoor(const std::vector<std::string> &extra_env) {
  std::vector<std::string> env = {"HALVEX_RUN_FRAMES=5"};
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  return program_run_display({"showcase.sfc"}, env).err;
}

TEST(GlHost, OpenGLOutputAndFallbackBelow33) {
  if (!program_have_display()) GTEST_SKIP() << "no X display";
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = OpenGL\n";
  std::string gl = run_brinmoor({});
  EXPECT_NE(gl.find("renderer initialized: opengl"), std::string::npos) << gl;
  EXPECT_NE(gl.find("exit: RUN_FRAMES reached after 5 frames"), std::string::npos) << gl;

  std::string capped = run_brinmoor({"MESA_GL_VERSION_OVERRIDE=3.0"});
  EXPECT_NE(capped.find("desktop GL unavailable; native SDL presentation"), std::string::npos) << capped;
  EXPECT_NE(capped.find("renderer initialized: sdl"), std::string::npos) << capped;
  EXPECT_NE(capped.find("exit: RUN_FRAMES reached after 5 frames"), std::string::npos) << capped;
}

}  // namespace

// A window that cannot be created ends the run with exit code 1 after the
// line on standard output, and a box says why and what to set: WindowSize
// for a size past SDL's limit, OutputMethod otherwise. A failure SDL gives
// no reason for (a visual the X server does not have) is told as such, not
// with whatever SDL said last about something else.
TEST(GlHost, AWindowThatCannotBeCreatedIsToldInABox) {
  ASSERT_TRUE(program_have_display());
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  const std::string config = dir.path + "/config.ini";
  struct Case {
    const char *graphics;  // config.ini's [Graphics] lines
    const char *env;       // one more setting for the run, or null
    std::string out, box;
  } cases[] = {
      {"OutputMethod = OpenGL\nWindowSize = 16385x2000\n", nullptr, "Failed to create window: Window is too large.\n",
       "[The game's window cannot open] The game's window of 16385 x 2000 pixels could not be created: Window is "
       "too large.\n\nSDL makes no window wider or taller than 16384 pixels: in the [Graphics] section of " +
           config + ", set WindowSize to a smaller size (such as 1024x768), or to Auto.\n"},
      {"OutputMethod = SDL-Software\nWindowSize = 2000x16400\n", nullptr,
       "Failed to create window: Window is too large.\n",
       "[The game's window cannot open] The game's window of 2000 x 16400 pixels could not be created: Window is "
       "too large.\n"},
      {"OutputMethod = OpenGL\n", "SDL_VIDEO_X11_WINDOW_VISUALID=0x7fffff", "Failed to create window: \n",
       "[The picture output cannot start] The OpenGL output could not be created (SDL gave no reason), nor the SDL "
       "output tried in its place: SDL gave no reason.\n\nAnother output may work on this system: in the [Graphics] "
       "section of " + config + ", set OutputMethod to SDL-Software.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.graphics);
    std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[Graphics]\n" << c.graphics;
    std::vector<std::string> env = {"HALVEX_RUN_FRAMES=5"};
    if (c.env) env.push_back(c.env);
    const ProgramRun r = program_run_display({"showcase.sfc"}, env);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.box), std::string::npos) << r.err;
  }
}
