// The program's window on the X display (Xvfb) as a player meets it: found
// by the process that owns it, given key presses as a keyboard gives them
// (xdotool, through the XTEST extension), sized as a drag sizes it, and read
// back pixel for pixel as the X server holds it, after all the program drew
// (xwd), its place and frame read as xwininfo and xprop tell them; and a
// window manager to run on the display (openbox, twm or evilwm). The tools come with
// scripts/deps.sh.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct X11Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows top first
  uint32_t at(int x, int y) const { return pixels[(size_t)y * (size_t)width + (size_t)x]; }
};

// The id of the visible window of process `pid`, waiting up to
// `timeout_seconds` for it to open; "" when none did.
std::string x11_window_of(pid_t pid, double timeout_seconds);
// Whether `count` windows named exactly `name` are on the display within
// `timeout_seconds`. A message box SDL draws is named by its title and
// belongs to no process the display knows (SDL draws it from a child).
bool x11_windows_named(const std::string &name, int count, double timeout_seconds);
// Runs xdotool with `arguments`, its output dropped; true when it succeeded.
// Its --sync waits for ever on a window that is gone (a game that ended
// meanwhile), and a test then waited until CTest's time ran out: a run is
// given a minute.
bool x11_xdotool(const std::string &arguments);
// Gives the window the keyboard and presses and releases `key` (an xdotool
// name: p, F9, shift+p), held for 0.1 s as a hand holds it. False when
// xdotool failed.
bool x11_press_key(const std::string &window, const char *key);
// Sizes the window as a player's drag does (xdotool; with no window manager
// on the display, a window may be larger than the screen). False when
// xdotool failed.
bool x11_resize_window(const std::string &window, int width, int height);
// Takes the window off the screen (unmaps it) as a window manager does
// for a moment when it takes a window into its frame, and waits until it
// is off; and puts it back (maps it), through the window manager when one
// runs. False when xdotool failed.
bool x11_unmap_window(const std::string &window);
bool x11_map_window(const std::string &window);
struct X11Geometry {
  int x = 0, y = 0;           // the window's inside, on the screen
  int width = 0, height = 0;  // 0 when it could not be read
};
// Where the window's inside is on the screen, and its size.
X11Geometry x11_window_geometry(const std::string &window);
struct X11Frame {
  bool known = false;  // a window manager told it (_NET_FRAME_EXTENTS)
  int left = 0, right = 0, top = 0, bottom = 0;
};
// The frame a window manager put around the window.
X11Frame x11_window_frame(const std::string &window);
// The states a window manager holds the window in (_NET_WM_STATE, as xprop
// tells it), each by its name ("_NET_WM_STATE_FULLSCREEN"), in the order
// it wrote them; none for a window it holds in none.
std::vector<std::string> x11_window_states(const std::string &window);
// The frame a window manager put the window into, read from the window
// tree (the child of the root that holds the window), whether or not the
// window manager told it: its outer corner on the screen and its size, its
// own border included. The window's own geometry when it is in none.
X11Geometry x11_window_outer(const std::string &window);
// A window manager on the X display `display`, as a desktop runs one.
// openbox frames each window (a title bar and borders), puts the frame where
// the window asked its inside to go, and tells the frame (_NET_FRAME_EXTENTS)
// and itself (_NET_SUPPORTING_WM_CHECK) on the root; twm (with its system
// settings: a title bar) frames each window and tells nothing, and makes no
// window fullscreen; evilwm frames each window with a one-pixel border (none
// for a window that wishes for no frame as it takes it in), tells the
// frame and itself, makes windows fullscreen, and puts a window's inside
// where the window asked its frame's corner to go. kTallFrame is the tests'
// own (halvex_test_wm, built with them): a frame taller than the usual title
// bar (29 rows on top, 5 on each other side, told), fullscreen when asked,
// and a panel that takes the screen's bottom 26 rows out of the work area,
// as IceWM's taskbar and xfwm4's frame together would; kTallFramePanelLater
// puts its panel up only when asked (put_up_panel), as IceWM's taskbar comes
// a while after it framed the windows it found. kNone runs nothing: the
// display as it is without one. `ready` once it manages the display (within
// a minute); ended with SIGTERM and waited for.
enum class X11Manager { kOpenbox, kTwm, kEvilwm, kTallFrame, kTallFramePanelLater, kNone };
struct X11WindowManager {
  bool ready = false;
  explicit X11WindowManager(const std::string &display, X11Manager kind = X11Manager::kOpenbox);
  X11WindowManager(const X11WindowManager &) = delete;
  X11WindowManager &operator=(const X11WindowManager &) = delete;
  ~X11WindowManager();
  // Ends it as a crash or `kill -9` does, without the chance to take its
  // marks off the root window; waits until it is gone.
  void kill_abruptly();
  // Stops it as SIGSTOP (a debugger, Ctrl+Z in its terminal) does: it still
  // holds the display's requests to map windows, and answers none. It goes
  // on when it is ended. Never stopped while it holds the whole display to
  // itself (a server grab, as it takes while it sets up): every other
  // client would then wait, at whatever it asks first.
  void stop();
  // Lets a stopped one go on (SIGCONT): it answers, in order, what the
  // display's clients asked of it meanwhile.
  void go_on();
  // Ends a stopped one before it answers anything asked of it meanwhile
  // (SIGKILL): a client's request to show a window goes with it. Ended as a
  // logout does (SIGTERM, then SIGCONT), openbox sometimes answered what
  // was waiting before it saw the signal, on a busy machine.
  // Waits until it is gone.
  void end_unanswered();
  // kTallFramePanelLater's panel up, and the work area on the root without
  // its rows; false when the work area did not say so within a minute.
  bool put_up_panel();
  // How it stands, for a test's failure message: "running", "stopped", or
  // how it ended (waited for then).
  std::string state();

 private:
  pid_t pid = -1;
  std::string display;
};
// The window's pixels; empty (width 0) when it could not be read.
X11Picture x11_window_picture(const std::string &window);
