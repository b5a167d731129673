// The program itself on the Xvfb display: OpenGL output comes up on a real
// context, and a context capped below 3.3 makes the host fall back to SDL.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

std::string run_brinmoor(const std::vector<std::string> &extra_env) {
  std::vector<std::string> envs = {"SDL_AUDIODRIVER=dummy", "HALVEX_NO_DIALOGS=1", "HALVEX_RUN_FRAMES=5",
                                   "LIBGL_ALWAYS_SOFTWARE=1",
                                   "HOME=" + std::filesystem::current_path().string()};
  if (const char *display = getenv("DISPLAY")) envs.push_back(std::string("DISPLAY=") + display);
  if (const char *xauth = getenv("XAUTHORITY")) envs.push_back(std::string("XAUTHORITY=") + xauth);
  for (const auto &e : extra_env) envs.push_back(e);
  std::vector<char *> envp;
  for (auto &e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  char *argv[] = {const_cast<char *>("./brinmoor"), const_cast<char *>("showcase.sfc"), nullptr};
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("run.out", "w", stdout) || !std::freopen("run.err", "w", stderr)) _exit(126);
    alarm(60);
    execve("./brinmoor", argv, envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream f("run.err");
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(GlHost, OpenGLOutputAndFallbackBelow33) {
  if (!getenv("DISPLAY")) {
    if (getenv("CI") && *getenv("CI")) FAIL() << "no X display under CI";
    GTEST_SKIP() << "no X display";
  }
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
