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
  int (*sync)(Display *, Bool);
  XErrorHandler (*set_error_handler)(XErrorHandler);
  Status (*get_window_attributes)(Display *, Window, XWindowAttributes *);
  Status (*query_tree)(Display *, Window, Window *, Window *, Window **, unsigned int *);
  Bool (*translate_coordinates)(Display *, Window, Window, int, int, int *, int *, Window *);
  Display *(*open_display)(const char *);
  int (*close_display)(Display *);
  int (*map_raised)(Display *, Window);
  int (*flush)(Display *);
  int (*change_property)(Display *, Window, Atom, Atom, int, int, const unsigned char *, int);
  int (*put_back_event)(Display *, XEvent *);
  Status (*withdraw_window)(Display *, Window, int);
  int (*move_resize_window)(Display *, Window, int, int, unsigned int, unsigned int);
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
         load(library, "XEventsQueued", &x->events_queued) && load(library, "XSync", &x->sync) &&
         load(library, "XSetErrorHandler", &x->set_error_handler) &&
         load(library, "XGetWindowAttributes", &x->get_window_attributes) &&
         load(library, "XQueryTree", &x->query_tree) &&
         load(library, "XTranslateCoordinates", &x->translate_coordinates) &&
         load(library, "XOpenDisplay", &x->open_display) && load(library, "XCloseDisplay", &x->close_display) &&
         load(library, "XMapRaised", &x->map_raised) && load(library, "XFlush", &x->flush) &&
         load(library, "XChangeProperty", &x->change_property) && load(library, "XPutBackEvent", &x->put_back_event) &&
         load(library, "XWithdrawWindow", &x->withdraw_window) &&
         load(library, "XMoveResizeWindow", &x->move_resize_window);
}

// Xlib's default answer to an error is to end the process, and SDL's
// passes errors on to it: a question about a window that another client
// owns (a window manager's, which may be gone) is asked with errors
// caught, and an error only makes the answer "no".
int g_trapped_errors;

int count_error(Display *, XErrorEvent *) {
  g_trapped_errors++;
  return 0;
}

struct ErrorTrap {
  const X11Calls &x;
  Display *display;
  XErrorHandler before;
  // Errors of requests sent before the trap are not its own: they are
  // taken first, by the handler that was there.
  ErrorTrap(const X11Calls &calls, Display *d) : x(calls), display(d) {
    x.sync(display, False);
    g_trapped_errors = 0;
    before = x.set_error_handler(count_error);
  }
  // Whether a request since the trap failed.
  bool failed() {
    x.sync(display, False);
    return g_trapped_errors != 0;
  }
  ~ErrorTrap() {
    x.sync(display, False);
    x.set_error_handler(before);
  }
};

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

// A window manager that follows the desktop's conventions names a window
// of its own on the root window, and that window names itself: the marks on
// the root outlive a window manager that was killed, its window does not.
// The window is looked at with errors caught, since it may be gone.
bool window_manager_named_and_running(const X11Calls &x, Display *display) {
  const Window root = DefaultRootWindow(display);
  const Atom check = x.intern_atom(display, "_NET_SUPPORTING_WM_CHECK", True);
  long named = 0;
  if (read_property(x, display, root, check, XA_WINDOW, &named, 1) != 1 || named == 0) return false;
  long itself = 0;
  ErrorTrap trap(x, display);
  const unsigned long got = read_property(x, display, (Window)named, check, XA_WINDOW, &itself, 1);
  return !trap.failed() && got == 1 && itself == named;
}

// A window manager of any kind takes the root's requests to map and move
// windows (the X server gives that to one client at a time): without one
// no frame ever comes, whatever marks the root carries.
bool window_manager_runs(const X11Calls &x, Display *display) {
  XWindowAttributes root;
  return x.get_window_attributes(display, DefaultRootWindow(display), &root) &&
         (root.all_event_masks & SubstructureRedirectMask);
}

// What the window's display tells of its window manager.
enum Manager {
  kNoManager,       // none runs (or only a dead one's marks are left)
  kTellsFrames,     // names itself and writes each window's frame (_NET_FRAME_EXTENTS)
  kTellsNoFrames,   // names itself, writes no frames: what it puts the window into is all there is
  kUnnamed,         // runs without naming itself (twm): frames, if any, are read where it put the window
};

