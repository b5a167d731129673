#include "host/app/display_watch.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>

#include "host/app/save_warnings.h"
#include "host/config/config.h"
#include "host/display_gone.h"
#include "host/flight_recorder.h"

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
  bool ending;  // the display's end is being handled
  unsigned long window;
  X11Calls calls;
  XIOErrorHandler previous_io;
  XErrorHandler previous_error;
};
X11Watch s_x11;

template <typename T>
bool load(void *library, const char *name, T *out) {
  *out = reinterpret_cast<T>(SDL_LoadFunction(library, name));
  return *out != nullptr;
}

// The session's saves, as the orderly end writes them; false when one was
// lost. A second end reached while they are written (another X error on the
// way out) ends the process at once: the first is already writing them.
bool write_session_saves(const char *what) {
  if (s_x11.ending) std::_Exit(1);
  s_x11.ending = true;
  host_report_fatal(what);
  host_report_breadcrumb("display: %s; the game ends, and writes the session's saves first", what);
  const bool kept = HostWriteSessionSaves(g_config.autosave == 1);
  if (!kept) host_report_breadcrumb("display: a save of the session was lost; with no display, no box can say so");
  std::fflush(stdout);
  std::fflush(stderr);
  return kept;
}

// Xlib ends the process when this returns, so it never does.
int on_x_io_error(Display *display) {
  const char *name = s_x11.calls.display_string ? s_x11.calls.display_string(display) : nullptr;
  char what[256];
  std::snprintf(what, sizeof what, "the X connection to %s broke", name && *name ? name : "the display");
  std::exit(write_session_saves(what) ? 1 : 4);
}

// No X error that reaches here left the process running before: SDL's
// handler puts back a display mode a fullscreen window changed and passes it
// on to Xlib's, which prints the error's details and exits. SDL's handlers
// for the errors it expects replace this one around the calls that expect
// them. So each is the end of the run, and the session's saves go first;
// then the handlers before this one run as they did (exit code 1).
int on_x_error(Display *display, XErrorEvent *error) {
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
  const bool kept = write_session_saves(what);
  if (kept && s_x11.previous_error) s_x11.previous_error(display, error);
  // Should a handler before this one have let the error pass, the run ends
  // here all the same: its saves are written and said.
  std::exit(kept ? 1 : 4);
}

void watch_x11(const SDL_SysWMinfo &info) {
  s_x11.ending = false;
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
  s_x11.window = (unsigned long)info.info.x11.window;
  s_x11.previous_io = x.set_io_error_handler(on_x_io_error);
  s_x11.previous_error = x.set_error_handler(on_x_error);
  s_x11.on = true;
}

void unwatch_x11(void) {
  if (!s_x11.on) return;
  s_x11.on = false;
  // Put back only what is still ours: SDL may have put its own in since.
  const XIOErrorHandler io = s_x11.calls.set_io_error_handler(s_x11.previous_io);
  if (io != on_x_io_error) s_x11.calls.set_io_error_handler(io);
  const XErrorHandler error = s_x11.calls.set_error_handler(s_x11.previous_error);
  if (error != on_x_error) s_x11.calls.set_error_handler(error);
}

}  // namespace
#endif

void HostWatchDisplay(SDL_Window *window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info)) return;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) watch_x11(info);
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  if (info.subsystem == SDL_SYSWM_WAYLAND) host_display_gone_watch(info.info.wl.display);
#endif
}

void HostStopDisplayWatch(void) {
  // Asked now, while the connection is there to ask: the end remembers it.
  host_display_gone_unwatch();
#if defined(SDL_VIDEO_DRIVER_X11)
  unwatch_x11();
#endif
}
