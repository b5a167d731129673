/*
 * Picks and opens a fresh BMP file for a screenshot. The stem is built from the local time, or
 * from fixed fields when none is given. Numbered suffixes are tried until exclusive creation
 * succeeds.
 */
#include "video/gl/gl_screenshot.h"

#include <cerrno>
#include <cstring>

FILE *gl_screenshot_open(const struct tm *local, char *path, size_t size) {
  int year = 1900, month = 1, day = 0, hour = 0, minute = 0, second = 0;
  if (local) {
    year = local->tm_year + 1900;
    month = local->tm_mon + 1;
    day = local->tm_mday;
    hour = local->tm_hour;
    minute = local->tm_min;
    second = local->tm_sec;
  }
  char stem[96];
  std::snprintf(stem, sizeof stem, "screenshots/screenshot_%04d%02d%02d_%02d%02d%02d", year, month, day, hour,
                minute, second);
  for (int n = 1; n < 1000; n++) {
    int len = n == 1 ? std::snprintf(path, size, "%s.bmp", stem) : std::snprintf(path, size, "%s_%d.bmp", stem, n);
    // If a name would be cut off by path's size, nothing is opened.
    if (len < 0 || (size_t)len >= size) break;
    // "x": created here or not at all, so an existing shot is never replaced.
    FILE *f = std::fopen(path, "wbx");
    if (f) return f;
    // Only a name that is already taken moves on to the next suffix. Any other error gives up at
    // once.
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}
