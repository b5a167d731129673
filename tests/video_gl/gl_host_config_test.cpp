// The program itself on the Xvfb display: the output config.ini asks for
// after a run has rewritten the file, and the software output without the
// OpenGL driver.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/game_module.h"
#include "host/game_descriptor.h"
#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

// A first start whose run changed a setting (the volume drill) rewrites the
// game's config.ini: it keeps what the file said, line for line, pinning no
// renderer and adding no HD mode 7 rows. Choosing OpenGL in it afterwards,
// as the README says, then gives the OpenGL output.
TEST(GlHostConfig, OutputMethodStillChoosesTheOutputAfterARewrite) {
  if (!program_have_display()) GTEST_SKIP() << "no X display";
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  ProgramRun first = program_run_headless({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=60", "HALVEX_VOLUME_DEMO=30"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  std::string text = program_file_text("config.ini");
  ASSERT_NE(text, kGameHost.default_config_ini) << "the volume drill changed nothing to write";
  for (const char *absent : {"\nRenderer", "Mode7"}) EXPECT_EQ(text.find(absent), std::string::npos) << text;
  const std::string from = "OutputMethod=SDL-Software\n";
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, from.size(), "OutputMethod = OpenGL\n");
  std::ofstream("config.ini", std::ios::binary | std::ios::trunc) << text;

  ProgramRun second = program_run_display({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_NE(second.err.find("renderer initialized: opengl"), std::string::npos) << second.err;
  EXPECT_EQ(second.err.find("overrides OutputMethod"), std::string::npos) << second.err;
}

std::string gl_config_maps(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/maps");
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The game's default output, SDL-Software, presents the window surface
// itself: once the renderer is up (the program creates saves/ right after),
// no OpenGL library, software rasteriser or LLVM is mapped into the process.
TEST(GlHostConfig, TheSoftwareOutputLoadsNoOpenGL) {
  if (!program_have_display()) GTEST_SKIP() << "no X display";
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  const pid_t pid = program_start({"showcase.sfc"}, program_env_with(program_display_env(), {"HALVEX_RUN_FRAMES=120"}),
                                  "run.out", "run.err", 60);
  ASSERT_GE(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists("saves") && std::chrono::steady_clock::now() < deadline &&
         waitpid(pid, nullptr, WNOHANG) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::string maps = gl_config_maps(pid);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(std::filesystem::exists("saves")) << program_file_text("run.err");
  ASSERT_FALSE(maps.empty());
  for (const char *library : {"libGL", "libGLX", "swrast", "libLLVM"})
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program_file_text("run.err");
  EXPECT_NE(program_file_text("run.err").find("renderer initialized: sdl-software"), std::string::npos);
}

}  // namespace
