// Paths from the operating system: the running executable, absolute and
// normalised forms, the owner and rights of a file, and a probe file that
// never follows a link.
#pragma once
#include <cstddef>

// The executable's full path into out; false when unavailable or it does not
// fit (size included the NUL).
bool platform_exe_path(char *out, size_t size);
// path made absolute against the working directory, with "." and ".."
// components and repeated separators folded away (the file need not exist);
// false when it does not fit.
bool platform_absolute_path(const char *path, char *out, size_t size);
// A path as a message to the user names it: absolute, so that the user can
// find the file whatever folder they look from; the path itself when the
// absolute form does not fit (out is always a string when size > 0).
void platform_message_path(const char *path, char *out, size_t size);
// True when path exists, belongs to the current user and is not writable
// by the group or by others.
bool platform_file_owned_and_private(const char *path);
// True when path (followed through its links) is a regular file that the
// user has made read-only, or that this process may not write: a file
// without any write bit counts even for the superuser, whom the rights do
// not stop.
bool platform_file_read_only(const char *path);
// True when dir is a folder in which files can be created and renamed.
bool platform_dir_writable(const char *dir);
// Creates path as a new file without following a link (fails when anything,
// a link included, already has that name), closes it and removes it.
bool platform_probe_create_exclusive(const char *path);
