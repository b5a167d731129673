#include "host/render/window_frame.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <poll.h>

#include <cstring>

namespace {

// Xlib as SDL loaded it: SDL loads libX11 at run time rather than linking
// it, and so does this file (the same loaded copy).
struct X11Calls {
  Atom (*intern_atom)(Display *, const char *, Bool);
  int (*get_window_property)(Display *, Window, Atom, long, long, Bool, Atom, Atom *, int *, unsigned long *,
                             unsigned long *, unsigned char **);
  int (*free)(void *);
  int (*events_queued)(Display *, int);
  int (*delete_property)(Display *, Window, Atom);
  int (*flush)(Display *);
};

template <typename T>
bool load(void *library, const char *name, T *out) {
  *out = reinterpret_cast<T>(SDL_LoadFunction(library, name));
  return *out != nullptr;
}

bool load_x11(X11Calls *x) {
  static void *library = SDL_LoadObject("libX11.so.6");
  return library && load(library, "XInternAtom", &x->intern_atom) &&
         load(library, "XGetWindowProperty", &x->get_window_property) && load(library, "XFree", &x->free) &&
         load(library, "XEventsQueued", &x->events_queued) && load(library, "XDeleteProperty", &x->delete_property) &&
         load(library, "XFlush", &x->flush);
}

// Up to `count` longs of a window's property of `type`; how many it has
// (0 when it has none).
unsigned long read_property(const X11Calls &x, Display *display, Window window, Atom name, Atom type, long *out,
                            unsigned long count) {
  Atom got_type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char *data = nullptr;
  if (name == None || x.get_window_property(display, window, name, 0, (long)count, False, type, &got_type, &format,
                                            &items, &after, &data) != Success)
    return 0;
  unsigned long kept = 0;
  if (data && got_type == type && format == 32) {
    kept = items < count ? items : count;
    std::memcpy(out, data, kept * sizeof(long));
  }
  if (data) x.free(data);
  return kept;
}

// Whether a window's list of atoms (its property `list`) holds the atom
// named `name`.
bool atom_listed(const X11Calls &x, Display *display, Window window, const char *list, const char *name) {
  const Atom wanted = x.intern_atom(display, name, True);
  if (wanted == None) return false;
  long atoms[1024];
  const unsigned long count = read_property(x, display, window, x.intern_atom(display, list, True), XA_ATOM, atoms, 1024);
  for (unsigned long i = 0; i < count; i++)
    if ((Atom)atoms[i] == wanted) return true;
  return false;
}

// A window manager that follows the desktop's conventions names its own
// window on the root window, and lists there what it tells: one that does
// not tell frames is not waited for.
bool window_manager_tells_frames(const X11Calls &x, Display *display) {
  const Window root = DefaultRootWindow(display);
  long check = 0;
  if (read_property(x, display, root, x.intern_atom(display, "_NET_SUPPORTING_WM_CHECK", True), XA_WINDOW, &check,
                    1) != 1 ||
      check == 0)
    return false;
  return atom_listed(x, display, root, "_NET_SUPPORTED", "_NET_FRAME_EXTENTS");
}

// The window's X display and window, with Xlib, where a window manager that
// tells frames runs there.
struct FramedWindow {
  X11Calls x;
  Display *display;
  Window window;
};

bool framed_window(SDL_Window *window, FramedWindow *out) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !load_x11(&out->x))
    return false;
  out->display = info.info.x11.display;
  out->window = info.info.x11.window;
  return window_manager_tells_frames(out->x, out->display);
}

// The window manager has done with the window what was asked (it no longer
// holds it fullscreen), told its frame, and SDL has read that frame.
bool frame_settled(const X11Calls &x, Display *display, Window window, SDL_Window *sdl_window) {
  if (atom_listed(x, display, window, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN")) return false;
  long extents[4];  // left, right, top, bottom
  if (read_property(x, display, window, x.intern_atom(display, "_NET_FRAME_EXTENTS", True), XA_CARDINAL, extents,
                    4) != 4)
    return false;
  int top = 0, left = 0, bottom = 0, right = 0;
  return SDL_GetWindowBordersSize(sdl_window, &top, &left, &bottom, &right) == 0 && left == extents[0] &&
         right == extents[1] && top == extents[2] && bottom == extents[3];
}

}  // namespace

bool window_frame_known(SDL_Window *window, double seconds) {
  FramedWindow w;
  if (!window || (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) || !framed_window(window, &w)) return false;
  const Uint64 until = SDL_GetTicks64() + (Uint64)(seconds * 1000);
  for (;;) {
    // SDL reads the frame from the event that says it changed.
    SDL_PumpEvents();
    if (frame_settled(w.x, w.display, w.window, window)) return true;
    const Uint64 now = SDL_GetTicks64();
    if (now >= until) return false;
    // The replies read above may have brought events with them: those are
    // taken at once; else the display's next word is waited for.
    if (w.x.events_queued(w.display, QueuedAlready) > 0) continue;
    pollfd p = {ConnectionNumber(w.display), POLLIN, 0};
    poll(&p, 1, (int)(until - now));
  }
}

void window_frame_forget_fullscreen(SDL_Window *window) {
  FramedWindow w;
  if (!framed_window(window, &w)) return;
  const Atom name = w.x.intern_atom(w.display, "_NET_FRAME_EXTENTS", True);
  long extents[4];
  if (read_property(w.x, w.display, w.window, name, XA_CARDINAL, extents, 4) == 4 && !extents[0] && !extents[1] &&
      !extents[2] && !extents[3]) {
    w.x.delete_property(w.display, w.window, name);
    w.x.flush(w.display);
  }
}

#else

bool window_frame_known(SDL_Window *, double) { return false; }
void window_frame_forget_fullscreen(SDL_Window *) {}

#endif
