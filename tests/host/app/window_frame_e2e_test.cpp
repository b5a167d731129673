// The window and the window manager's frame, through the executable on X
// displays of the tests' own (Xvfb): the program waits only for a frame
// that is coming, never with play stopped; it counts a frame that a window
// manager draws without telling it; and the window-size keys step from the
// window's own size.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// A window manager that was killed leaves its marks on the root window:
// its own window named there (gone with it) and the list of what it tells,
// the frame among them. Every start waited 5 s for a frame from it, with a
// black window (before: 30 frames took about 5 s longer than with no window
// manager). Now the marks are seen to be a dead one's, and no frame is
// waited for: the log, which says a wait for a frame that did not come,
// says none.
TEST(WindowFrame, AKilledWindowManagersMarksLeftOnTheRootMakeNoStartSlower) {
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "a.sfc");
  OwnXServer x("1024x600x24");
  ASSERT_FALSE(x.display.empty()) << "Xvfb did not start (scripts/deps.sh installs it)";
  {
    X11WindowManager manager(x.display);
    ASSERT_TRUE(manager.ready) << "openbox did not start (scripts/deps.sh installs it)";
    manager.kill_abruptly();
  }
  SavedEnv display_env;
  display_env.set("DISPLAY=" + x.display);
  const std::string marks = [] {
    std::string out;
    FILE *p = popen("xprop -root _NET_SUPPORTING_WM_CHECK _NET_SUPPORTED 2>/dev/null", "r");
    char buffer[4096];
    while (p && std::fgets(buffer, sizeof buffer, p)) out += buffer;
    if (p) pclose(p);
    return out;
  }();
  ASSERT_NE(marks.find("window id"), std::string::npos) << marks;
  ASSERT_NE(marks.find("_NET_FRAME_EXTENTS"), std::string::npos) << marks;
  const ProgramRun run = program_run(
      {"a.sfc"}, program_env_with(program_display_env(), {"DISPLAY=" + x.display, "XAUTHORITY=", "SDL_VIDEODRIVER=x11",
                                                          "HALVEX_RUN_FRAMES=30"}));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  for (const char *unsaid : {"had not framed the window", "told no frame", "inside the window manager's frame"})
    EXPECT_EQ(run.err.find(unsaid), std::string::npos) << unsaid << "\n" << run.err;
}

