// Paths from the operating system: the running executable, absolute and
// normalised forms, the owner and rights of a file, and a probe file that
// never follows a link.
#pragma once
#include <cstddef>

// The longest path the system opens, its NUL included (PATH_MAX): what a
// buffer that carries a path the player chose (a ROM, rom.cfg's line) must
// hold, so that a file the system can open is never cut short or refused
// for the program's own want of room.
enum { kPlatformPathCapacity = 4096 };
// The longest name of one file or folder in a path (NAME_MAX).
enum { kPlatformNameLimit = 255 };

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
// A probe of whether a folder takes new files: path is created as a new
// file, closed and removed. Whatever a probe cut short (a kill, a power cut)
// left under that name is cleared first, never opened or followed: a file,
// a FIFO, a link (what it leads to is not touched) or an empty folder. A
// folder with files in it is the player's and stays: kProbeNameHeld, which
// says nothing of the folder's own rights.
enum ProbeResult { kProbeWritten = 0, kProbeRefused, kProbeNameHeld };
ProbeResult platform_write_probe(const char *path);
