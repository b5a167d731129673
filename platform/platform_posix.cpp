#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/platform.h"

std::string platform_local_app_data_dir(void) {
  const char *xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return xdg;
  const char *home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.local/share";
  return ".";
}

bool platform_atomic_replace(const char *from, const char *to) {
  return std::rename(from, to) == 0;
}

double platform_monotonic_seconds(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}