// Under Openbox a window with its border off (Shift+double-click) has a
// frame of nothing, and Openbox does not say it again when the window
// leaves fullscreen: the window stayed fullscreen 5 s with play stopped,
// then came back smaller and lower (before: 766 x 575 at 128, 0 came back
// as 756 x 568 at 134, 31). It comes back at once where it was, at its
// size, and the game runs on meanwhile (no long gap between two frames
// shown).
TEST(WindowFrame, ABorderlessWindowLeavesFullscreenAtOnceWhereItWasWithPlayGoingOn) {
  GameWindowRun run({.env = {"HALVEX_FRAME_TIMING=timing.csv"}});
  ASSERT_TRUE(run.started()) << run.why_not();
  X11Geometry g;
  ASSERT_TRUE(run.comes_inside(&g)) << program_file_text("run.err");
  ASSERT_TRUE(program_file_says_within("run.err", "entering main loop", 60)) << program_file_text("run.err");
  const std::string border_off = "xdotool mousemove --window " + run.window +
                                 " 100 100 keydown shift click --repeat 2 --delay 80 1 keyup shift >/dev/null 2>&1";
  ASSERT_EQ(std::system(border_off.c_str()), 0);
  X11Frame frame;
  for (int i = 0; i < 1200 && (frame = x11_window_frame(run.window)).top != 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(frame.known && frame.top == 0 && frame.left == 0) << "the border did not go";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const X11Geometry before = x11_window_geometry(run.window);

  ASSERT_TRUE(x11_press_key(run.window, "alt+Return"));
  ASSERT_TRUE(run.comes_to(1024, 600)) << "the window did not go fullscreen";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(x11_press_key(run.window, "alt+Return"));
  X11Geometry after;
  for (int i = 0; i < 3000; i++) {
    after = x11_window_geometry(run.window);
    if (after.width != 1024) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  after = x11_window_geometry(run.window);
  // Where it was, not where a frame looked for in vain left it.
  EXPECT_EQ(after.width, before.width);
  EXPECT_EQ(after.height, before.height);
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  EXPECT_EQ(run.end(), 0) << program_file_text("run.err");
  const std::string log = program_file_text("run.err");
  EXPECT_EQ(log.find("told no frame"), std::string::npos) << log;
  // Play went on through the round trip: frames were presented once the
  // window manager had made the window fullscreen.
  const double fullscreen = log_line_seconds(log, "window: the window manager made the window fullscreen");
  ASSERT_GE(fullscreen, 0) << log;
  EXPECT_GE(presentations_between(frame_timing_on_log_clock("timing.csv", log), fullscreen, 1e9), 3) << log;
}

// twm frames each window (a title bar, a border) and tells neither the frame
// nor itself: the program asked for the window's inside below a guessed
// title bar, twm put its frame's corner there, and the keys counted no
// frame at all (before: 757 x 568 with its frame from row 29 to row 624 on
// 1024 x 600). The frame is read from the window twm put the window into,
// for the first window and the window-size keys alike.
TEST(WindowFrame, UnderAWindowManagerThatTellsNoFrameTheWindowAndItsFrameAreInsideTheScreen) {
  const struct {
    const char *screen;
    int width, height;
    int smaller_width, smaller_height;  // the next size below the first window's
  } cases[] = {{"1024x600x24", 1024, 600, 640, 480}, {"1366x768x24", 1366, 768, 960, 720}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.screen);
    GameWindowRun run({.screen = c.screen, .width = c.width, .height = c.height, .manager = X11Manager::kTwm});
    ASSERT_TRUE(run.started()) << run.why_not();
    X11Geometry fitted;
    const auto where = [&](const X11Geometry &g) {
      const X11Geometry f = x11_window_outer(run.window);
      return std::to_string(g.width) + "x" + std::to_string(g.height) + " at " + std::to_string(g.x) + "," +
             std::to_string(g.y) + ", frame " + std::to_string(f.width) + "x" + std::to_string(f.height) + " at " +
             std::to_string(f.x) + "," + std::to_string(f.y) + "\n" + program_file_text("run.err");
    };
    EXPECT_TRUE(run.comes_inside(&fitted, false)) << where(fitted);
    EXPECT_GT(fitted.width, 640);
    EXPECT_LE(std::abs(fitted.width * 3 - fitted.height * 4), 4) << fitted.width << "x" << fitted.height;
    ASSERT_TRUE(run.wheel(5));
    EXPECT_TRUE(run.comes_to(c.smaller_width, c.smaller_height)) << program_file_text("run.err");
    X11Geometry g;
    EXPECT_TRUE(run.comes_inside(&g, false)) << where(g);
    ASSERT_TRUE(run.wheel(4));
    EXPECT_TRUE(run.comes_to(fitted.width, fitted.height)) << program_file_text("run.err");
    EXPECT_TRUE(run.comes_inside(&g, false)) << where(g);
    EXPECT_EQ(run.end(), 0) << program_file_text("run.err");
  }
}

// "Smaller" stepped from the scale set before, not from the window: the
// first 1024 x 768 window went to 640 x 480, skipping 960 x 720, and a window
// dragged to 1200 x 900 to 320 x 240. Each step goes to the next size of
// the window's shape below the window's own.
TEST(WindowFrame, SmallerStepsToTheNextSizeBelowTheWindowsOwn) {
  const struct {
    const char *what;
    int drag_width, drag_height;  // 0: the first window as it opened
    int want_width, want_height;
  } cases[] = {
      {"the first window, 1024 x 768", 0, 0, 960, 720},
      {"a window dragged to 1200 x 900", 1200, 900, 960, 720},
      {"a window dragged to 1000 x 590", 1000, 590, 640, 480},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
    std::filesystem::copy_file(test_rom_path("showcase_hirom"), "a.sfc");
    OwnXServer x("1920x1080x24");
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start (scripts/deps.sh installs it)";
    std::vector<std::string> env = program_env_with(program_display_env(), {"DISPLAY=" + x.display, "XAUTHORITY="});
    env = program_env_with(env, {"HALVEX_RUN_FRAMES=1000000", "SDL_VIDEODRIVER=x11"});
    const pid_t pid = program_start({"a.sfc"}, env, "run.out", "run.err", 120);
    ASSERT_GT(pid, 0);
    SavedEnv display_env;
    display_env.set("DISPLAY=" + x.display);
    const std::string window = x11_window_of(pid, 60);
    ASSERT_FALSE(window.empty()) << program_file_text("run.err");
    ASSERT_TRUE(program_file_says_within("run.err", "entering main loop", 60)) << program_file_text("run.err");
    const auto comes_to = [&](int width, int height) {
      X11Geometry g;
      for (int i = 0; i < 1200; i++) {
        g = x11_window_geometry(window);
        if (g.width == width && g.height == height) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ADD_FAILURE() << g.width << "x" << g.height << ", not " << width << "x" << height;
      return false;
    };
    ASSERT_TRUE(comes_to(1024, 768));
    if (c.drag_width) {
      ASSERT_TRUE(x11_resize_window(window, c.drag_width, c.drag_height));
      ASSERT_TRUE(comes_to(c.drag_width, c.drag_height));
      // The program hears of the new size with its next events.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Without a window manager nothing gives the window the keyboard.
    ASSERT_TRUE(x11_xdotool("windowfocus --sync " + window + " mousemove --window " + window +
                            " 100 100 keydown ctrl click 5 keyup ctrl"));
    EXPECT_TRUE(comes_to(c.want_width, c.want_height)) << program_file_text("run.err");
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(program_wait_exit(pid, 30), 0) << program_file_text("run.err");
  }
}

// What IceWM leaves on the root when it is ended: its work area (the screen
// less its taskbar's 26 rows) and its name, whose window is gone with it.
void plant_icewms_marks(const std::string &display) {
  X11WindowManager openbox(display);
  ASSERT_TRUE(openbox.ready) << "openbox did not start (scripts/deps.sh installs it)";
  openbox.kill_abruptly();
  const std::string set = "DISPLAY=" + display +
                          " xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA '0, 0, 1024, 574' >/dev/null 2>&1";
  ASSERT_EQ(std::system(set.c_str()), 0);
}

// The first window as it comes to rest: under a window manager, inside the
// screen with its frame; without one, once the game plays.
X11Geometry first_window(const GameWindowRun &run) {
  X11Geometry g;
  if (run.options.manager == X11Manager::kNone) {
    EXPECT_TRUE(program_file_says_within("run.err", "entering main loop", 60)) << program_file_text("run.err");
    g = x11_window_geometry(run.window);
  } else {
    EXPECT_TRUE(run.comes_inside(&g, false)) << window_place(g) << "\n" << program_file_text("run.err");
  }
  return g;
}

// A window manager ended (IceWM with SIGTERM) leaves its work area on the
// root, and SDL reads it as the display's usable area: a start with no
// window manager opened 722 x 542 where a clean display gives 757 x 568, and
// under twm started later 724 x 543. What a window manager that no longer
// runs left on the root counts for none.
TEST(WindowFrame, AWorkAreaLeftByAWindowManagerThatEndedCountsForNone) {
  for (const X11Manager manager : {X11Manager::kNone, X11Manager::kTwm}) {
    SCOPED_TRACE(manager == X11Manager::kNone ? "no window manager" : "twm");
    X11Geometry clean, marked;
    {
      GameWindowRun run({.manager = manager});
      ASSERT_TRUE(run.started()) << run.why_not();
      clean = first_window(run);
      EXPECT_EQ(run.end(), 0) << program_file_text("run.err");
    }
    GameWindowRun run({.manager = manager, .prepare = plant_icewms_marks});
    ASSERT_TRUE(run.started()) << run.why_not();
    marked = first_window(run);
    EXPECT_EQ(window_place(marked), window_place(clean)) << program_file_text("run.err");
    EXPECT_EQ(run.end(), 0) << program_file_text("run.err");
  }
}

// Openbox started during play, with no window manager before it, put its
// frame where the window was: its frame reached row 624 of a 600-row screen
// until a window-size key was pressed. A frame that comes during play holds
// the window inside the screen, as the first window's does, play going on.
// Openbox takes the window off the screen for a moment as it puts it into
// its frame, and SDL sometimes read that as the window hidden and minimised
// before it read the rest: the frame was then taken for the one before, and
// stayed past the screen's edge (seen a few times in a hundred starts on a
// busy machine). The second case holds the window hidden on purpose when
// openbox comes, and shows it again under openbox.
TEST(WindowFrame, AWindowManagerStartedDuringPlayHoldsTheWindowInsideTheScreen) {
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "the window hidden when openbox came" : "the window shown throughout");
    GameWindowRun run({.manager = X11Manager::kNone, .env = {"HALVEX_FRAME_TIMING=timing.csv"}});
    ASSERT_TRUE(run.started()) << run.why_not();
    ASSERT_TRUE(program_file_says_within("run.err", "entering main loop", 60)) << program_file_text("run.err");
    if (hidden) {
      ASSERT_TRUE(x11_unmap_window(run.window));
      // Play goes on meanwhile: the game sees it hidden at its next frame.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    X11WindowManager openbox(run.x->display);
    ASSERT_TRUE(openbox.ready) << "openbox did not start (scripts/deps.sh installs it)";
    if (hidden) {
      ASSERT_TRUE(x11_map_window(run.window));
    }
    const std::string held = "window: a window manager framed the window during play; it is held inside the screen";
    EXPECT_TRUE(program_file_says_within("run.err", held, 60))
        << program_file_text("run.err") << "openbox: " << openbox.state();
    X11Geometry g;
    const bool inside = run.comes_inside(&g);
    const X11Frame f = x11_window_frame(run.window);
    EXPECT_TRUE(inside) << window_place(g) << " in a frame of " << f.top << "/" << f.left << "/" << f.bottom << "/"
                        << f.right << "\n"
                        << program_file_text("run.err");
    // A second of play after it, to see the game go on.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(run.end(), 0) << program_file_text("run.err");
    const std::string log = program_file_text("run.err");
    EXPECT_GE(presentations_between(frame_timing_on_log_clock("timing.csv", log), log_line_seconds(log, held), 1e9), 3)
        << log;
  }
}

// IceWM started during play framed the window where it stood, the game held
// it inside the screen, and IceWM's taskbar then came and took the bottom
// 26 rows out of the work area: the window stayed 757 x 568 in a frame to
// row 596, its last rows under the taskbar. A window manager that comes
// during play gets the window fitted to its work area, as a start under it
// does, whether its panel stands when it frames the window or comes after.
// The tests' own window manager frames with a 29-row title bar and 5-row
// borders, taller than the usual borders the window was fitted with: 540
// rows are left of the work area's 574, 719 columns in the first window's
// shape.
TEST(WindowFrame, AWindowManagerStartedDuringPlayFitsTheWindowToItsWorkArea) {
  const int usable_height = 574;
  const struct {
    const char *what;
    X11Manager manager;
  } cases[] = {
      {"its panel there as it frames the window", X11Manager::kTallFrame},
      {"its panel put up after the window was held inside the screen", X11Manager::kTallFramePanelLater},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    GameWindowRun run({.manager = X11Manager::kNone});
    ASSERT_TRUE(run.started()) << run.why_not();
    ASSERT_TRUE(program_file_says_within("run.err", "entering main loop", 60)) << program_file_text("run.err");
    ASSERT_EQ(window_place(x11_window_geometry(run.window)), "757x568 at 134,31") << program_file_text("run.err");
    X11WindowManager newcomer(run.x->display, c.manager);
    ASSERT_TRUE(newcomer.ready) << "halvex_test_wm did not start";
    const std::string held = "window: a window manager framed the window during play; it is held inside the screen";
    EXPECT_TRUE(program_file_says_within("run.err", held, 60)) << program_file_text("run.err");
    X11Geometry g;
    if (c.manager == X11Manager::kTallFramePanelLater) {
      ASSERT_TRUE(run.comes_inside(&g)) << window_place(g) << "\n" << program_file_text("run.err");
      ASSERT_TRUE(newcomer.put_up_panel());
    }
    EXPECT_TRUE(run.comes_inside(&g, true, usable_height)) << window_place(g) << "\n" << program_file_text("run.err");
    EXPECT_EQ(std::to_string(g.width) + "x" + std::to_string(g.height), "719x540");
    EXPECT_EQ(run.end(), 0) << program_file_text("run.err");
  }
}

// A stopped window manager (SIGSTOP) holds the display's requests to map
// windows and answers none: the start waited for ever inside SDL's creation
// of the window, and SIGTERM and Ctrl+C did nothing (the log's last line was
// "SnesInit: ok"). The log says what the start waits for, and a signal that
// asks the program to end ends it there.
TEST(WindowFrame, AStartHeldByAStoppedWindowManagerEndsWhenAsked) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    GameWindowRun run({.manager_stopped = true});
    ASSERT_TRUE(run.manager && run.manager->ready && run.pid > 0) << run.why_not();
    ASSERT_TRUE(program_file_says_within("run.err", "window: waiting for the window manager to show the window", 30))
        << program_file_text("run.err") << "openbox: " << run.manager->state();
    ASSERT_EQ(kill(run.pid, signal), 0);
    const int code = program_wait_exit(run.pid, 60);
    run.pid = -1;
    EXPECT_EQ(code, 0) << program_file_text("run.err");
    EXPECT_TRUE(program_file_says_within("run.err", "the game ends before play, with nothing to save", 0))
        << program_file_text("run.err");
  }
}

