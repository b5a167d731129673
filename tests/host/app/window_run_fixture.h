// The game on an X display of its own (Xvfb) under a window manager, as a
// player starts it from a desktop: the game's default config.ini (changed
// by one line when the test asks), a ROM, and the program's window found
// once it opens. Reads the window, its frame and the screen as the player
// sees them, and answers whether the window and its frame are inside the
// screen.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/own_display.h"
#include "support/saved_env.h"
#include "support/temp_dir.h"
#include "support/x11_window.h"

struct WindowRunOptions {
  const char *screen = "1024x600x24";  // Xvfb's
  int width = 1024, height = 600;      // the same screen's size
  X11Manager manager = X11Manager::kOpenbox;
  // A line of the default config.ini and what replaces it, when given.
  const char *line = nullptr;
  const char *replaced_by = nullptr;
  std::vector<std::string> env = {};  // more of the program's environment
  std::string config = {};            // config.ini as the start finds it (an earlier run's), when given
  // Done to the display before the window manager starts (marks left on the
  // root by one that ended), when given.
  void (*prepare)(const std::string &display) = nullptr;
  // The window manager stopped (SIGSTOP) before the game starts: no window
  // is waited for, since none will be shown.
  bool manager_stopped = false;
};

// "757x568 at 134,31": a window's size and place, as a failure says it.
std::string window_place(const X11Geometry &g);
// The presentations a frame-timing file holds (HALVEX_FRAME_TIMING: a
// header, then "frame,present_seconds,..." a row).
int frame_timing_rows(const std::string &path);
// Where the first line of a program's log that holds `said` stands on the
// log's clock ("[host +2.500s] ..." stands at 2.5); -1 when no line holds it.
double log_line_seconds(const std::string &log, const std::string &said);
// The presentations of a frame-timing file, each on the clock of the log of
// the same run (placed by the log's "video profile window" line, which
// gives the profile's length at the end of the run).
std::vector<double> frame_timing_on_log_clock(const std::string &path, const std::string &log);
// How many of those presentations lie from `from` to `to` on the log's clock.
int presentations_between(const std::vector<double> &presented, double from, double to);

struct GameWindowRun {
  TempDir dir;
  WindowRunOptions options;
  std::unique_ptr<OwnXServer> x;
  std::unique_ptr<X11WindowManager> manager;
  pid_t pid = -1;
  std::string window;
  SavedEnv display_env;

  explicit GameWindowRun(const WindowRunOptions &o);
  ~GameWindowRun();
  GameWindowRun(const GameWindowRun &) = delete;
  GameWindowRun &operator=(const GameWindowRun &) = delete;
  bool started() const { return !window.empty(); }
  std::string why_not() const;
  // Whether the window and its frame are whole inside the screen: the frame
  // as the window manager told it (it must tell one), or, for a window
  // manager that tells none (`told` false), as the window tree shows it.
  // With `usable_height`, inside the screen's top rows that many, where a
  // panel along the bottom takes the rest out of the work area.
  bool inside(X11Geometry *g, bool told = true, int usable_height = 0) const;
  // The window manager acts on the program's requests in its own time: the
  // window is looked at until it is inside, a while.
  bool comes_inside(X11Geometry *g, bool told = true, int usable_height = 0) const;
  // Ctrl+wheel up (4) or down (5) over the window.
  bool wheel(int button) const;
  // Whether the window is width x height within a while.
  bool comes_to(int width, int height) const;
  // Whether the window is width x height at x, y within a while.
  bool comes_to(int x, int y, int width, int height) const;
  // Whether, within a while, the window manager holds the window in each of
  // `states` (_NET_WM_STATE names) and in no other.
  bool held_in(std::vector<std::string> states) const;
  // Ends the program with SIGTERM; its exit code.
  int end();
};
