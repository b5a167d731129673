/*
 * Runs the game executable on an X display of the tests' own and waits on what its window does.
 * GameWindowRun's constructor copies the executable and a test ROM, sets up config.ini (from a
 * headless first start's default file with one line replaced, or from given text), starts Xvfb,
 * then the chosen window manager, then the program with DISPLAY pointed at that server, and looks
 * up its window. The waiting methods poll the window's geometry, frame or _NET_WM_STATE until a
 * condition holds or a time limit runs out. end() stops the program with SIGTERM. The free
 * functions set the frame-timing CSV's rows against the log's "[host +Ns]" clock.
 */
#include "host/app/window_run_fixture.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/rom_image.h"

// Tests compare places as these strings: 757 wide, 568 high at 134,31 gives "757x568 at 134,31".
std::string window_place(const X11Geometry &g) {
  return std::to_string(g.width) + "x" + std::to_string(g.height) + " at " + std::to_string(g.x) + "," +
         std::to_string(g.y);
}

int frame_timing_rows(const std::string &path) {
  const std::string text = program_file_text(path);
  int rows = 0;
  // Starts after the first newline, so the file's first line is never counted; a row counts only
  // if it parses as an unsigned frame then seconds.
  for (size_t at = text.find('\n'); at != std::string::npos && at + 1 < text.size(); at = text.find('\n', at + 1)) {
    unsigned frame = 0;
    double seconds = 0;
    if (std::sscanf(text.c_str() + at + 1, "%u,%lf", &frame, &seconds) == 2) rows++;
  }
  return rows;
}

double log_line_seconds(const std::string &log, const std::string &said) {
  const size_t at = log.find(said);
  if (at == std::string::npos) return -1;
  // The stamp is read from the start of the line holding the text: after the last newline before
  // it, or at 0 on the log's first line.
  const size_t line = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
  double seconds = -1;
  return std::sscanf(log.c_str() + line, "[host +%lfs]", &seconds) == 1 ? seconds : -1;
}

std::vector<double> frame_timing_on_log_clock(const std::string &path, const std::string &log) {
  // The profile's length, measured as the run ends, and that line's own
  // place give where the profile started on the log's clock.
  const std::string window = "video profile window: ";
  const double end = log_line_seconds(log, window);
  const size_t at = log.find("seconds=", log.find(window));
  double length = 0;
  std::vector<double> presented;
  // Any missing piece yields an empty vector, which callers treat as no frames presented.
  if (end < 0 || at == std::string::npos || std::sscanf(log.c_str() + at, "seconds=%lf", &length) != 1)
    return presented;
  const std::string text = program_file_text(path);
  for (size_t row = text.find('\n'); row != std::string::npos && row + 1 < text.size(); row = text.find('\n', row + 1)) {
    unsigned frame = 0;
    double seconds = 0;
    // A profile line stamped at 12.0 s saying seconds=10.0 puts the profile's start at 2.0 s, so a
    // row at 3.5 s lands at 5.5 s on the log's clock.
    if (std::sscanf(text.c_str() + row + 1, "%u,%lf", &frame, &seconds) == 2) presented.push_back(end - length + seconds);
  }
  return presented;
}

int presentations_between(const std::vector<double> &presented, double from, double to) {
  int n = 0;
  // Both ends are inclusive.
  for (const double t : presented) n += t >= from && t <= to;
  return n;
}

GameWindowRun::GameWindowRun(const WindowRunOptions &o) : options(o) {
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "a.sfc");
  if (o.line) {
    // The first start writes the default file.
    ProgramRun first = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=1"});
    EXPECT_EQ(first.exit_code, 0) << first.err;
    std::string text = program_file_text("config.ini");
    // Only the first occurrence is replaced; if the line is absent the test fails, yet the file is
    // still written back unchanged.
    const size_t at = text.find(o.line);
    EXPECT_NE(at, std::string::npos) << text;
    if (at != std::string::npos) text.replace(at, std::strlen(o.line), o.replaced_by);
    std::ofstream("config.ini", std::ios::binary | std::ios::trunc) << text;
  }
  // Given text replaces whatever was written above, an edited line included.
  if (!o.config.empty()) std::ofstream("config.ini", std::ios::binary | std::ios::trunc) << o.config;
  x = std::make_unique<OwnXServer>(o.screen);
  // With no display or no ready manager, pid stays unset and why_not() says which piece did not
  // start.
  if (x->display.empty()) return;
  if (o.prepare) o.prepare(x->display);
  manager = std::make_unique<X11WindowManager>(x->display, o.manager);
  if (!manager->ready) return;
  if (o.manager_stopped) manager->stop();
  // The options' own env is applied after the defaults.
  std::vector<std::string> env = program_env_with(program_display_env(), {"DISPLAY=" + x->display, "XAUTHORITY="});
  env = program_env_with(env, {"HALVEX_RUN_FRAMES=1000000", "SDL_VIDEODRIVER=x11"});
  env = program_env_with(env, o.env);
  pid = program_start({"a.sfc"}, env, "run.out", "run.err", 120);
  display_env.set("DISPLAY=" + x->display);
  if (pid > 0 && !o.manager_stopped) window = x11_window_of(pid, 60);
}

