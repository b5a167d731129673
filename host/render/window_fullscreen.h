// Fullscreen on the desktop the window is on. SDL asks a window manager to
// make the window fullscreen, and nothing else acts on that request
// (window_frame_fullscreen_by tells who would): under one that does, SDL's
// fullscreen, once the window manager says it made it; with none running,
// the program covers the screen itself, the window without its border at
// the display's origin and size, and hands the cover over to a window
// manager that comes meanwhile; under one that makes no window fullscreen
// (twm), or one that does not answer (stopped, or deaf to the request), the
// window stays as it is and the screen says why. Either way the window
// comes back where it was, at its size, its border as it was, maximised
// where it was maximised, its frame inside the screen.
#pragma once

struct SDL_Rect;

// Whether the window is fullscreen: SDL's, or covering the screen itself.
bool host_window_fullscreen(void);
// The window goes fullscreen (setting 2: with a change of display mode,
// where the window manager makes it so) or comes back; it stays fullscreen,
// changing its kind, when it was. `took` is called, with `on`, once that
// happened, so that only what happened is recorded: at once where the
// program makes it so itself (coming back, covering the screen; without a
// window, only the flags a window would open with follow) or where nothing
// tells otherwise (a display other than X11), and where an X window manager
// was asked, once it says it made the window fullscreen
// (host_window_fullscreen_settle), with play going on. Never where it does
// not happen: on a desktop that makes no window fullscreen nothing changes,
// and the screen says why; a window manager that does not answer in time
// leaves the window a window where it was, and the screen says so; coming
// back before it answered withdraws the request.
void host_window_set_fullscreen(bool on, int setting, void (*took)(bool on));
// Once a main-loop pass: where a window manager was asked to make the
// window fullscreen, a look (one question to the display, no wait) whether
// it said it did; past the time it is given, the request is withdrawn.
// While the program covers the screen, a look a few times a second whether
// a window manager came: once it has framed the window, it is asked to make
// the window fullscreen, or, where it makes none, the window is given back
// as it was, held inside the screen with its frame. Nothing to do
// otherwise.
void host_window_fullscreen_settle(void);
// The screen a window covers where no window manager runs: display
// `display` whole, in desktop coordinates. False when SDL cannot tell it.
bool host_window_cover_bounds(int display, SDL_Rect *screen);
// The window covers the screen from now on, made so by the program (setting
// 1 or 2, as for host_window_set_fullscreen): without its border (said to
// any window manager that comes later, too), at the cover's bounds, above
// the other windows; a window made there already (a fullscreen start's) is
// only marked so. False, and nothing changed, when SDL cannot tell the
// display's bounds.
bool host_window_cover(int setting);
// Says on screen (and in the log) that the window manager makes no window
// fullscreen; the same words while they are shown are said once.
void host_window_tell_no_fullscreen(void);
