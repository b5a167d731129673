// What the player is told when no picture output can be made at start-up:
// which output failed, SDL's reason, and the setting in config.ini that picks
// another. A box, since the game never gets a window to say it in.
#pragma once
#include <cstddef>

// The box's text. `replaced` names an output that failed before `output` was
// tried in its place (null when none); `replaced_reason` is its reason.
void output_failure_text(char *out, size_t size, const char *output, const char *reason, const char *replaced,
                         const char *replaced_reason, const char *config_path, bool renderer_named);
// Shows the box (standard error without dialogs) and notes it in the report.
void host_tell_output_failed(const char *output, const char *reason, const char *replaced,
                             const char *replaced_reason);
