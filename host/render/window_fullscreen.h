// Fullscreen on the desktop the window is on. SDL asks a window manager to
// make the window fullscreen, and nothing else acts on that request
// (window_frame_fullscreen_by tells who would): under one that does, SDL's
// fullscreen; with none running, the program covers the screen itself, the
// window without its border at the display's origin and size; under one
// that makes no window fullscreen (twm), the window stays as it is and the
// screen says why. Either way the window comes back where it was, at its
// size, its border as it was.
#pragma once

// Whether the window is fullscreen: SDL's, or covering the screen itself.
bool host_window_fullscreen(void);
// The window goes fullscreen (setting 2: with a change of display mode,
// where the window manager makes it so) or comes back; it stays fullscreen,
// changing its kind, when it was. False when it cannot go fullscreen on
// this desktop: nothing changed, and the screen says why, so that nothing
// records a fullscreen that did not happen. Without a window, only the flags
// a window would open with follow.
bool host_window_set_fullscreen(bool on, int setting);
// Says on screen (and in the log) that the window manager makes no window
// fullscreen; the same words while they are shown are said once.
void host_window_tell_no_fullscreen(void);