Manager window_manager_of(const X11Calls &x, Display *display) {
  if (!window_manager_runs(x, display)) return kNoManager;
  if (!window_manager_named_and_running(x, display)) return kUnnamed;
  return atom_listed(x, display, DefaultRootWindow(display), "_NET_SUPPORTED", "_NET_FRAME_EXTENTS")
             ? kTellsFrames
             : kTellsNoFrames;
}

// The window's X display and window, with Xlib.
struct XWindow {
  X11Calls x;
  Display *display;
  Window window;
};

bool x_window(SDL_Window *window, XWindow *out) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !load_x11(&out->x))
    return false;
  out->display = info.info.x11.display;
  out->window = info.info.x11.window;
  return true;
}

// The display the window is on; without a window, the one SDL opens
// windows on (DISPLAY, as SDL's X11 driver takes it), on a connection of
// this record's own, closed with it. None where SDL's driver is not X11.
struct XDesktop {
  X11Calls x;
  Display *display = nullptr;
  bool own = false;
  XDesktop() = default;
  XDesktop(const XDesktop &) = delete;
  XDesktop &operator=(const XDesktop &) = delete;
  ~XDesktop() {
    if (own) x.close_display(display);
  }
};

bool x_desktop(SDL_Window *window, XDesktop *out) {
  if (window) {
    XWindow w;
    if (!x_window(window, &w)) return false;
    out->x = w.x;
    out->display = w.display;
    return true;
  }
  const char *driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0 || !load_x11(&out->x)) return false;
  out->display = out->x.open_display(nullptr);
  out->own = out->display != nullptr;
  return out->own;
}

// The window a window manager put the game's window into (the child of the
// root that holds it); None while it stands on the root itself.
Window frame_window(const XWindow &w) {
  Window at = w.window;
  for (int depth = 0; depth < 16; depth++) {
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!w.x.query_tree(w.display, at, &root, &parent, &children, &count)) return None;
    if (children) w.x.free(children);
    if (parent == root || parent == None) return at == w.window ? None : at;
    at = parent;
  }
  return None;
}

// The same, asked with errors caught: the frame may be going away meanwhile
// (a window manager that ends, or lets the window go, destroys it), and a
// question about a window that is gone ended the run.
Window frame_window_caught(const XWindow &w) {
  ErrorTrap trap(w.x, w.display);
  const Window frame = frame_window(w);
  return trap.failed() ? None : frame;
}

// The frame as it stands around the window: the window it was put into,
// its own border included, less the window's inside; and how far the
// inside lies from that window's own corner inside its border, which is
// where a window manager that tells no frame (twm) puts that window when the
// game's window is asked to move.
struct FrameRead {
  WindowSides sides;
  int origin_left, origin_top;
};

bool read_frame(const XWindow &w, FrameRead *out) {
  ErrorTrap trap(w.x, w.display);
  const Window frame = frame_window(w);
  XWindowAttributes outer, inner;
  int x = 0, y = 0;
  Window child = None;
  if (frame == None || !w.x.get_window_attributes(w.display, frame, &outer) ||
      !w.x.get_window_attributes(w.display, w.window, &inner) ||
      !w.x.translate_coordinates(w.display, w.window, DefaultRootWindow(w.display), 0, 0, &x, &y, &child) ||
      trap.failed())
    return false;
  // A window's x and y are its border's outer corner.
  const int right_edge = outer.x + outer.width + 2 * outer.border_width;
  const int bottom_edge = outer.y + outer.height + 2 * outer.border_width;
  out->sides.left = x - outer.x;
  out->sides.top = y - outer.y;
  out->sides.right = right_edge - (x + inner.width);
  out->sides.bottom = bottom_edge - (y + inner.height);
  out->origin_left = out->sides.left - outer.border_width;
  out->origin_top = out->sides.top - outer.border_width;
  return out->sides.left >= 0 && out->sides.top >= 0 && out->sides.right >= 0 && out->sides.bottom >= 0;
}

