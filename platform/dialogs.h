// The user dialogs of the platform: the open-file picker, run as an external
// dialog program with an argument list (never through a shell) when a
// display is present, else a prompt on the terminal, else cancelled.
//
// HALVEX_NO_DIALOGS turns every dialog off (the picker counts as cancelled,
// message boxes go to standard error only), so that tests never block.
#pragma once
#include <cstddef>

bool platform_dialogs_disabled(void);
// One filter: a label and a list of patterns separated by ";" ("*.sfc;*.smc").
struct PlatformFileFilter {
  const char *label;
  const char *patterns;
};
// How a request for a file ended. Unavailable: no dialog program and no
// terminal to ask on, so the user was never asked (a caller says how else to
// give the file); switched-off dialogs count as cancelled.
enum PlatformPick { kPickChosen, kPickCancelled, kPickUnavailable };
// Asks for an existing file; kPickChosen with its path in out. The first
// filter is the default.
PlatformPick platform_pick_open_file_status(const char *title, const PlatformFileFilter *filters, int filter_count,
                                            char *out, size_t size);
// The same; true when a file was chosen.
bool platform_pick_open_file(const char *title, const PlatformFileFilter *filters, int filter_count, char *out,
                             size_t size);
