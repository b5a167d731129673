/*
 * Takes, checks and releases folder locks through flock on a descriptor of the folder opened
 * O_CLOEXEC. platform_lock_dir makes one non-blocking try; the waiting form repeats it every 10
 * ms; platform_lock_covers compares device and inode; unlocking is closing the descriptor.
 */
#include "platform/dir_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

PlatformLockStatus platform_lock_dir(const char *path, int *handle) {
  if (handle) *handle = -1;
  if (!path || !*path || !handle) return kLockUnavailable;
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return kLockUnavailable;
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    // EWOULDBLOCK means another holder; any other error reads as unavailable.
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return held ? kLockHeldElsewhere : kLockUnavailable;
  }
  *handle = fd;
  return kLockTaken;
}

PlatformLockStatus platform_lock_dir_waiting(const char *path, int *handle, int max_ms) {
  // Polled rather than a blocking flock, which no timer would end cleanly.
  for (int waited = 0;; waited += 10) {
    const PlatformLockStatus status = platform_lock_dir(path, handle);
    // Max_ms 100 allows tries at 0, 10, … 100 ms: eleven in all.
    if (status != kLockHeldElsewhere || waited >= max_ms) return status;
    usleep(10000);
  }
}

bool platform_lock_covers(int handle, const char *path) {
  struct stat held, named;
  return handle >= 0 && path && fstat(handle, &held) == 0 && stat(path, &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

void platform_unlock_dir(int handle) {
  if (handle >= 0) close(handle);
}
