// The program itself on the Xvfb display: the software output without the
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
#include "host/app/game_descriptor.h"
#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

bool gl_config_have_display(void) {
  if (getenv("DISPLAY")) return true;
  if (getenv("CI") && *getenv("CI")) ADD_FAILURE() << "no X display under CI";
  return false;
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
  if (!gl_config_have_display()) GTEST_SKIP() << "no X display";
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  std::vector<std::string> env = program_display_env();
  env.push_back("HALVEX_RUN_FRAMES=120");
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char *argv[] = {const_cast<char *>("./brinmoor"), const_cast<char *>("showcase.sfc"), nullptr};
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!std::freopen("run.out", "w", stdout) || !std::freopen("run.err", "w", stderr)) _exit(126);
    alarm(60);
    execve("./brinmoor", argv, envp.data());
    _exit(127);
  }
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
