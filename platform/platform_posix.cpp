/*
 * Implements platform.h on POSIX: the per-user data folder from the environment, a rename as the
 * atomic replace, monotonic clocks, a flushed and synced file commit, and a mkdir that accepts a
 * folder already there.
 */
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

std::string platform_local_app_data_dir(void) {
  const char *xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return xdg;
  const char *home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.local/share";
  // With neither variable set, the working directory is used.
  return ".";
}

bool platform_atomic_replace(const char *from, const char *to) {
  // On one file system rename replaces an existing target in a single step.
  return std::rename(from, to) == 0;
}

double platform_monotonic_seconds(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

uint64_t platform_monotonic_ms(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Truncated to whole milliseconds: 2 s and 999999 ns give 2000.
  return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

bool platform_file_commit(FILE *file) {
  if (!file || std::fflush(file) != 0) return false;
  // fflush hands the stdio buffer to the kernel first; fsync alone would miss bytes still
  // buffered.
  return fsync(fileno(file)) == 0;
}

bool platform_make_dir(const char *path) {
  if (mkdir(path, 0777) == 0) return true;
  struct stat st;
  // EEXIST is also given for a file at the name, so only a folder counts as success.
  return errno == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

const char *platform_gamepad_hint(void) {
  // Joysticks appear as /dev/input/event* devices, which a desktop session
  // may read only when the user is in the group that owns them.
  return "A controller is picked up when it is plugged in, also while the game runs; if one is not, check "
         "that your user may read its /dev/input/event* device (often through the \"input\" group).";
}

bool platform_file_exists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}
