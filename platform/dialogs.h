// The user dialogs of the platform: the open-file picker, run as an external
// dialog program with an argument list (never through a shell) when a
// display is present, else a prompt on the terminal, else cancelled.
//
// HALVEX_NO_DIALOGS turns every dialog off (the picker counts as cancelled,
// message boxes go to standard error only), so that tests never block.
#pragma once
#include <cstddef>

bool platform_dialogs_disabled(void);
// Whether a message box can reach the screen. On an X display SDL draws its
// own. On a Wayland one (`wayland_video`: the program's video runs there,
// which WAYLAND_DISPLAY, or else a wayland-0 socket in XDG_RUNTIME_DIR, tells
// as well before the video starts) SDL 2 has zenity draw it, so zenity must
// be on the PATH. Without either there is
// nothing to draw on, and SDL would take a zenity that could not open a
// display for a box the user answered.
bool platform_message_box_reachable(bool wayland_video);
// One filter: a label and a list of patterns separated by ";" ("*.sfc;*.smc").
struct PlatformFileFilter {
  const char *label;
  const char *patterns;
};
// How a request for a file ended. Unavailable: no dialog program and no
// terminal to ask on, so the user was never asked (a caller says how else to
// give the file); switched-off dialogs count as cancelled. Ended: the
// dialog program was ended by a signal before the user answered (the
// desktop's session ending, a kill), so the user chose nothing and
// cancelled nothing.
enum PlatformPick { kPickChosen, kPickCancelled, kPickUnavailable, kPickEnded };
// Asks for an existing file; kPickChosen with its path in out. The first
// filter is the default.
PlatformPick platform_pick_open_file_status(const char *title, const PlatformFileFilter *filters, int filter_count,
                                            char *out, size_t size);
// The same; true when a file was chosen.
bool platform_pick_open_file(const char *title, const PlatformFileFilter *filters, int filter_count, char *out,
                             size_t size);
