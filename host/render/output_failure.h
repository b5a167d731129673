// What the player is told when no picture output can be made at start-up:
// which output failed (or that its window could not be made), SDL's reason,
// and the setting in config.ini that picks another. A box, since the game
// never gets a window to say it in.
#pragma once
#include <cstddef>

// The box's text. `replaced` names an output that failed before `output` was
// tried in its place (null when none); `replaced_reason` is its reason.
void output_failure_text(char *out, size_t size, const char *output, const char *reason, const char *replaced,
                         const char *replaced_reason, const char *config_path, bool renderer_named);
// Shows the box (standard error without dialogs) and notes it in the report.
void host_tell_output_failed(const char *output, const char *reason, const char *replaced,
                             const char *replaced_reason);

// SDL 2 makes no window wider or taller than this ("Window is too large.").
enum { kSdlWindowSideMax = 16384 };

// Whether a window of this size is past SDL's limit, so that WindowSize is
// what to change.
bool window_size_over_limit(int width, int height);
// The box's text for a window whose size SDL refused.
void window_size_failure_text(char *out, size_t size, int width, int height, const char *reason,
                              const char *config_path);
// The window could not be created: over the size limit, the box says so and
// names WindowSize; otherwise it is an output that cannot start (as above).
void host_tell_window_failed(int width, int height, const char *output, const char *reason, const char *replaced,
                             const char *replaced_reason);
