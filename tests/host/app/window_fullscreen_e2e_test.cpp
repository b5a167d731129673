// Fullscreen (Alt+Enter, and a start with Fullscreen = 1) on each kind of X
// desktop, through the executable on X displays of the tests' own (Xvfb):
// with no window manager the program covers the screen itself, comes back
// where it was, and hands the cover over to a window manager that comes;
// under one that makes no window fullscreen (twm), or one that does not
// answer (openbox stopped), nothing changes on the screen, the screen says
// why, and config.ini never records a fullscreen that did not happen; a
// maximised window comes back maximised, and a round trip at the very
// place it left.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/app/window_run_fixture.h"
#include "support/program_run.h"
#include "support/x11_window.h"

namespace {

// The Fullscreen setting as config.ini holds it ("Fullscreen = 1" or the
// game's default file's "Fullscreen=0"); -1 when there is none.
int fullscreen_setting(const std::string &config) {
  const size_t at = config.find("\nFullscreen");
  if (at == std::string::npos) return -1;
  size_t value = config.find_first_not_of(" =", at + 11);
  return value == std::string::npos ? -1 : std::atoi(config.c_str() + value);
}

// config.ini with its Fullscreen line saying `value`.
std::string with_fullscreen(std::string config, int value) {
  const size_t at = config.find("\nFullscreen");
  if (at != std::string::npos)
    config.replace(at, config.find('\n', at + 1) - at, "\nFullscreen=" + std::to_string(value));
  return config;
}

// With no window manager, SDL's fullscreen asks for one that is not there:
// the window stayed as it was and config.ini recorded Fullscreen = 1, and
// every later start opened a 1024 x 768 window at 0,-84, cut off at the top
// and the bottom of a 1024 x 600 screen. The program covers the screen
// itself: Alt+Enter puts the window over the whole screen, again puts it
// back where it was, and a start with Fullscreen = 1 covers the screen from
// the first picture; leaving that gives the window the first window opens
// as.
TEST(WindowFullscreen, WithNoWindowManagerTheWindowCoversTheScreenAndComesBackWhereItWas) {
  std::string config;
  X11Geometry first;
  {
    GameWindowRun run({.manager = X11Manager::kNone});
    ASSERT_TRUE(run.started()) << run.why_not();
    ASSERT_TRUE(program_file_says_within("run.err", "entering main loop", 60)) << program_file_text("run.err");
    first = x11_window_geometry(run.window);
    ASSERT_EQ(window_place(first), "757x568 at 134,31") << program_file_text("run.err");
    ASSERT_TRUE(x11_press_key(run.window, "alt+Return"));
    EXPECT_TRUE(run.comes_to(0, 0, 1024, 600)) << program_file_text("run.err");
    ASSERT_TRUE(x11_press_key(run.window, "alt+Return"));
    EXPECT_TRUE(run.comes_to(first.x, first.y, first.width, first.height)) << program_file_text("run.err");
    ASSERT_TRUE(x11_press_key(run.window, "alt+Return"));
    EXPECT_TRUE(run.comes_to(0, 0, 1024, 600)) << program_file_text("run.err");
    EXPECT_EQ(run.end(), 0) << program_file_text("run.err");
    config = program_file_text("config.ini");
    // Made, so kept for the next start.
    EXPECT_EQ(fullscreen_setting(config), 1) << config;
  }
  GameWindowRun run({.manager = X11Manager::kNone, .config = config});
  ASSERT_TRUE(run.started()) << run.why_not();
  EXPECT_TRUE(run.comes_to(0, 0, 1024, 600)) << program_file_text("run.err");
  ASSERT_TRUE(program_file_says_within("run.err", "entering main loop", 60)) << program_file_text("run.err");
  ASSERT_TRUE(x11_press_key(run.window, "alt+Return"));
  EXPECT_TRUE(run.comes_to(first.x, first.y, first.width, first.height)) << program_file_text("run.err");
  EXPECT_EQ(run.end(), 0) << program_file_text("run.err");
  EXPECT_EQ(fullscreen_setting(program_file_text("config.ini")), 0);
}

// twm makes no window fullscreen and says nothing of what it supports: SDL's
// fullscreen did nothing on the screen, yet config.ini recorded Fullscreen =
// 1, and the next start's frame spanned rows -84 to 711 of 600. Alt+Enter
// leaves the window as it is and says why, config.ini records nothing, and
// a start with Fullscreen = 1 (set by hand, or from a desktop that has
// fullscreen) opens a window that fits, its frame inside the screen, and
// says why it is no fullscreen.
TEST(WindowFullscreen, UnderAWindowManagerThatMakesNoWindowFullscreenNoneIsRecordedAndAStartFits) {
  const std::string said = "on screen: Not fullscreen: the window manager does not make windows fullscreen";
  std::string config;
  {
    GameWindowRun run({.manager = X11Manager::kTwm});
    ASSERT_TRUE(run.started()) << run.why_not();
    X11Geometry before;
    ASSERT_TRUE(run.comes_inside(&before, false)) << window_place(before) << "\n" << program_file_text("run.err");
    ASSERT_TRUE(program_file_says_within("run.err", "entering main loop", 60)) << program_file_text("run.err");
    ASSERT_TRUE(x11_press_key(run.window, "alt+Return"));
    EXPECT_TRUE(program_file_says_within("run.err", said, 30)) << program_file_text("run.err");
    X11Geometry after;
    EXPECT_TRUE(run.comes_inside(&after, false)) << window_place(after);
    EXPECT_EQ(window_place(after), window_place(before));
    EXPECT_EQ(run.end(), 0) << program_file_text("run.err");
    config = program_file_text("config.ini");
    EXPECT_EQ(fullscreen_setting(config), 0) << config;
  }
  // The next start finds Fullscreen = 0, and opens as any start under twm
  // does; one that finds Fullscreen = 1 fits the screen all the same.
  config = with_fullscreen(config, 1);
  ASSERT_EQ(fullscreen_setting(config), 1) << config;
  GameWindowRun run({.manager = X11Manager::kTwm, .config = config});
  ASSERT_TRUE(run.started()) << run.why_not();
  X11Geometry g;
  EXPECT_TRUE(run.comes_inside(&g, false)) << window_place(g) << "\n" << program_file_text("run.err");
  EXPECT_GT(g.width, 640);
  EXPECT_TRUE(program_file_says_within("run.err", said, 30)) << program_file_text("run.err");
  EXPECT_EQ(run.end(), 0) << program_file_text("run.err");
  // The setting stays as the player set it, for a desktop that has
  // fullscreen.
  EXPECT_EQ(fullscreen_setting(program_file_text("config.ini")), 1);
}

// Openbox names _NET_WM_STATE_FULLSCREEN among what it supports and makes
// the window fullscreen when asked; stopped (SIGSTOP: a debugger, Ctrl+Z in
// its terminal) it answers nothing. SDL's request went to it, nothing
// changed on the screen, and config.ini recorded Fullscreen = 1 all the
// same, so that every later start asked again. Fullscreen is recorded once
// the window manager has made it; one that does not answer in a while
// leaves the window as it was, the screen says so, nothing is recorded, and
// play goes on meanwhile.
TEST(WindowFullscreen, UnderAWindowManagerThatDoesNotAnswerNoneIsRecordedAndPlayGoesOn) {
  const struct {
    const char *what;
    bool stopped;
    const char *said;  // in the log once the window manager answered, or did not
    int recorded;
  } cases[] = {
      {"openbox answers", false, "window: the window manager made the window fullscreen", 1},
      {"openbox stopped", true, "on screen: Not fullscreen: the window manager did not answer", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    GameWindowRun run({.env = {"HALVEX_FRAME_TIMING=timing.csv"}});
    ASSERT_TRUE(run.started()) << run.why_not();
    X11Geometry before;
    ASSERT_TRUE(run.comes_inside(&before)) << window_place(before) << "\n" << program_file_text("run.err");
    ASSERT_TRUE(program_file_says_within("run.err", "entering main loop", 60)) << program_file_text("run.err");
    if (c.stopped) run.manager->stop();
    ASSERT_TRUE(x11_press_key(run.window, "alt+Return"));
    EXPECT_TRUE(program_file_says_within("run.err", c.said, 10)) << program_file_text("run.err");
    const X11Geometry want = c.stopped ? before : X11Geometry{0, 0, 1024, 600};
    EXPECT_TRUE(run.comes_to(want.x, want.y, want.width, want.height)) << program_file_text("run.err");
    // Never ended while stopped: the display is left as a desktop leaves it.
    if (c.stopped) run.manager->go_on();
    EXPECT_EQ(run.end(), 0) << program_file_text("run.err");
    EXPECT_EQ(fullscreen_setting(program_file_text("config.ini")), c.recorded) << program_file_text("run.err");
    const std::string log = program_file_text("run.err");
    const std::vector<double> presented = frame_timing_on_log_clock("timing.csv", log);
    EXPECT_FALSE(presented.empty()) << log;
    if (!c.stopped) continue;
    // Play went on while the answer was awaited: frames were presented over
    // the seconds the log says the window manager was given.
    const std::string gave_up = "window: the window manager had not made the window fullscreen in ";
    const double at = log_line_seconds(log, gave_up);
    double given = 0;
    ASSERT_GE(at, 0) << log;
    ASSERT_EQ(std::sscanf(log.c_str() + log.find(gave_up) + gave_up.size(), "%lf s", &given), 1) << log;
    EXPECT_GE(presentations_between(presented, at - given, at), 3) << log;
  }
}

// With no window manager the program covers the screen itself; a window
// manager started meanwhile framed the cover where it stood (Openbox: the
// window at 1,20 in a 1026 x 625 frame, its last rows below the screen, and
// on Alt+Enter the window came back in a frame to row 604 of 600), and the
// log said nothing. The cover is handed over: a window manager that makes
// windows fullscreen is asked to, one that makes none (twm) gets the window
// back as it was, its frame inside the screen; the log says which, and
// Alt+Enter then gives the window back with its frame inside the screen.
// evilwm takes the cover in as it wishes for no frame and never reads the
// window's wish again: Alt+Enter left the window the screen's size without
// a border, on a large screen too, every round trip.
// twm takes the window off the screen for a moment as it puts it into its
// frame, and SDL sometimes read that as the window hidden and minimised
// before it read the rest: the window, found so as it was handed over, was
// not given back when it showed again, and stayed the screen's size in
// twm's frame, past the screen's edge (seen once or twice in a hundred on a
// busy machine). The last case has the game find the cover in twm's frame
// and minimised when it looks (twm takes it in and iconifies it while the
// game is stopped), and shows it again. (SDL's losing the notice of the
// window shown again is window_frame_border_test's.)
TEST(WindowFullscreen, AWindowManagerThatComesWhileTheWindowCoversTheScreenTakesTheCoverOver) {
  const char *twm_said =
      "window: a window manager that makes no window fullscreen came while the window covered the screen; the "
      "window is a window again, held inside the screen, the pointer shown";
  const char *asked_said =
      "window: a window manager came while the window covered the screen; it is asked to make the window "
      "fullscreen";
  const struct {
    const char *what;
    X11Manager manager;
    const char *said;
    bool hidden;
    const char *screen = "1024x600x24";
    int width = 1024, height = 600;
  } cases[] = {
      {"openbox", X11Manager::kOpenbox, asked_said, false},
      {"twm", X11Manager::kTwm, twm_said, false},
      {"twm, the cover hidden when it came", X11Manager::kTwm, twm_said, true},
      {"evilwm", X11Manager::kEvilwm, asked_said, false},
      {"evilwm, 1920x1080", X11Manager::kEvilwm, asked_said, false, "1920x1080x24", 1920, 1080},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    GameWindowRun run({.screen = c.screen, .width = c.width, .height = c.height, .manager = X11Manager::kNone});
    ASSERT_TRUE(run.started()) << run.why_not();
    ASSERT_TRUE(program_file_says_within("run.err", "entering main loop", 60)) << program_file_text("run.err");
    const X11Geometry first = x11_window_geometry(run.window);
    ASSERT_TRUE(x11_press_key(run.window, "alt+Return"));
    ASSERT_TRUE(run.comes_to(0, 0, c.width, c.height)) << program_file_text("run.err");
    if (c.hidden) {
      ASSERT_EQ(kill(run.pid, SIGSTOP), 0);
    }
    X11WindowManager newcomer(run.x->display, c.manager);
    ASSERT_TRUE(newcomer.ready) << "the window manager did not start (scripts/deps.sh installs it)";
    if (c.hidden) {
      const bool framed = [&] {
        for (int i = 0; i < 600; i++) {
          if (x11_window_outer(run.window).y < x11_window_geometry(run.window).y) return true;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
      }();
      EXPECT_TRUE(framed) << "twm did not take the cover in";
      EXPECT_TRUE(x11_xdotool("windowminimize --sync " + run.window));
      ASSERT_EQ(kill(run.pid, SIGCONT), 0);
    }
    EXPECT_TRUE(program_file_says_within("run.err", c.said, 30)) << program_file_text("run.err");
    if (c.hidden) {
      ASSERT_TRUE(x11_map_window(run.window)) << program_file_text("run.err");
    }
    X11Geometry g;
    const bool makes_fullscreen = c.manager != X11Manager::kTwm;
    if (makes_fullscreen) {
      EXPECT_TRUE(program_file_says_within("run.err", "window: the window manager made the window fullscreen", 30))
          << program_file_text("run.err");
      if (c.manager == X11Manager::kOpenbox) {
        EXPECT_TRUE(run.held_in({"_NET_WM_STATE_FULLSCREEN"}));
      }
      EXPECT_TRUE(run.comes_to(0, 0, c.width, c.height)) << program_file_text("run.err");
      // Back with its border (the window manager tells it) and its size,
      // inside the screen; again after a round trip of the window
      // manager's own fullscreen. evilwm took the cover in without a frame
      // and kept it so: the window stayed the screen's size, borderless.
      for (int trip = 0; trip < 2; trip++) {
        SCOPED_TRACE(trip == 0 ? "back from the cover taken over" : "back from a second fullscreen");
        if (trip > 0) {
          ASSERT_TRUE(x11_press_key(run.window, "alt+Return"));
          EXPECT_TRUE(run.comes_to(0, 0, c.width, c.height)) << program_file_text("run.err");
        }
        ASSERT_TRUE(x11_press_key(run.window, "alt+Return"));
        EXPECT_TRUE(run.comes_inside(&g)) << window_place(g) << "\n" << program_file_text("run.err");
        EXPECT_EQ(g.width, first.width);
        EXPECT_EQ(g.height, first.height);
      }
    } else {
      EXPECT_TRUE(run.comes_inside(&g, false)) << window_place(g) << "\n" << program_file_text("run.err");
      EXPECT_EQ(g.width, first.width);
      EXPECT_EQ(g.height, first.height);
    }
    EXPECT_EQ(run.end(), 0) << program_file_text("run.err");
    // Back from fullscreen after a window manager that makes it took it
    // over, the window is recorded as one; twm's keeps the setting for a
    // desktop that has fullscreen.
    EXPECT_EQ(fullscreen_setting(program_file_text("config.ini")), makes_fullscreen ? 0 : 1);
  }
}

// A round trip (Alt+Enter twice) under a window manager that makes windows
// fullscreen comes back at the very place it left. evilwm puts a window's
// inside where the window asked its frame's corner to go: the window, put
// back by evilwm where it was and then asked there again, came back one
// pixel further left each time (113, 112, 111, 109, 105 after 1, 2, 4, 8
// round trips).
TEST(WindowFullscreen, ARoundTripComesBackAtTheVeryPlace) {
  for (const X11Manager manager : {X11Manager::kEvilwm, X11Manager::kOpenbox}) {
    SCOPED_TRACE(manager == X11Manager::kEvilwm ? "evilwm" : "openbox");
    GameWindowRun run({.manager = manager});
    ASSERT_TRUE(run.started()) << run.why_not();
    ASSERT_TRUE(program_file_says_within("run.err", "entering main loop", 60)) << program_file_text("run.err");
    // Moved up against the screen's top edge, as a player drags it, where
    // evilwm also puts the first window (its frame's top row just above
    // the screen): the place is the player's from then on.
    const X11Geometry opened = x11_window_geometry(run.window);
    ASSERT_TRUE(x11_xdotool("windowmove --sync " + run.window + " " + std::to_string(opened.x - 1) + " 0"));
    const X11Geometry before = x11_window_geometry(run.window);
    ASSERT_GT(before.width, 0);
    for (int trip = 1; trip <= 8; trip++) {
      SCOPED_TRACE("round trip " + std::to_string(trip));
      ASSERT_TRUE(x11_press_key(run.window, "alt+Return"));
      ASSERT_TRUE(run.comes_to(0, 0, 1024, 600)) << program_file_text("run.err");
      ASSERT_TRUE(x11_press_key(run.window, "alt+Return"));
      ASSERT_TRUE(run.comes_to(before.x, before.y, before.width, before.height)) << program_file_text("run.err");
    }
    EXPECT_EQ(run.end(), 0) << program_file_text("run.err");
  }
}

// A window manager that came while the program covered the screen, and
// whose frame is taller than the usual borders the window was fitted with
// (IceWM: a 24-row title bar and a 26-row taskbar; xfwm4: a 29-row title
// bar), takes the cover over; Alt+Enter then gave the window back at the
// size it had with no window manager, 757 x 568, its frame past the work
// area (IceWM's title bar above the screen, xfwm4's frame to row 601 of
// 600). It comes back at the largest size of its shape that fits the work
// area with the frame it now has, as a fullscreen start under the same
// window manager does, and a second round trip brings it back there. The
// tests' own window manager has xfwm4's frame and IceWM's taskbar: the
// work area is the top 574 rows, and 574 less its frame's 34 rows leaves
// 540 for the window, 719 wide in the first window's shape.
TEST(WindowFullscreen, AWindowGivenBackAfterATallerFramedWindowManagerTookTheCoverOverFitsItsWorkArea) {
  const int usable_height = 574;
  GameWindowRun run({.manager = X11Manager::kNone});
  ASSERT_TRUE(run.started()) << run.why_not();
  ASSERT_TRUE(program_file_says_within("run.err", "entering main loop", 60)) << program_file_text("run.err");
  ASSERT_EQ(window_place(x11_window_geometry(run.window)), "757x568 at 134,31") << program_file_text("run.err");
  ASSERT_TRUE(x11_press_key(run.window, "alt+Return"));
  ASSERT_TRUE(run.comes_to(0, 0, 1024, 600)) << program_file_text("run.err");
  X11WindowManager newcomer(run.x->display, X11Manager::kTallFrame);
  ASSERT_TRUE(newcomer.ready) << "halvex_test_wm did not start";
  EXPECT_TRUE(program_file_says_within("run.err", "window: the window manager made the window fullscreen", 30))
      << program_file_text("run.err");
  EXPECT_TRUE(run.held_in({"_NET_WM_STATE_FULLSCREEN"}));
  EXPECT_TRUE(run.comes_to(0, 0, 1024, 600)) << program_file_text("run.err");
  for (int round = 1; round <= 2; round++) {
    SCOPED_TRACE("given back " + std::to_string(round) + " time(s)");
    ASSERT_TRUE(x11_press_key(run.window, "alt+Return"));
    X11Geometry g;
    EXPECT_TRUE(run.comes_inside(&g, true, usable_height)) << window_place(g) << "\n" << program_file_text("run.err");
    EXPECT_EQ(std::to_string(g.width) + "x" + std::to_string(g.height), "719x540");
    if (round == 2) break;
    ASSERT_TRUE(x11_press_key(run.window, "alt+Return"));
    EXPECT_TRUE(run.held_in({"_NET_WM_STATE_FULLSCREEN"}));
    EXPECT_TRUE(run.comes_to(0, 0, 1024, 600)) << program_file_text("run.err");
  }
  EXPECT_EQ(run.end(), 0) << program_file_text("run.err");
  EXPECT_EQ(fullscreen_setting(program_file_text("config.ini")), 0);
}

// Maximises the window as a player does under Openbox: a double click on its
// title bar.
bool maximise(const GameWindowRun &run) {
  const X11Geometry frame = x11_window_outer(run.window);
  const X11Frame f = x11_window_frame(run.window);
  const std::string command = "xdotool mousemove " + std::to_string(frame.x + frame.width / 2) + " " +
                              std::to_string(frame.y + f.top / 2) +
                              " click --repeat 2 --delay 80 1 >/dev/null 2>&1";
  return f.top > 0 && std::system(command.c_str()) == 0;
}

// A window maximised under Openbox came back from fullscreen no longer
// maximised (_NET_WM_STATE empty), its normal frame at -1,-1 reaching row
// 605 of 600: SDL asks the window manager to drop the maximised state on the
// way back, which it dropped itself while the window was fullscreen. It
// comes back maximised, where it was, its frame the screen's.
TEST(WindowFullscreen, AMaximisedWindowComesBackFromFullscreenMaximised) {
  const std::vector<std::string> maximised = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"};
  GameWindowRun run({});
  ASSERT_TRUE(run.started()) << run.why_not();
  X11Geometry g;
  ASSERT_TRUE(run.comes_inside(&g)) << window_place(g) << "\n" << program_file_text("run.err");
  ASSERT_TRUE(program_file_says_within("run.err", "entering main loop", 60)) << program_file_text("run.err");
  ASSERT_TRUE(maximise(run));
  ASSERT_TRUE(run.held_in(maximised));
  const auto framed_as_the_screen = [&] {
    for (int i = 0; i < 200 && window_place(x11_window_outer(run.window)) != "1024x600 at 0,0"; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return window_place(x11_window_outer(run.window));
  };
  ASSERT_EQ(framed_as_the_screen(), "1024x600 at 0,0");
  const X11Geometry before = x11_window_geometry(run.window);
  ASSERT_TRUE(x11_press_key(run.window, "alt+Return"));
  EXPECT_TRUE(program_file_says_within("run.err", "window: the window manager made the window fullscreen", 30))
      << program_file_text("run.err");
  EXPECT_TRUE(run.held_in({"_NET_WM_STATE_FULLSCREEN"}));
  ASSERT_TRUE(x11_press_key(run.window, "alt+Return"));
  EXPECT_TRUE(run.held_in(maximised));
  EXPECT_TRUE(run.comes_to(before.x, before.y, before.width, before.height)) << program_file_text("run.err");
  EXPECT_EQ(framed_as_the_screen(), "1024x600 at 0,0");
  EXPECT_EQ(run.end(), 0) << program_file_text("run.err");
}

}  // namespace
