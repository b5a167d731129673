// halvex_test_wm: a small window manager for the window tests, drawn after
// the desktops whose frame is taller than the usual title bar the game
// leaves room for before it knows a frame, and whose panel takes the
// bottom of the screen out of the work area: a 29-pixel title bar and
// 5-pixel borders, as xfwm4 draws them, and a 26-row panel along the
// bottom, as IceWM's taskbar (work area 1024 x 574 of a 1024 x 600 screen).
// Neither is installed with the tests' packages, and this one does the
// same to the game's window every time, in the same order.
//
//   halvex_test_wm [--panel-later]
//
// On the display DISPLAY names, as a desktop's window manager does:
// - it names itself on the root (_NET_SUPPORTING_WM_CHECK, on a window of
//   its own that names itself too) and says what it supports
//   (_NET_SUPPORTED: the frame's size, window states, fullscreen, the work
//   area);
// - it frames every window shown, also one shown before it started: the
//   frame's outer corner where the window asked to go (the default
//   gravity, north-west), or where the window stood; a window that wants no
//   frame (_MOTIF_WM_HINTS without decorations) gets a frame of nothing
//   around it, and its title bar and borders back when it wants them again
//   (as IceWM gives them back: the frame grown below and to the right
//   first, and a moment later moved out around the window, which stays
//   where it stands, and told); each frame is told on the window
//   (_NET_FRAME_EXTENTS), and the window's place on the screen with it (a
//   ConfigureNotify of its own);
// - it makes a window fullscreen when asked (_NET_WM_STATE), the screen's
//   size at its corner, above the rest, and back where it was;
// - its panel stands from the start, or, with --panel-later, from the
//   first SIGUSR1 (IceWM puts its taskbar up a while after it has framed
//   the windows it found): a window along the screen's bottom rows, which
//   the work area on the root leaves out (_NET_WORKAREA).
// It ends on SIGTERM, SIGINT or SIGHUP, leaving its marks on the root as a
// killed window manager does; the X server gives the windows it framed
// back to the root. Exit code 1 when another window manager holds the
// display, or there is no display. Linux only, as the tests that need a
// display are.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const int kTitleBar = 29;
const int kBorder = 5;
const int kPanelRows = 26;
// How long a frame given its title bar back stands half changed.
const long kHalfChangedMs = 300;

struct Atoms {
  Atom supported, check, name, utf8, frame_extents, state, fullscreen, workarea, motif_hints, request_extents,
      active_window, wm_state;
};

struct Client {
  Window window, frame;
  bool decorated;   // draws its title bar and borders (it did not ask for none)
  bool fullscreen;
  int restore_x, restore_y, restore_width, restore_height;  // the frame's corner and the window's size before fullscreen
  // Given its title bar back, its frame grown and not yet moved out around
  // it: framed and told as without one until then (monotonic
  // milliseconds), 0 otherwise.
  long half_changed_until;
};

struct Manager {
  Display *display;
  Window root;
  int screen_width, screen_height;
  Atoms atoms;
  std::vector<Client> clients;
  bool panel_up;
};

// Requests about a window that is gone meanwhile fail harmlessly; only the
// first, which tells whether another window manager holds the display,
// matters, and is looked at on its own.
bool g_refused;

int note_error(Display *, XErrorEvent *e) {
  if (e->error_code == BadAccess) g_refused = true;
  return 0;
}

Client *client_of(Manager &m, Window window) {
  for (Client &c : m.clients)
    if (c.window == window) return &c;
  return nullptr;
}

// The frame's sides: a title bar and borders, or nothing for a window that
// wants none or covers the screen.
void sides_of(const Client &c, int *left, int *right, int *top, int *bottom) {
  const bool drawn = c.decorated && !c.fullscreen;
  *left = *right = *bottom = drawn ? kBorder : 0;
  *top = drawn ? kTitleBar : 0;
}

