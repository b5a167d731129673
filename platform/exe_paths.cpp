// The executable's paths and the anchor of the working directory.
#include "platform/exe_paths.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/exe_paths_internal.h"
#include "platform/paths.h"

// The executable's own path keeps the 1024 bytes it is asked into; a path
// the player gives is made absolute within what the system opens.
enum { kPathLimit = 1024 };

int halvex_abspath(const char *path, char *out, size_t size) {
  if (!path || !*path || !out || size == 0) return 0;
  char full[kPlatformPathCapacity];
  if (!platform_absolute_path(path, full, sizeof full)) return 0;
  size_t n = std::strlen(full);
  if (n >= size) return 0;
  std::memcpy(out, full, n + 1);
  return 1;
}

static bool exe_path(char *out) { return platform_exe_path(out, kPathLimit) && out[0]; }

int halvex_exe_path(char *out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  char path[kPathLimit];
  if (!exe_path(path)) return 0;
  size_t n = std::strlen(path);
  if (n >= size) return 0;
  std::memcpy(out, path, n + 1);
  return 1;
}

static const char *after_last_separator(const char *path) {
  const char *name = path;
  for (const char *p = path; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

int halvex_exe_basename(char *out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  char path[kPathLimit];
  if (!exe_path(path)) return 0;
  return exe_paths_basename_of(path, out, size);
}

int exe_paths_basename_of(const char *path, char *out, size_t size) {
  out[0] = 0;
  const char *name = after_last_separator(path);
  size_t n = std::strlen(name);
  if (n > 4) {
    const char *ext = name + n - 4;
    if (ext[0] == '.' && (ext[1] | 32) == 'e' && (ext[2] | 32) == 'x' && (ext[3] | 32) == 'e') n -= 4;
  }
  if (n == 0 || n >= size) return 0;
  std::memcpy(out, name, n);
  out[n] = 0;
  return 1;
}

// The directory text of path with its separator; "./" without one. False
// when the directory is unknown (".", "./", ".\" and anything under them).
bool exe_paths_dir_of(const char *path, char *dir, size_t size) {
  const char *name = path ? after_last_separator(path) : nullptr;
  size_t n = name ? (size_t)(name - path) : 0;
  if (n == 0 || n >= size) {
    std::snprintf(dir, size, "./");
  } else {
    std::memcpy(dir, path, n);
    dir[n] = 0;
  }
  return !(dir[0] == '.' && (dir[1] == 0 || dir[1] == '/' || dir[1] == '\\'));
}

static bool exe_dir(char *dir) {
  char path[kPathLimit];
  bool have = exe_path(path);
  return exe_paths_dir_of(have ? path : nullptr, dir, kPathLimit);
}

int halvex_exe_dir_path(const char *name, char *out, size_t size) {
  if (!name || !out || size == 0) return 0;
  char dir[kPathLimit];
  if (!exe_dir(dir)) return 0;
  int n = std::snprintf(out, size, "%s%s", dir, name);
  return n >= 0 && (size_t)n < size;
}

// Only a directory that refuses the probe counts as not writable: what a
// probe cut short left under its name is cleared (never followed), and a
// folder of the player's there leaves the directory's own rights to judge.
static bool dir_takes_files(const char *dir) {
  char probe[kPathLimit];
  int n = std::snprintf(probe, sizeof probe, "%s.halvex_write_probe", dir);
  const ProbeResult probed = n < 0 || (size_t)n >= sizeof probe ? kProbeRefused : platform_write_probe(probe);
  return probed == kProbeWritten || (probed == kProbeNameHeld && platform_dir_writable(dir));
}

int exe_paths_anchor_to(const char *dir) {
  if (!dir_takes_files(dir)) {
    std::fprintf(stderr,
                 "[Launcher] Executable directory '%s' is not writable; config and saves stay in the current "
                 "directory.\n",
                 dir);
    return 0;
  }
  if (chdir(dir) != 0) {
    std::fprintf(stderr, "[Launcher] Could not change directory to '%s'.\n", dir);
    return 0;
  }
  std::fprintf(stderr, "[Launcher] Config/saves anchored to '%s'.\n", dir);
  return 1;
}

int halvex_anchor_to_exe_dir(void) {
  char dir[kPathLimit];
  if (!exe_dir(dir)) return 0;
  return exe_paths_anchor_to(dir);
}

int halvex_exe_dir_writable(void) {
  char dir[kPathLimit];
  return exe_dir(dir) && dir_takes_files(dir) ? 1 : 0;
}
