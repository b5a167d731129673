// The running executable's paths and the working-directory anchor: the
// configuration, the saves and the reports live in the executable's
// directory when it is writable.
//
// Every function returns 1 on success and 0 on failure, writes into a caller
// buffer of the given size and never allocates.
#pragma once
#include <cstddef>

// Absolute form of path (within kPlatformPathCapacity bytes and below size).
int halvex_abspath(const char *path, char *out, size_t size);
// The executable's full path.
int halvex_exe_path(char *out, size_t size);
// The executable's file name without its directory and without ".exe".
int halvex_exe_basename(char *out, size_t size);
// The executable's directory (with its trailing separator) followed by name.
int halvex_exe_dir_path(const char *name, char *out, size_t size);
// Moves the working directory to the executable's directory when a probe
// file can be created there; 1 when it did.
int halvex_anchor_to_exe_dir(void);
// 1 when the executable's directory is known and takes new files (the same
// probe as the anchor's, without moving or saying anything).
int halvex_exe_dir_writable(void);