// Whether a window wants a frame: not when its _MOTIF_WM_HINTS count the
// decorations (flag 2) and ask for none.
bool wants_frame(Manager &m, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  bool wants = true;
  if (XGetWindowProperty(m.display, window, m.atoms.motif_hints, 0, 5, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success &&
      data && format == 32 && count >= 3) {
    const long *hints = reinterpret_cast<const long *>(data);
    wants = !(hints[0] & 2) || hints[2] != 0;
  }
  if (data) XFree(data);
  return wants;
}

void tell_extents(Manager &m, Window window, int left, int right, int top, int bottom) {
  const long extents[4] = {left, right, top, bottom};
  XChangeProperty(m.display, window, m.atoms.frame_extents, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(extents), 4);
}

void tell_state(Manager &m, const Client &c) {
  const long states[1] = {(long)m.atoms.fullscreen};
  XChangeProperty(m.display, c.window, m.atoms.state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(states), c.fullscreen ? 1 : 0);
}

// The frame's outer corner at x, y around a window of width x height, the
// window inside it, and both told: the frame on the window, and the
// window's place on the screen as the window manager's own ConfigureNotify.
void lay_out(Manager &m, const Client &c, int x, int y, int width, int height) {
  int left, right, top, bottom;
  sides_of(c, &left, &right, &top, &bottom);
  XMoveResizeWindow(m.display, c.frame, x, y, (unsigned)(width + left + right), (unsigned)(height + top + bottom));
  // Half changed (set_decorated), the frame is grown and the window still
  // at its corner, framed and told as without a title bar.
  if (c.half_changed_until) left = right = top = bottom = 0;
  XMoveResizeWindow(m.display, c.window, left, top, (unsigned)width, (unsigned)height);
  tell_extents(m, c.window, left, right, top, bottom);
  XEvent told = {};
  told.xconfigure.type = ConfigureNotify;
  told.xconfigure.display = m.display;
  told.xconfigure.event = c.window;
  told.xconfigure.window = c.window;
  told.xconfigure.x = x + left;
  told.xconfigure.y = y + top;
  told.xconfigure.width = width;
  told.xconfigure.height = height;
  told.xconfigure.above = None;
  XSendEvent(m.display, c.window, False, StructureNotifyMask, &told);
}

struct Placed {
  int x, y, width, height;  // the frame's outer corner, the window's size
};

Placed placed(Manager &m, const Client &c) {
  Placed p = {0, 0, 1, 1};
  XWindowAttributes frame, inside;
  if (XGetWindowAttributes(m.display, c.frame, &frame) && XGetWindowAttributes(m.display, c.window, &inside))
    p = {frame.x, frame.y, inside.width, inside.height};
  return p;
}

void set_fullscreen(Manager &m, Client &c, bool on) {
  if (on == c.fullscreen) return;
  if (on) {
    const Placed p = placed(m, c);
    c.restore_x = p.x;
    c.restore_y = p.y;
    c.restore_width = p.width;
    c.restore_height = p.height;
    c.fullscreen = true;
    lay_out(m, c, 0, 0, m.screen_width, m.screen_height);
    XRaiseWindow(m.display, c.frame);
  } else {
    c.fullscreen = false;
    lay_out(m, c, c.restore_x, c.restore_y, c.restore_width, c.restore_height);
  }
  tell_state(m, c);
}

long now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void set_decorated(Manager &m, Client &c, bool on) {
  if (on == c.decorated) return;
  c.decorated = on;
  if (c.fullscreen) return;
  const Placed p = placed(m, c);
  if (!on) {
    // The frame's corner stays.
    c.half_changed_until = 0;
    lay_out(m, c, p.x, p.y, p.width, p.height);
    return;
  }
  // As IceWM gives a window its title bar back: the frame grows first,
  // below and to the right of the window's inside, and only later does the
  // frame move out around the inside, which stays where it stands, and get
  // told (finish_title_bars); meanwhile the window is framed as without one.
  // Here the while between is long enough for a client to look at the frame.
  c.half_changed_until = now_ms() + kHalfChangedMs;
  lay_out(m, c, p.x, p.y, p.width, p.height);
}

// The frames whose time half changed is over: moved out around the window,
// its inside where it stands. The milliseconds until the next is due; -1
// for none.
long finish_title_bars(Manager &m) {
  long next = -1;
  const long now = now_ms();
  for (Client &c : m.clients) {
    if (!c.half_changed_until) continue;
    if (c.half_changed_until > now) {
      const long left = c.half_changed_until - now;
      next = next < 0 || left < next ? left : next;
      continue;
    }
    const Placed p = placed(m, c);
    c.half_changed_until = 0;
    if (!c.fullscreen) lay_out(m, c, p.x - kBorder, p.y - kTitleBar, p.width, p.height);
  }
  return next;
}

// Whether the window asked to be fullscreen before it was shown (SDL writes
// the state itself on a window not yet shown).
bool asked_fullscreen(Manager &m, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  bool asked = false;
  if (XGetWindowProperty(m.display, window, m.atoms.state, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 32) {
    const long *states = reinterpret_cast<const long *>(data);
    for (unsigned long i = 0; i < count; i++) asked = asked || (Atom)states[i] == m.atoms.fullscreen;
  }
  if (data) XFree(data);
  return asked;
}

void manage(Manager &m, Window window) {
  XWindowAttributes a;
  if (client_of(m, window) || !XGetWindowAttributes(m.display, window, &a) || a.override_redirect) return;
  Client c = {window, None, wants_frame(m, window), false, 0, 0, 0, 0, 0};
  c.frame = XCreateSimpleWindow(m.display, m.root, a.x, a.y, 1, 1, 0, 0, 0x505868);
  XSelectInput(m.display, c.frame, SubstructureRedirectMask | SubstructureNotifyMask);
  XSelectInput(m.display, window, PropertyChangeMask);
  XAddToSaveSet(m.display, window);
  XSetWindowBorderWidth(m.display, window, 0);
  // A window shown already (one found at the start) is taken off the
  // screen and shown again by the move: that notice comes to the root's
  // listeners, not the frame's, and so is not taken for the window leaving.
  XReparentWindow(m.display, window, c.frame, 0, 0);
  lay_out(m, c, a.x, a.y, a.width, a.height);
  const long normal[2] = {1, None};  // WM_STATE NormalState, no icon
  XChangeProperty(m.display, window, m.atoms.wm_state, m.atoms.wm_state, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(normal), 2);
  XMapWindow(m.display, window);
  XMapRaised(m.display, c.frame);
  XSetInputFocus(m.display, window, RevertToPointerRoot, CurrentTime);
  m.clients.push_back(c);
  if (asked_fullscreen(m, window)) set_fullscreen(m, m.clients.back(), true);
}

// The window left (hidden by its program, or destroyed): its frame goes, and
// a window still there stands on the root again where it was.
void unmanage(Manager &m, Window window, bool destroyed) {
  for (size_t i = 0; i < m.clients.size(); i++) {
    const Client c = m.clients[i];
    if (c.window != window) continue;
    if (!destroyed) {
      int x = 0, y = 0;
      Window child = None;
      XTranslateCoordinates(m.display, c.window, m.root, 0, 0, &x, &y, &child);
      XReparentWindow(m.display, c.window, m.root, x, y);
      XRemoveFromSaveSet(m.display, c.window);
      XDeleteProperty(m.display, c.window, m.atoms.state);
      const long withdrawn[2] = {0, None};
      XChangeProperty(m.display, c.window, m.atoms.wm_state, m.atoms.wm_state, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char *>(withdrawn), 2);
    }
    XDestroyWindow(m.display, c.frame);
    m.clients.erase(m.clients.begin() + (long)i);
    return;
  }
}

void configure(Manager &m, const XConfigureRequestEvent &e) {
  Client *c = client_of(m, e.window);
  if (!c) {
    XWindowChanges changes = {e.x, e.y, e.width, e.height, e.border_width, e.above, e.detail};
    XConfigureWindow(m.display, e.window, (unsigned)e.value_mask, &changes);
    return;
  }
  if (c->fullscreen) {
    // Held at the screen's size: the window is told where it stays.
    lay_out(m, *c, 0, 0, m.screen_width, m.screen_height);
    return;
  }
  // The place asked for is the frame's outer corner (north-west gravity).
  Placed p = placed(m, *c);
  if (e.value_mask & CWX) p.x = e.x;
  if (e.value_mask & CWY) p.y = e.y;
  if (e.value_mask & CWWidth) p.width = e.width;
  if (e.value_mask & CWHeight) p.height = e.height;
  lay_out(m, *c, p.x, p.y, p.width, p.height);
  if (e.value_mask & CWStackMode) {
    XWindowChanges changes = {};
    changes.stack_mode = e.detail;
    XConfigureWindow(m.display, c->frame, CWStackMode, &changes);
  }
}

void message(Manager &m, const XClientMessageEvent &e) {
  if (e.message_type == m.atoms.request_extents) {
    const bool framed = wants_frame(m, e.window);
    tell_extents(m, e.window, framed ? kBorder : 0, framed ? kBorder : 0, framed ? kTitleBar : 0,
                 framed ? kBorder : 0);
    return;
  }
  Client *c = client_of(m, e.window);
  if (!c) return;
  if (e.message_type == m.atoms.active_window) {
    XRaiseWindow(m.display, c->frame);
    XSetInputFocus(m.display, c->window, RevertToPointerRoot, CurrentTime);
    return;
  }
  if (e.message_type != m.atoms.state) return;
  // 0 takes the state off, 1 puts it on, 2 turns it over.
  for (int i = 1; i <= 2; i++) {
    if ((Atom)e.data.l[i] != m.atoms.fullscreen) continue;
    set_fullscreen(m, *c, e.data.l[0] == 1 || (e.data.l[0] == 2 && !c->fullscreen));
  }
}

void put_up_panel(Manager &m) {
  if (m.panel_up) return;
  m.panel_up = true;
  XSetWindowAttributes a = {};
  a.override_redirect = True;
  a.background_pixel = 0x303840;
  const Window panel = XCreateWindow(m.display, m.root, 0, m.screen_height - kPanelRows, (unsigned)m.screen_width,
                                     kPanelRows, 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWOverrideRedirect | CWBackPixel, &a);
  XMapWindow(m.display, panel);
  const long area[4] = {0, 0, m.screen_width, m.screen_height - kPanelRows};
  XChangeProperty(m.display, m.root, m.atoms.workarea, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(area), 4);
  XFlush(m.display);
}

void handle(Manager &m, XEvent &e) {
  switch (e.type) {
    case MapRequest:
      if (client_of(m, e.xmaprequest.window)) {
        XMapWindow(m.display, e.xmaprequest.window);
      } else {
        manage(m, e.xmaprequest.window);
      }
      break;
    case ConfigureRequest: configure(m, e.xconfigurerequest); break;
    case UnmapNotify: {
      // Only the window's own leaving, seen from its frame: the notice of
      // the move into the frame comes to the root, and the one a program
      // sends itself as it hides a window is the same leaving told twice.
      const Client *c = client_of(m, e.xunmap.window);
      if (c && e.xunmap.event == c->frame && !e.xunmap.send_event) unmanage(m, e.xunmap.window, false);
      break;
    }
    case DestroyNotify: unmanage(m, e.xdestroywindow.window, true); break;
    case PropertyNotify:
      if (e.xproperty.atom == m.atoms.motif_hints) {
        Client *c = client_of(m, e.xproperty.window);
        if (c) set_decorated(m, *c, wants_frame(m, c->window));
      }
      break;
    case ClientMessage: message(m, e.xclient); break;
    default: break;
  }
}

Atom atom(Display *display, const char *name) { return XInternAtom(display, name, False); }

}  // namespace

int main(int argc, char **argv) {
  const bool panel_later = argc > 1 && std::strcmp(argv[1], "--panel-later") == 0;
  sigset_t signals;
  sigemptyset(&signals);
  for (const int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaddset(&signals, s);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);

  Manager m = {};
  m.display = XOpenDisplay(nullptr);
  if (!m.display || signal_fd < 0) {
    std::fprintf(stderr, "halvex_test_wm: no display\n");
    return 1;
  }
  m.root = DefaultRootWindow(m.display);
  m.screen_width = DisplayWidth(m.display, DefaultScreen(m.display));
  m.screen_height = DisplayHeight(m.display, DefaultScreen(m.display));
  m.atoms = {atom(m.display, "_NET_SUPPORTED"),        atom(m.display, "_NET_SUPPORTING_WM_CHECK"),
             atom(m.display, "_NET_WM_NAME"),          atom(m.display, "UTF8_STRING"),
             atom(m.display, "_NET_FRAME_EXTENTS"),    atom(m.display, "_NET_WM_STATE"),
             atom(m.display, "_NET_WM_STATE_FULLSCREEN"), atom(m.display, "_NET_WORKAREA"),
             atom(m.display, "_MOTIF_WM_HINTS"),       atom(m.display, "_NET_REQUEST_FRAME_EXTENTS"),
             atom(m.display, "_NET_ACTIVE_WINDOW"),    atom(m.display, "WM_STATE")};

  XSetErrorHandler(note_error);
  XGrabServer(m.display);
  XSelectInput(m.display, m.root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(m.display, False);
  if (g_refused) {
    std::fprintf(stderr, "halvex_test_wm: another window manager holds the display\n");
    return 1;
  }
  // The panel before the name, so that a client that sees the name sees the
  // work area too.
  if (!panel_later) put_up_panel(m);
  const Window check = XCreateSimpleWindow(m.display, m.root, -100, -100, 1, 1, 0, 0, 0);
  for (const Window w : {m.root, check})
    XChangeProperty(m.display, w, m.atoms.check, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&check), 1);
  const char name[] = "halvex_test_wm";
  XChangeProperty(m.display, check, m.atoms.name, m.atoms.utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(name), (int)std::strlen(name));
  const long supported[] = {(long)m.atoms.supported,     (long)m.atoms.check,      (long)m.atoms.frame_extents,
                            (long)m.atoms.state,         (long)m.atoms.fullscreen, (long)m.atoms.workarea,
                            (long)m.atoms.request_extents, (long)m.atoms.active_window};
  XChangeProperty(m.display, m.root, m.atoms.supported, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(supported), (int)(sizeof supported / sizeof supported[0]));
  // The windows shown before it came are framed where they stand.
  Window root_back = None, parent = None, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(m.display, m.root, &root_back, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; i++) {
      XWindowAttributes a;
      if (children[i] != check && XGetWindowAttributes(m.display, children[i], &a) && a.map_state == IsViewable)
        manage(m, children[i]);
    }
    if (children) XFree(children);
  }
  XUngrabServer(m.display);
  XSync(m.display, False);

  for (;;) {
    while (XPending(m.display)) {
      XEvent e;
      XNextEvent(m.display, &e);
      handle(m, e);
    }
    const long next = finish_title_bars(m);
    XFlush(m.display);
    pollfd waits[2] = {{ConnectionNumber(m.display), POLLIN, 0}, {signal_fd, POLLIN, 0}};
    if (poll(waits, 2, (int)next) < 0) continue;
    if (waits[1].revents & POLLIN) {
      signalfd_siginfo got;
      if (read(signal_fd, &got, sizeof got) == (ssize_t)sizeof got) {
        if (got.ssi_signo != SIGUSR1) break;
        put_up_panel(m);
      }
    }
    if (waits[0].revents & (POLLERR | POLLHUP)) break;
  }
  XCloseDisplay(m.display);
  return 0;
}
