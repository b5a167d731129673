// Operating-system services behind one small interface, so that the rest of
// the program builds on Windows and POSIX alike.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// Directory for per-user application data that is not roamed: on Windows the
// local application-data folder, elsewhere $XDG_DATA_HOME or ~/.local/share.
std::string platform_local_app_data_dir(void);
// Replaces `to` with `from` in one step (the publish of a temporary file).
bool platform_atomic_replace(const char *from, const char *to);
// Pushes a written file's data to the disk before it is published.
bool platform_file_commit(FILE *file);
// Creates one directory; an existing directory is no error.
bool platform_make_dir(const char *path);
bool platform_file_exists(const char *path);
// What to check when no joystick shows up, in the terms of this system.
const char *platform_gamepad_hint(void);
// Monotonic time in seconds.
double platform_monotonic_seconds(void);
// Monotonic time in whole milliseconds (the audio pacing's and the audio
// trace's clock).
uint64_t platform_monotonic_ms(void);
