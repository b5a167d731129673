// The first window on the screen it opens on, through the executable on an
// X display of the test's own (Xvfb, no window manager), with the game's
// default config.ini (the first start writes it: WindowSize=1024x768).
// Where that size does not fit the screen with a window's borders, the
// window opens at the largest size of its shape that does, inside the
// screen; where it fits, it opens at 1024 x 768. Either way config.ini keeps
// the size as set, so that a larger screen later gets it.
#include <gtest/gtest.h>

#include <signal.h>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/own_display.h"
#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/saved_env.h"
#include "support/temp_dir.h"
#include "support/x11_window.h"

namespace {

TEST(FirstWindow, FitsTheScreenItOpensOnAndLeavesWindowSizeAsSet) {
  const struct {
    const char *screen;  // Xvfb's
    int width, height;
    bool fits;  // 1024 x 768 with a title bar's 31 rows and 1-pixel borders
  } cases[] = {
      {"1024x600x24", 1024, 600, false},  // weston's default output, a netbook's
      {"1366x768x24", 1366, 768, false},  // a common laptop's
      {"1600x1200x24", 1600, 1200, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.screen);
    TempDir dir;
    std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
    std::filesystem::copy_file(test_rom_path("showcase_hirom"), "a.sfc");
    OwnXServer x(c.screen);
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start (scripts/deps.sh installs it)";
    std::vector<std::string> env = program_env_with(program_display_env(), {"DISPLAY=" + x.display, "XAUTHORITY="});
    env = program_env_with(env, {"HALVEX_RUN_FRAMES=1000000", "SDL_VIDEODRIVER=x11"});
    const pid_t pid = program_start({"a.sfc"}, env, "run.out", "run.err", 120);
    ASSERT_GT(pid, 0);
    std::string window;
    {
      SavedEnv display_env;
      display_env.set("DISPLAY=" + x.display);
      window = x11_window_of(pid, 60);
      ASSERT_FALSE(window.empty()) << program_file_text("run.err");
      const X11Geometry g = x11_window_geometry(window);
      if (c.fits) {
        EXPECT_EQ(g.width, 1024);
        EXPECT_EQ(g.height, 768);
      } else {
        EXPECT_GT(g.width, 640);
        EXPECT_LE(g.width, c.width);
        EXPECT_LE(g.height, c.height);
        // The default 4:3, to the pixel that whole sizes allow.
        EXPECT_LE(std::abs(g.width * 3 - g.height * 4), 4) << g.width << "x" << g.height;
        EXPECT_GE(g.x, 0);
        EXPECT_GE(g.y, 0);
        EXPECT_LE(g.x + g.width, c.width);
        EXPECT_LE(g.y + g.height, c.height);
      }
    }
    const std::string written = program_file_text("config.ini");
    EXPECT_NE(written.find("\nWindowSize=1024x768\n"), std::string::npos) << written;
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(program_wait_exit(pid, 30), 0) << program_file_text("run.err");
    EXPECT_EQ(program_file_text("config.ini"), written);
  }
}

}  // namespace
