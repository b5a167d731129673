// The display going away under the game: the X server ended (a logout, a
// restart of the display server, an ssh -X connection dropped), the game's
// window destroyed by another program, the Wayland compositor gone. Both
// servers are watched here, and both end the run the same way: as an end
// whose reason is in the exit line ("the display went away"), with the
// session's saves written and said in the log, no box nor picture tried (no
// display shows them), exit code 1, or 4 when a save was lost. It is no
// fatal error: nothing crashed.
//
// X: left to the window library, a broken X connection or an X error ends
// the process on the spot (Xlib's handlers exit), and everything played
// since the start is lost with the battery save that was never written.
// While the watch is on, such an end says in the log what happened to the
// display and runs the end it was given, whose exit code ends the process.
//
// Wayland: SDL turns a compositor that went away into a quit, and the
// orderly end runs; but a later pump of its events on the dead connection
// can spin for ever inside the library that draws the window's decorations
// (libdecor's cairo plugin retries a dispatch that keeps failing), so no
// event pump runs once the connection is gone (host_poll_event).
#pragma once

union SDL_Event;
struct SDL_Window;

// From here on the window's display is watched. Start it as the window
// opens with no end_run (null): a display lost before play (under a box
// before play) ends the run with exit code 1 and nothing written, since
// nothing was played. Start it again once the session is in play (the
// battery save read, the autosave or a resume state loaded) with its end,
// so that nothing the end writes can replace a save with what the session
// has not begun from. end_run is the end an X display's loss runs (the
// session's saves, the settings): its result is the exit code. An X display
// lost at any later moment, under the end's own box or while SDL lets the
// display go, ends the run with the session's exit code (4 when a save was
// lost). HostStopDisplayWatch, just before SDL lets the display go,
// ends the watch of a Wayland connection, and remembers whether it broke.
void HostWatchDisplay(SDL_Window *window, int (*end_run)(void));
void HostStopDisplayWatch(void);
// A new run of the program: no display watched, none gone.
void HostDisplayWatchReset(void);
// Whether the window's display went away. Found once, it stays true, and is
// said in the log the first time.
bool host_display_gone(void);
// SDL_PollEvent for every event pump of the host: false, and no pump on the
// dead connection, once the display is gone.
bool host_poll_event(SDL_Event *event);
