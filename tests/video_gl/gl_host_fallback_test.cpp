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
