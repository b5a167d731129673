// The frame a window manager puts around the game's window (its title bar
// and borders). Most window managers tell its size some time after the
// window opens or leaves fullscreen (_NET_FRAME_EXTENTS comes as an event),
// and until SDL has read it, SDL places the window as if it had none: the
// frame's corner lands where the window's inside was meant to go. Some
// frame the window and tell nothing (twm): the frame is then read from the
// window they put the game's window into. Everything of X11 is in this
// file; elsewhere nothing frames the window that the program can see.
#pragma once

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
// told them, else those of the window the window manager put the window
// into. False when neither is known (no window manager, or not yet framed).
bool window_frame_sides(SDL_Window *window, WindowSides *out);
// Puts the window's inside at x, y (desktop coordinates), whether or not
// SDL knows its frame.
void window_frame_place(SDL_Window *window, int x, int y);
