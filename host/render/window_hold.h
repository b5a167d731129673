// The window held to the room its display has, with play going on: the
// first window fitted and placed once a window manager's frame is known,
// and the window put back where it was, or held to the room, when it leaves
// fullscreen; a frame that comes later than asked is counted when it comes,
// looked for once a main-loop pass and never waited for during play. The
// room and its rule are window_room's; the frame is window_frame's.
#pragma once

// Holds the window to the room its display has, as the first window opens:
// at the largest size of width x height's shape that fits (width x height
// when it does), centred in the room. Where a window manager runs and frames
// the window, its frame is waited for a moment and counted (until SDL knows
// the frame, the window manager places the frame where the window's inside
// was asked to go); a frame later than that is counted when it comes, with
// play going on (host_window_settle); without one, the borders of a usual
// decorated window are. Nothing is done for a fullscreen, minimised or
// maximised window, or where the display tells no room (SDL's dummy driver).
// True when a window manager's frame was counted.
bool host_window_hold(int width, int height);
// Once a main-loop pass: where the window waits for a window manager's
// frame (it opened or left fullscreen before the frame was known), a look
// whether the frame has come, without waiting; when it has, the window is
// held to the room, or put back where it was before fullscreen. Otherwise,
// a look whether a new frame came (a window manager started during play),
// and a few times a second whether the desktop's usable area changed (a
// panel put up): a window they leave reaching past the usable area is held
// inside it.
void host_window_settle(void);
// The window back at width x height, its inside at x, y, as it was before
// fullscreen; again once a window manager's frame comes, if it moves it,
// and then kept inside the room with that frame (a window manager that
// came during fullscreen frames it otherwise than the borders counted
// before), at the largest size of its shape that fits where it fitted the
// room as it went fullscreen (host_window_note_before_fullscreen).
void host_window_settle_back(int width, int height, int x, int y);
// Notes, as the window goes fullscreen, whether it fits the room with the
// frame it has then: one that did is fitted to the room again on its way
// back (host_window_settle_back), with the frame it has by then.
void host_window_note_before_fullscreen(void);
// The window fitted to the room and centred in it, with the usual borders
// now and the window manager's frame once it comes.
void host_window_settle_in_room(int width, int height);
// Whether the window's size and place are the player's to change: it is
// neither fullscreen (SDL's, or covering the screen itself), minimised nor
// maximised.
bool host_window_sized_by_player(void);
