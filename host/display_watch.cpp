// The display watch stands at the host's root, below every sub-folder: every
// event pump asks it (the main loop, the modal loops, a notice held at the
// end), and the end it runs is given to it by host/app, which starts it.
#include "host/display_watch.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>

#include "host/flight_recorder.h"
#include "host/session_end.h"
#include "platform/game_process.h"

namespace {

struct DisplayWatch {
  bool gone;            // found gone (and said)
  bool ending;          // an X display's end is running
  int (*end_run)(void);  // the end a lost X display runs
  void *wayland;                 // the watched wl_display, or null
  int (*display_error)(void *);  // libwayland-client's wl_display_get_error
};
DisplayWatch s_watch;

// The lost display's end: said in the log, then the end given to the watch,
// whose exit code ends the process. A second end reached while the first
// runs (another X error on the way out) ends the process at once with the
// code the session has so far: the first is writing its saves.
int end_for_lost_display(const char *what) {
  if (s_watch.ending) std::_Exit(HostSessionExitCode(1));
  s_watch.ending = true;
  s_watch.gone = true;
  host_report_breadcrumb(HostSessionSavesTried() ? "display: %s; the game ends"
                         : s_watch.end_run        ? "display: %s; the game ends, and writes the session's saves first"
                                                  : "display: %s; the game ends before play, with nothing to save",
                         what);
  const int code = s_watch.end_run ? s_watch.end_run() : HostSessionExitCode(1);
  if (HostSessionSaveLost())
    host_report_breadcrumb("display: a save of the session was lost; with no display, no box can say so");
  std::fflush(stdout);
  std::fflush(stderr);
  return code;
}

}  // namespace

// The X side exists where SDL was built with X11 (not on Windows or macOS):
// SDL loads libX11 at run time rather than linking it, and so does the
// watch (the same loaded copy, whose handlers are the process's); SDL's
// window-manager header brings Xlib's declarations.
#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// Xlib's error codes.
enum { kXBadWindow = 3, kXBadDrawable = 9 };

struct X11Calls {
  void *library;
  XIOErrorHandler (*set_io_error_handler)(XIOErrorHandler);
  XErrorHandler (*set_error_handler)(XErrorHandler);
  int (*get_error_text)(Display *, int, char *, int);
  char *(*display_string)(Display *);
};

struct X11Watch {
  bool on;
  unsigned long window;
  X11Calls calls;
  XErrorHandler previous_error;
};
X11Watch s_x11;

template <typename T>
bool load(void *library, const char *name, T *out) {
  *out = reinterpret_cast<T>(SDL_LoadFunction(library, name));
  return *out != nullptr;
}

// The handlers stay in a copy of the process that SDL forks without exec to
// draw a message box, and that copy opens an X connection of its own: a
// display lost (or an X error) there would run the game's end a second
// time, its saves and post-mortem files written by two processes. The
// copy ends at once instead (no end, no exit handlers), and SDL counts its
// box as unseen.
void end_other_process_at_once(void) {
  if (!platform_in_game_process()) std::_Exit(1);
}

// Xlib ends the process when this returns, so it never does.
int on_x_io_error(Display *display) {
  end_other_process_at_once();
  const char *name = s_x11.calls.display_string ? s_x11.calls.display_string(display) : nullptr;
  char what[256];
  std::snprintf(what, sizeof what, "the X connection to %s broke", name && *name ? name : "the display");
  std::exit(end_for_lost_display(what));
}

// No X error that reaches here left the process running before: SDL's
// handler puts back a display mode a fullscreen window changed and passes it
// on to Xlib's, which prints the error's details and exits. SDL's handlers
// for the errors it expects replace this one around the calls that expect
// them. So each is the end of the run, and the session's saves go first;
// then the handlers before this one run as they did (exit code 1).
int on_x_error(Display *display, XErrorEvent *error) {
  end_other_process_at_once();
  char text[128] = "";
  if (s_x11.calls.get_error_text) s_x11.calls.get_error_text(display, error->error_code, text, sizeof text);
  char what[320];
  if ((error->error_code == kXBadWindow || error->error_code == kXBadDrawable) &&
      error->resourceid == s_x11.window) {
    std::snprintf(what, sizeof what, "the game's window (X window 0x%lx) was destroyed by another program (%s)",
                  error->resourceid, text);
  } else {
    std::snprintf(what, sizeof what, "an X error that ends the run: %s (request %u.%u, resource 0x%lx)",
                  text, error->request_code, error->minor_code, error->resourceid);
  }
  const int code = end_for_lost_display(what);
  if (code == 1 && s_x11.previous_error) s_x11.previous_error(display, error);
  // Should a handler before this one have let the error pass, the run ends
  // here all the same: its saves are written and said.
  std::exit(code);
}

// Once installed, the handlers stay until the process ends: a display lost
// while SDL lets the window and the display go (its quit closes the dead
// connection) or under the end's box ends the run with the session's exit
// code as well. A later run in the same process (tests) watches its own
// window through them.
void watch_x11(const SDL_SysWMinfo &info) {
  s_x11.window = (unsigned long)info.info.x11.window;
  if (s_x11.on) return;
  X11Calls &x = s_x11.calls;
  x = X11Calls{};
  x.library = SDL_LoadObject("libX11.so.6");
  if (!x.library) {
    host_report_breadcrumb("display watch: libX11 not found (%s); a lost display ends the game unsaved", SDL_GetError());
    return;
  }
  if (!load(x.library, "XSetIOErrorHandler", &x.set_io_error_handler) ||
      !load(x.library, "XSetErrorHandler", &x.set_error_handler)) {
    host_report_breadcrumb("display watch: libX11 lacks its error handlers; a lost display ends the game unsaved");
    return;
  }
  load(x.library, "XGetErrorText", &x.get_error_text);
  load(x.library, "XDisplayString", &x.display_string);
  x.set_io_error_handler(on_x_io_error);
  s_x11.previous_error = x.set_error_handler(on_x_error);
  s_x11.on = true;
}

}  // namespace
#endif

namespace {

void watch_wayland(void *wayland_display) {
  if (!wayland_display) return;
  // The client library SDL loaded already; looked up as SDL looks it up.
  void *library = SDL_LoadObject("libwayland-client.so.0");
  s_watch.display_error =
      library ? reinterpret_cast<int (*)(void *)>(SDL_LoadFunction(library, "wl_display_get_error")) : nullptr;
  if (s_watch.display_error) s_watch.wayland = wayland_display;
}

}  // namespace

void HostWatchDisplay(SDL_Window *window, int (*end_run)(void)) {
  s_watch = DisplayWatch{};
  s_watch.end_run = end_run;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info)) return;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) watch_x11(info);
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  if (info.subsystem == SDL_SYSWM_WAYLAND) watch_wayland(info.info.wl.display);
#endif
}

void HostDisplayWatchReset(void) { s_watch = DisplayWatch{}; }

void HostStopDisplayWatch(void) {
  // Asked now, while the Wayland connection is there to ask: the end
  // remembers it. The X handlers stay (watch_x11).
  host_display_gone();
  s_watch.wayland = nullptr;
}

bool host_display_gone(void) {
  if (!s_watch.gone && s_watch.wayland && s_watch.display_error(s_watch.wayland) != 0) {
    s_watch.gone = true;
    const char *name = SDL_getenv("WAYLAND_DISPLAY");
    host_report_breadcrumb("display: the Wayland connection to %s broke; the game ends as its window closing ends it",
                           name && *name ? name : "the compositor");
  }
  return s_watch.gone;
}

bool host_poll_event(SDL_Event *event) { return !host_display_gone() && SDL_PollEvent(event); }