// Openbox stopped before the start, then ended while the start waited for it
// to show the window, before it answered: it took the request with it,
// and the start waited for ever for a window manager that no longer ran,
// the window unmapped. The wait sees that none runs any more, shows the
// window itself, and the game plays.
TEST(WindowFrame, AStartHeldByAWindowManagerThatEndsShowsTheWindowItselfAndPlays) {
  GameWindowRun run({.env = {"HALVEX_FRAME_TIMING=timing.csv"}, .manager_stopped = true});
  ASSERT_TRUE(run.manager && run.manager->ready && run.pid > 0) << run.why_not();
  ASSERT_TRUE(program_file_says_within("run.err", "window: waiting for the window manager to show the window", 30))
      << program_file_text("run.err") << "openbox: " << run.manager->state();
  run.manager->end_unanswered();
  run.window = x11_window_of(run.pid, 30);
  EXPECT_FALSE(run.window.empty()) << "the window was not shown\n" << program_file_text("run.err");
  EXPECT_TRUE(program_file_says_within(
      "run.err", "window: the window manager ended before it showed the window; it is shown without one", 30))
      << program_file_text("run.err");
  EXPECT_TRUE(program_file_says_within("run.err", "first frame simulated", 30)) << program_file_text("run.err");
  EXPECT_EQ(run.end(), 0) << program_file_text("run.err");
  EXPECT_GT(frame_timing_rows("timing.csv"), 0) << "no frame was presented";
}

}  // namespace
