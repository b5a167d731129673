// The display going away during play: the X server ended (a logout, a
// restart of the display server, an ssh -X connection dropped), the game's
// window destroyed by another program, the Wayland compositor gone. Left to
// the window library, a broken X connection or an X error ends the process
// on the spot (Xlib's handlers exit), and everything played since the start
// is lost with the battery save that was never written. While the watch is
// on, such an end writes the session's saves first, through the same judge
// as the orderly end (the autosave when asked, then the battery save), says
// in the log what happened to the display, and ends the run: exit code 1, as
// a fatal error, or 4 when a save was lost. No box is tried, there may be no
// display to show it on; the log and the exit code say it.
//
// A Wayland compositor that goes away is turned into a quit by SDL: the
// orderly end runs, and host_display_gone (host/display_gone.h) tells it
// that the display is gone (said in the log, no box or picture tried at the
// end, exit code 1).
#pragma once

struct SDL_Window;

// From here until HostStopDisplayWatch: the window's display is watched.
// Start it once the session is in play (the battery save read, the autosave
// or a resume state loaded), so that nothing it writes can replace a save
// with what the session has not begun from.
void HostWatchDisplay(SDL_Window *window);
void HostStopDisplayWatch(void);