bool sdl_borders(SDL_Window *window, WindowSides *out) {
  return SDL_GetWindowBordersSize(window, &out->top, &out->left, &out->bottom, &out->right) == 0;
}

bool no_sides(const WindowSides &s) { return !s.top && !s.left && !s.bottom && !s.right; }

// The window manager has done with the window what was asked (it no longer
// holds it fullscreen), told its frame, and SDL has read that frame.
bool frame_told(const XWindow &w, SDL_Window *sdl_window) {
  if (atom_listed(w.x, w.display, w.window, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN")) return false;
  long extents[4];  // left, right, top, bottom
  if (read_property(w.x, w.display, w.window, w.x.intern_atom(w.display, "_NET_FRAME_EXTENTS", True), XA_CARDINAL,
                    extents, 4) != 4)
    return false;
  WindowSides s;
  return sdl_borders(sdl_window, &s) && s.left == extents[0] && s.right == extents[1] && s.top == extents[2] &&
         s.bottom == extents[3];
}

}  // namespace

WindowFrameNews window_frame_wait(SDL_Window *window, double seconds) {
  XWindow w;
  if (!window || (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) || !x_window(window, &w))
    return kWindowFrameNone;
  const Manager manager = window_manager_of(w.x, w.display);
  if (manager == kNoManager) return kWindowFrameNone;
  // One that names itself and tells no frames may put the window into none:
  // nothing is coming to wait for.
  if (manager == kTellsNoFrames) return frame_window_caught(w) != None ? kWindowFrameKnown : kWindowFrameNone;
  const Uint64 until = SDL_GetTicks64() + (Uint64)(seconds * 1000);
  for (;;) {
    // SDL reads the frame from the event that says it changed.
    SDL_PumpEvents();
    if (manager == kTellsFrames ? frame_told(w, window) : frame_window_caught(w) != None) return kWindowFrameKnown;
    const Uint64 now = SDL_GetTicks64();
    if (now >= until) return kWindowFrameLate;
    // The replies read above may have brought events with them: those are
    // taken at once; else the display's next word is waited for.
    if (w.x.events_queued(w.display, QueuedAlready) > 0) continue;
    pollfd p = {ConnectionNumber(w.display), POLLIN, 0};
    poll(&p, 1, (int)(until - now));
  }
}

bool window_frame_sides(SDL_Window *window, WindowSides *out) {
  if (!window) return false;
  if (sdl_borders(window, out) && !no_sides(*out)) return true;
  XWindow w;
  if (!x_window(window, &w)) return false;
  // A window manager that tells frames is taken at its word, a frame of
  // nothing too (a window it holds fullscreen or without a border, or has
  // not framed again yet): the window it put the window into may stand
  // half changed meanwhile. IceWM, giving a window its title bar back,
  // grows that window below and to the right of the window's inside before
  // it moves the inside down and tells the new frame: read then, the frame
  // had no title bar and a 29-row bottom border.
  long extents[4];  // left, right, top, bottom
  if (window_manager_of(w.x, w.display) == kTellsFrames &&
      read_property(w.x, w.display, w.window, w.x.intern_atom(w.display, "_NET_FRAME_EXTENTS", True), XA_CARDINAL,
                    extents, 4) == 4) {
    *out = {(int)extents[2], (int)extents[0], (int)extents[3], (int)extents[1]};
    return true;
  }
  FrameRead frame;
  if (!read_frame(w, &frame)) return false;
  *out = frame.sides;
  return true;
}

void window_frame_place(SDL_Window *window, int x, int y) {
  // SDL counts the frame it was told of; a window manager that put the
  // window into a frame it did not tell puts that frame where the inside was
  // asked to go, so the frame's place is asked for.
  WindowSides told;
  FrameRead seen;
  XWindow w;
  if (window && sdl_borders(window, &told) && no_sides(told) && x_window(window, &w) && read_frame(w, &seen)) {
    x -= seen.origin_left;
    y -= seen.origin_top;
  }
  SDL_SetWindowPosition(window, x, y);
}

unsigned long window_frame_id(SDL_Window *window) {
  XWindow w;
  return window && x_window(window, &w) ? (unsigned long)frame_window_caught(w) : 0;
}

WindowFullscreenBy window_frame_fullscreen_by(SDL_Window *window) {
  XDesktop d;
  if (!x_desktop(window, &d)) return kFullscreenByManager;
  switch (window_manager_of(d.x, d.display)) {
    case kNoManager: return kFullscreenByProgram;
    case kUnnamed: return kFullscreenByNone;
    default:
      return atom_listed(d.x, d.display, DefaultRootWindow(d.display), "_NET_SUPPORTED", "_NET_WM_STATE_FULLSCREEN")
                 ? kFullscreenByManager
                 : kFullscreenByNone;
  }
}

WindowFullscreenWord window_frame_fullscreen_word(SDL_Window *window) {
  XWindow w;
  if (!x_window(window, &w)) return kFullscreenNoWord;
  return atom_listed(w.x, w.display, w.window, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN") ? kFullscreenSaid
                                                                                            : kFullscreenUnsaid;
}

int window_frame_usable_bounds(int display, SDL_Window *window, SDL_Rect *out) {
  SDL_Rect whole;
  if (SDL_GetDisplayUsableBounds(display, out) != 0 || SDL_GetDisplayBounds(display, &whole) != 0) return -1;
  if (SDL_RectEquals(out, &whole)) return 0;
  // A work area is a window manager's (the desktop's panels ask it for
  // room), and only one that names itself keeps it: twm writes none, and
  // leaves one an ended window manager left as it was.
  XDesktop d;
  if (!x_desktop(window, &d)) return 0;
  const Manager manager = window_manager_of(d.x, d.display);
  if (manager != kTellsFrames && manager != kTellsNoFrames) *out = whole;
  return 0;
}

WindowShown window_frame_show(SDL_Window *window, bool (*keep_waiting)(double seconds)) {
  XWindow w;
  WindowShown shown = kWindowShown;
  if (x_window(window, &w)) {
    // Mapped here, SDL's showing below finds the window mapped and does not
    // wait; the window manager's answer is looked for here instead, on the
    // connection SDL reads, between looks at whether the start may go on.
    w.x.map_raised(w.display, w.window);
    w.x.flush(w.display);
    const Uint64 start = SDL_GetTicks64();
    for (;;) {
      XWindowAttributes now;
      if (!w.x.get_window_attributes(w.display, w.window, &now) || now.map_state != IsUnmapped) break;
      if (!keep_waiting((double)(SDL_GetTicks64() - start) / 1000)) return kWindowNotShown;
      // The request to map went to the window manager that ran, and one
      // that ended before it answered took it along (openbox stopped, then
      // ended): the window stays unmapped for ever. With none running, the
      // request maps the window at once.
      if (!window_manager_runs(w.x, w.display)) {
        w.x.map_raised(w.display, w.window);
        w.x.flush(w.display);
        shown = kWindowShownWithoutManager;
      }
      // A signal cuts the wait short (poll is never restarted).
      pollfd p = {ConnectionNumber(w.display), POLLIN, 0};
      poll(&p, 1, 100);
    }
  }
  SDL_ShowWindow(window);
  return shown;
}

void window_frame_say_borderless(SDL_Window *window) {
  XWindow w;
  if (!x_window(window, &w)) return;
  // The hint's own layout: flags (2: the decorations field counts),
  // functions, decorations (none), input mode, status.
  const long hints[5] = {2, 0, 0, 0, 0};
  const Atom name = w.x.intern_atom(w.display, "_MOTIF_WM_HINTS", False);
  w.x.change_property(w.display, w.window, name, name, 32, PropModeReplace, (const unsigned char *)hints, 5);
  w.x.flush(w.display);
}

void window_frame_set_bordered(SDL_Window *window, bool bordered) {
  SDL_SetWindowBordered(window, bordered ? SDL_TRUE : SDL_FALSE);
  XWindow w;
  XWindowAttributes now;
  // Mapped is enough: twm, showing a window it had iconified, maps the
  // window before its frame, and a notice taken while the frame was still
  // off the screen left SDL holding the window hidden for good.
  if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN) || !x_window(window, &w) ||
      !w.x.get_window_attributes(w.display, w.window, &now) || now.map_state == IsUnmapped)
    return;
  // Read at SDL's next look at the queue, as the lost one would have been.
  XEvent shown = {};
  shown.xmap.type = MapNotify;
  shown.xmap.display = w.display;
  shown.xmap.event = w.window;
  shown.xmap.window = w.window;
  w.x.put_back_event(w.display, &shown);
}

