// The first window on the screen it opens on, through the executable on an
// X display of the test's own (Xvfb), with the game's default config.ini
// (the first start writes it: WindowSize=1024x768). Where that size does
// not fit the screen with a window's borders, the window opens at the
// largest size of its shape that does, inside the screen; where it fits, it
// opens at 1024 x 768. Either way config.ini keeps the size as set, so that
// a larger screen later gets it. Without a window manager the borders are
// those of a usual decorated window; under one (openbox) they are its
// frame's, once it has told them, and the frame is inside the screen too.
#include <gtest/gtest.h>

#include <signal.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "host/app/window_run_fixture.h"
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

// Openbox puts the frame where the window asked its inside to go, so a
// window placed with a guess of the borders ended a title bar's height past
// the screen's bottom (before: 757 x 568 at y 51 on 1024 x 600, 981 x 736 at
// y 51 on 1366 x 768; 1024 x 768 at y 36 on 1280 x 800). Ctrl+wheel up then
// made the fitted window smaller (640 x 480) and wrote WindowSize = Auto and
// WindowScale = 2 for every later start. Where the first window was fitted
// there is no larger size that fits, so the window stays and config.ini is
// not rewritten; where 1024 x 768 fits as set, "bigger" goes on to the
// largest size of its shape that fits, never a smaller one.
TEST(FirstWindow, UnderAWindowManagerTheWindowAndItsFrameAreInsideTheScreenAndNeverShrinkOnWindowBigger) {
  const struct {
    const char *screen;
    int width, height;
    bool fitted;  // the first window did not open at 1024 x 768
  } cases[] = {
      {"1024x600x24", 1024, 600, true},
      {"1366x768x24", 1366, 768, true},
      {"1280x800x24", 1280, 800, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.screen);
    GameWindowRun run({.screen = c.screen, .width = c.width, .height = c.height});
    ASSERT_TRUE(run.started()) << run.why_not();
    X11Geometry g;
    EXPECT_TRUE(run.comes_inside(&g)) << g.width << "x" << g.height << " at " << g.x << "," << g.y << "\n"
                                      << program_file_text("run.err");
    EXPECT_GT(g.width, 640);
    EXPECT_LE(std::abs(g.width * 3 - g.height * 4), 4) << g.width << "x" << g.height;
    EXPECT_EQ(g.width == 1024 && g.height == 768, !c.fitted) << g.width << "x" << g.height;
    const std::string written = program_file_text("config.ini");
    EXPECT_NE(written.find("\nWindowSize=1024x768\n"), std::string::npos) << written;

    const std::string wheel_up = "xdotool mousemove --window " + run.window +
                                 " 100 100 keydown ctrl click 4 keyup ctrl >/dev/null 2>&1";
    ASSERT_EQ(std::system(wheel_up.c_str()), 0);
    X11Geometry after;
    if (c.fitted) {
      EXPECT_TRUE(program_file_says_within("run.err", " is as large as the screen allows; it stays", 30))
          << program_file_text("run.err");
      after = x11_window_geometry(run.window);
      EXPECT_EQ(after.width, g.width);
      EXPECT_EQ(after.height, g.height);
    } else {
      for (int i = 0; i < 200 && (after = x11_window_geometry(run.window)).width == g.width; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_GT(after.width, g.width);
      EXPECT_GE(after.height, g.height);
      EXPECT_TRUE(run.comes_inside(&after)) << after.width << "x" << after.height << " at " << after.x << ","
                                            << after.y;
    }
    ASSERT_EQ(kill(run.pid, SIGTERM), 0);
    EXPECT_EQ(program_wait_exit(run.pid, 30), 0) << program_file_text("run.err");
    run.pid = -1;
    if (c.fitted) {
      EXPECT_EQ(program_file_text("config.ini"), written);
    }
  }
}

// With no window manager the first window leaves a usual title bar's room
// above it (757 x 568 at 134, 31 on 1024 x 600), but "bigger" counted no
// border at all and took that room (800 x 600 at 34, 0), and "smaller" then
// "bigger" never came back to 757 x 568. The keys count the same usual
// borders as the first window: it is as large as the screen allows.
TEST(FirstWindow, WithNoWindowManagerBiggerLeavesTheFittedFirstWindowAsItIs) {
  GameWindowRun run({.manager = X11Manager::kNone});
  ASSERT_TRUE(run.started()) << run.why_not();
  ASSERT_TRUE(program_file_says_within("run.err", "entering main loop", 60)) << program_file_text("run.err");
  const X11Geometry g = x11_window_geometry(run.window);
  ASSERT_EQ(g.width, 757);
  ASSERT_EQ(g.height, 568);
  ASSERT_TRUE(run.wheel(4));
  EXPECT_TRUE(program_file_says_within("run.err", " is as large as the screen allows; it stays", 30))
      << program_file_text("run.err");
  const X11Geometry after = x11_window_geometry(run.window);
  EXPECT_EQ(after.width, g.width);
  EXPECT_EQ(after.height, g.height);
  EXPECT_EQ(after.x, g.x);
  EXPECT_EQ(after.y, g.y);
  EXPECT_EQ(run.end(), 0) << program_file_text("run.err");
}

// Fullscreen=1 on a small screen, then Alt+Enter: the window came back at
// the WindowSize of 1024 x 768, its title bar above the screen (before:
// 1024 x 768 at y -64 on 1024 x 600). It comes back fitted and placed as
// the first window is.
TEST(FirstWindow, LeavingAFullscreenStartUnderAWindowManagerGivesAWindowInsideTheScreen) {
  GameWindowRun run({.line = "\nFullscreen=0\n", .replaced_by = "\nFullscreen=1\n"});
  ASSERT_TRUE(run.started()) << run.why_not();
  ASSERT_TRUE(program_file_says_within("run.err", "entering main loop", 60)) << program_file_text("run.err");
  const X11Geometry full = x11_window_geometry(run.window);
  EXPECT_EQ(full.width, 1024);
  EXPECT_EQ(full.height, 600);
  ASSERT_TRUE(x11_press_key(run.window, "alt+Return"));
  X11Geometry g;
  EXPECT_TRUE(run.comes_inside(&g)) << g.width << "x" << g.height << " at " << g.x << "," << g.y << "\n"
                                    << program_file_text("run.err");
  EXPECT_GT(g.width, 640);
  EXPECT_LE(std::abs(g.width * 3 - g.height * 4), 4) << g.width << "x" << g.height;
  ASSERT_EQ(kill(run.pid, SIGTERM), 0);
  EXPECT_EQ(program_wait_exit(run.pid, 30), 0) << program_file_text("run.err");
  run.pid = -1;
  const std::string written = program_file_text("config.ini");
  EXPECT_NE(written.find("\nWindowSize=1024x768\n"), std::string::npos) << written;
}

// A fitted window made smaller with Ctrl+wheel down comes back to the
// fitted size with Ctrl+wheel up: past the largest whole scale that fits,
// "bigger" goes on to the largest size of the shape that fits (before, the
// window stayed at 640 x 480 and the screen said it was as large as the
// screen allows). What the keys left is what the next start opens at.
TEST(FirstWindow, UnderAWindowManagerSmallerThenBiggerComesBackToTheFittedSize) {
  X11Geometry fitted;
  {
    GameWindowRun run({});
    ASSERT_TRUE(run.started()) << run.why_not();
    ASSERT_TRUE(run.comes_inside(&fitted)) << program_file_text("run.err");
    const auto wheel = [&](int button) {
      const std::string command = "xdotool mousemove --window " + run.window + " 100 100 keydown ctrl click " +
                                  std::to_string(button) + " keyup ctrl >/dev/null 2>&1";
      return std::system(command.c_str()) == 0;
    };
    // The window manager acts on the program's requests in its own time.
    const auto comes_to = [&](int width, int height) {
      for (int i = 0; i < 200; i++) {
        const X11Geometry g = x11_window_geometry(run.window);
        if (g.width == width && g.height == height) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return false;
    };
    ASSERT_TRUE(wheel(5));
    EXPECT_TRUE(comes_to(640, 480)) << program_file_text("run.err");
    ASSERT_TRUE(wheel(4));
    EXPECT_TRUE(comes_to(fitted.width, fitted.height)) << program_file_text("run.err");
    X11Geometry g;
    EXPECT_TRUE(run.comes_inside(&g)) << g.width << "x" << g.height << " at " << g.x << "," << g.y;
    EXPECT_EQ(program_file_text("run.err").find("as large as the screen allows"), std::string::npos);
    ASSERT_EQ(kill(run.pid, SIGTERM), 0);
    EXPECT_EQ(program_wait_exit(run.pid, 30), 0) << program_file_text("run.err");
    run.pid = -1;
  }
  GameWindowRun again({});
  ASSERT_TRUE(again.started()) << again.why_not();
  X11Geometry g;
  EXPECT_TRUE(again.comes_inside(&g)) << program_file_text("run.err");
  EXPECT_EQ(g.width, fitted.width);
  EXPECT_EQ(g.height, fitted.height);
  ASSERT_EQ(kill(again.pid, SIGTERM), 0);
  EXPECT_EQ(program_wait_exit(again.pid, 30), 0) << program_file_text("run.err");
  again.pid = -1;
}

}  // namespace
