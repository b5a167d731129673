// A lock on a folder that one process holds at a time: the saves folder of a
// running game, so that a second copy of the program cannot write the same
// battery save and slots.
//
// The lock lives on an open handle of the folder itself (flock on POSIX), not
// in a marker file: the system drops it when the process ends however it
// ends (a crash, a kill), so it can never be left behind, and taking it
// writes nothing to the disk. It is advisory: only programs that ask for it
// are kept out.
#pragma once

enum PlatformLockStatus {
  kLockTaken = 0,
  kLockHeldElsewhere,  // another open handle holds it (another process)
  kLockUnavailable,    // no such folder, or the file system has no locks
};

// Takes the lock on the folder at path without waiting; *handle receives it
// (-1 unless taken). The handle is not passed on to programs this one starts.
PlatformLockStatus platform_lock_dir(const char *path, int *handle);
// The same, waiting while another process holds the lock, for at most
// max_ms milliseconds (then kLockHeldElsewhere): for a lock held only for a
// moment, such as the claim of a saves folder.
PlatformLockStatus platform_lock_dir_waiting(const char *path, int *handle, int max_ms);
// True when handle is a lock that platform_lock_dir took on the folder that
// path names now (the same folder, not one made again at its name); false
// for -1.
bool platform_lock_covers(int handle, const char *path);
// Releases a lock that platform_lock_dir took; -1 is ignored.
void platform_unlock_dir(int handle);
