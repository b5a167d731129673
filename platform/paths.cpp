// The parts of paths.h that need no operating-system call of their own.
#include <cstdio>

#include "platform/paths.h"

void platform_message_path(const char *path, char *out, size_t size) {
  if (!out || size == 0) return;
  if (!path) path = "";
  if (!platform_absolute_path(path, out, size)) std::snprintf(out, size, "%s", path);
}
