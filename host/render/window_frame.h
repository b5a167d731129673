// The frame a window manager puts around the game's window (its title bar
// and borders), as SDL learns it. A window manager tells the frame's size
// some time after the window opens or leaves fullscreen (_NET_FRAME_EXTENTS
// comes as an event), and until SDL has read it, SDL places the window as if
// it had none: the frame's corner lands where the window's inside was meant
// to go, and the window ends a title bar's height lower than asked.
#pragma once

struct SDL_Window;

// Whether a window manager frames the window and SDL now knows that frame
// (SDL_GetWindowBordersSize tells it, and SDL_SetWindowPosition places the
// inside where it is asked): waits for the window manager's word through the
// display's events, up to `seconds`. False at once without a window
// manager (or one that tells no frames), on a display other than X11 (Wayland's compositor places the
// window and tells no frame), or for a fullscreen window; false too when
// the window manager has not told the frame in time.
bool window_frame_known(SDL_Window *window, double seconds);
// Before the window leaves fullscreen. A window manager that tells no frame
// around a fullscreen window (0 on each side) may write that the window is
// no longer fullscreen before it writes its new frame: the empty frame is
// taken away, so that window_frame_known waits for the new one.
void window_frame_forget_fullscreen(SDL_Window *window);