GameWindowRun::~GameWindowRun() {
  // Runs only for a program end() did not already stop.
  if (pid > 0) program_wait_exit(pid, 0);
}

std::string GameWindowRun::why_not() const {
  if (x->display.empty()) return "Xvfb did not start (scripts/deps.sh installs it)";
  if (!manager->ready) return "the window manager did not start (scripts/deps.sh installs it)";
  return program_file_text("run.err");
}

bool GameWindowRun::inside(X11Geometry *g, bool told, int usable_height) const {
  *g = x11_window_geometry(window);
  if (g->width <= 0) return false;
  // A positive usable_height stands for a work area shorter than the screen, such as 574 rows
  // above a taskbar.
  const int height = usable_height > 0 ? usable_height : options.height;
  bool in = false;
  // told uses the border widths the window manager reports and needs a title bar; otherwise the
  // outer frame must merely sit above the window and within the screen.
  if (told) {
    const X11Frame f = x11_window_frame(window);
    in = f.known && f.top > 0 && g->x - f.left >= 0 && g->y - f.top >= 0 &&
         g->x + g->width + f.right <= options.width && g->y + g->height + f.bottom <= height;
  } else {
    const X11Geometry frame = x11_window_outer(window);
    in = frame.y < g->y && frame.x >= 0 && frame.y >= 0 && frame.x + frame.width <= options.width &&
         frame.y + frame.height <= height;
  }
  // The window and its frame are looked at one after the other: a window
  // that moved between the looks (placed by the window manager, then
  // fitted by the game) would pair its old place with its new frame. What
  // was judged holds only where the window still stands as it was.
  return in && window_place(x11_window_geometry(window)) == window_place(*g);
}

bool GameWindowRun::comes_inside(X11Geometry *g, bool told, int usable_height) const {
  // Polls every 100 ms, about a minute in all; g keeps the last look so a failure can print it.
  for (int i = 0; i < 600; i++) {
    if (inside(g, told, usable_height)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool GameWindowRun::wheel(int button) const {
  return x11_xdotool("windowfocus --sync " + window + " mousemove --window " + window + " 100 100 keydown ctrl click " +
                     std::to_string(button) + " keyup ctrl");
}

// Matches the size alone, at any place.
bool GameWindowRun::comes_to(int width, int height) const {
  for (int i = 0; i < 600; i++) {
    const X11Geometry g = x11_window_geometry(window);
    if (g.width == width && g.height == height) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool GameWindowRun::comes_to(int x, int y, int width, int height) const {
  // What the window last stood at, for the failure: a window gone by then
  // (the run's own alarm ended it) reads as none.
  X11Geometry g;
  // Up to 1200 looks 50 ms apart; the mismatch is reported here through ADD_FAILURE, so callers
  // only add the log.
  for (int i = 0; i < 1200; i++) {
    const X11Geometry now = x11_window_geometry(window);
    if (now.width > 0) g = now;
    if (g.x == x && g.y == y && g.width == width && g.height == height) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << g.width << "x" << g.height << " at " << g.x << "," << g.y << ", not " << width << "x" << height
                << " at " << x << "," << y;
  return false;
}

bool GameWindowRun::held_in(std::vector<std::string> states) const {
  // Both lists are sorted so order does not matter, but the match is exact: an extra state fails
  // it.
  std::sort(states.begin(), states.end());
  std::vector<std::string> now;
  for (int i = 0; i < 200; i++) {
    now = x11_window_states(window);
    std::sort(now.begin(), now.end());
    if (now == states) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string said;
  for (const std::string &state : now) said += " " + state;
  ADD_FAILURE() << "the window manager holds the window in:" << (said.empty() ? " nothing" : said);
  return false;
}

int GameWindowRun::end() {
  // Returns -1 if never started or already ended; pid is reset so the destructor does not wait
  // again.
  if (pid <= 0) return -1;
  EXPECT_EQ(kill(pid, SIGTERM), 0);
  const int code = program_wait_exit(pid, 30);
  pid = -1;
  return code;
}