bool window_frame_geometry(SDL_Window *window, SDL_Rect *inside) {
  XWindow w;
  if (x_window(window, &w)) {
    ErrorTrap trap(w.x, w.display);
    XWindowAttributes now;
    Window child = None;
    if (w.x.get_window_attributes(w.display, w.window, &now) &&
        w.x.translate_coordinates(w.display, w.window, DefaultRootWindow(w.display), 0, 0, &inside->x, &inside->y,
                                  &child) &&
        !trap.failed()) {
      inside->w = now.width;
      inside->h = now.height;
      return true;
    }
  }
  if (!window) return false;
  SDL_GetWindowPosition(window, &inside->x, &inside->y);
  SDL_GetWindowSize(window, &inside->w, &inside->h);
  return true;
}

void window_frame_withdraw(SDL_Window *window) {
  XWindow w;
  if (!x_window(window, &w)) return;
  w.x.withdraw_window(w.display, w.window, DefaultScreen(w.display));
  w.x.flush(w.display);
}

bool window_frame_let_go(SDL_Window *window) {
  XWindow w;
  if (!x_window(window, &w) || !window_manager_runs(w.x, w.display)) return true;
  // ICCCM: the window manager marks a window it let go Withdrawn (0), or
  // takes the mark off; one that framed it has taken it out of its frame.
  // Asked with errors caught: the frame is going away meanwhile.
  long state = 0;
  const Atom wm_state = w.x.intern_atom(w.display, "WM_STATE", True);
  ErrorTrap trap(w.x, w.display);
  const unsigned long got = read_property(w.x, w.display, w.window, wm_state, wm_state, &state, 1);
  const bool framed = frame_window(w) != None;
  return !trap.failed() && (got == 0 || state == 0) && !framed;
}

