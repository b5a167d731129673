// The frame a window manager puts around the game's window (its title bar
// and borders). Most window managers tell its size some time after the
// window opens or leaves fullscreen (_NET_FRAME_EXTENTS comes as an event),
// and until SDL has read it, SDL places the window as if it had none: the
// frame's corner lands where the window's inside was meant to go. Some
// frame the window and tell nothing (twm): the frame is then read from the
// window they put the game's window into. And what else the program must
// ask of the window manager, or of its absence: whether one makes windows
// fullscreen, whether the work area on the root is a running one's, its
// showing of a new window, which a stopped one never gives, and a window's
// wish for no frame, for one that comes later. Everything
// of X11 is in this file; elsewhere nothing frames the window that the
// program can see, and SDL's own answers stand.
#pragma once

struct SDL_Rect;
struct SDL_Window;

struct WindowSides {
  int top, left, bottom, right;  // in pixels
};

enum WindowFrameNews {
  kWindowFrameNone,   // no frame is coming: no window manager runs (a killed one's marks
                      // left on the root count for none), one that frames nothing, a
                      // fullscreen window, a display other than X11
  kWindowFrameKnown,  // the frame is known: told by the window manager and read by SDL,
                      // or read from the window the window manager put the window into
  kWindowFrameLate,   // a window manager runs, and had not framed the window in time
};

// Waits, up to `seconds`, only for a frame that is coming: the word of a
// window manager that runs and tells frames, or the framing itself by one
// that runs and tells nothing of itself. Never waits without one.
WindowFrameNews window_frame_wait(SDL_Window *window, double seconds);
// The frame around the window as it is now: SDL's borders when SDL was
// told them, else the frame a window manager that tells frames told on the
// window (a frame of nothing too), else those of the window the window
// manager put the window into. False when none is known (no window
// manager, or not yet framed).
bool window_frame_sides(SDL_Window *window, WindowSides *out);
// Puts the window's inside at x, y (desktop coordinates), whether or not
// SDL knows its frame.
void window_frame_place(SDL_Window *window, int x, int y);
// The window a window manager put the window into, as a token that tells a
// new frame from the one before (one started or replaced during play); 0
// while it is in none, or on a display other than X11.
unsigned long window_frame_id(SDL_Window *window);

// Who makes a window fullscreen on the window's display. SDL asks a window
// manager for it, and nothing else acts on that request.
enum WindowFullscreenBy {
  kFullscreenByManager,  // a window manager that names _NET_WM_STATE_FULLSCREEN among what it supports; any
                         // display other than X11, where SDL's fullscreen is the system's own
  kFullscreenByProgram,  // none runs (a killed one's marks left on the root count for none): nothing acts on
                         // the request, and nothing stands between the window and the screen
  kFullscreenByNone,     // one runs that names no _NET_WM_STATE_FULLSCREEN, or names nothing (twm)
};
// Asked of the window's display; without a window (before it opens), of the
// display SDL opens windows on, on a connection of its own.
WindowFullscreenBy window_frame_fullscreen_by(SDL_Window *window);
// Whether the window manager says it holds the window fullscreen. SDL takes
// its request as done at once; only the window manager's word on the window
// (_NET_WM_STATE_FULLSCREEN in its _NET_WM_STATE, which a window manager
// writes on a shown window once it made it fullscreen, and SDL writes only
// on a window not yet shown) tells that it happened. One question to the X
// server, no wait.
enum WindowFullscreenWord {
  kFullscreenUnsaid,  // not said (yet)
  kFullscreenSaid,    // said
  kFullscreenNoWord,  // a display other than X11: SDL's fullscreen is the system's own
};
WindowFullscreenWord window_frame_fullscreen_word(SDL_Window *window);
// The display's usable area as SDL tells it, but for a work area that a
// window manager left on the root window and that no window manager running
// keeps (_NET_WORKAREA outlives the one that set it): that counts for none,
// and the usable area is the display's whole, by the test the frame wait
// uses. `window` as for window_frame_fullscreen_by. 0, or SDL's -1.
int window_frame_usable_bounds(int display, SDL_Window *window, SDL_Rect *out);
// Shows a window made hidden. SDL's own showing waits inside the call, for
// as long as it takes, for a window manager to map the window, and a stopped
// one never does; this waits for it too, but asks keep_waiting (with the
// seconds waited) every tenth of a second at most: false from it gives up,
// the window unshown. A window manager that ends before it answered leaves
// none to answer: the window is then shown without one.
enum WindowShown {
  kWindowNotShown,             // keep_waiting gave up
  kWindowShown,                // shown: by the window manager, or at once where none runs
  kWindowShownWithoutManager,  // the window manager asked ended without showing it; shown without one
};
WindowShown window_frame_show(SDL_Window *window, bool (*keep_waiting)(double seconds));
// Tells any window manager, one running or one that comes later, that the
// window wants no frame (_MOTIF_WM_HINTS without decorations). SDL says so
// only where a window manager named that hint before: with none running it
// makes the window a transient of the root instead, and a window manager
// started later frames it as any other, past the screen's edge for a
// window that covers the screen.
void window_frame_say_borderless(SDL_Window *window);
// SDL's putting on or taking off the window's border, without what SDL's
// own call loses on X11: it takes the window's next notices of being
// unmapped and mapped off the queue as the border change's own, unread,
// and a window manager taking the window into its frame meanwhile (it
// unmaps and maps it again) lost SDL the notice that the window was shown
// again. SDL then held the window hidden and minimised for the rest of the
// run, drew nothing into it (the picture stood still) and placed it
// nowhere. A window that SDL holds hidden while the display has it mapped
// (shown, or its frame about to be) is given back the notice it lost.
void window_frame_set_bordered(SDL_Window *window, bool bordered);
// The window's inside as the display holds it now: its place on the desktop
// and its size, read from the X server (SDL's own idea of them lags behind
// a window manager's moves, or keeps what was asked where the window
// manager did not follow); elsewhere SDL's. False without a window.
bool window_frame_geometry(SDL_Window *window, SDL_Rect *inside);
// Taking the window in again, for a window manager that reads a window's
// wish for a frame only as it takes it in (evilwm, which took in the
// borderless cover and keeps it borderless whatever the window asks later):
// the window is withdrawn from it (unmapped, the window manager told),
// and, once it has let the window go (window_frame_let_go: at once where
// none runs), mapped again at the given inside's place and size, for it to
// take in as a new window. Nothing happens on a display other than X11.
void window_frame_withdraw(SDL_Window *window);
bool window_frame_let_go(SDL_Window *window);
void window_frame_map_at(SDL_Window *window, int x, int y, int width, int height);