void window_frame_map_at(SDL_Window *window, int x, int y, int width, int height) {
  XWindow w;
  if (!x_window(window, &w)) return;
  // Asked in this order, the window manager places the window before it
  // takes it in; a window that stands on the root has no frame to count.
  w.x.move_resize_window(w.display, w.window, x, y, (unsigned)width, (unsigned)height);
  w.x.map_raised(w.display, w.window);
  w.x.flush(w.display);
}

#else

WindowFrameNews window_frame_wait(SDL_Window *, double) { return kWindowFrameNone; }
bool window_frame_sides(SDL_Window *, WindowSides *) { return false; }
void window_frame_place(SDL_Window *window, int x, int y) { SDL_SetWindowPosition(window, x, y); }
unsigned long window_frame_id(SDL_Window *) { return 0; }
WindowFullscreenBy window_frame_fullscreen_by(SDL_Window *) { return kFullscreenByManager; }
WindowFullscreenWord window_frame_fullscreen_word(SDL_Window *) { return kFullscreenNoWord; }
int window_frame_usable_bounds(int display, SDL_Window *, SDL_Rect *out) {
  return SDL_GetDisplayUsableBounds(display, out);
}
WindowShown window_frame_show(SDL_Window *window, bool (*)(double)) {
  SDL_ShowWindow(window);
  return kWindowShown;
}
void window_frame_say_borderless(SDL_Window *) {}
void window_frame_set_bordered(SDL_Window *window, bool bordered) {
  SDL_SetWindowBordered(window, bordered ? SDL_TRUE : SDL_FALSE);
}
bool window_frame_geometry(SDL_Window *window, SDL_Rect *inside) {
  if (!window) return false;
  SDL_GetWindowPosition(window, &inside->x, &inside->y);
  SDL_GetWindowSize(window, &inside->w, &inside->h);
  return true;
}
void window_frame_withdraw(SDL_Window *) {}
bool window_frame_let_go(SDL_Window *) { return true; }
void window_frame_map_at(SDL_Window *, int, int, int, int) {}

#endif
