// Where keybinds.ini and rom.cfg are kept: one folder, said once by start-up.
#include "host/config/settings_folder.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/paths.h"

namespace {
bool s_away;
// The folder as given ("" for the working directory), whatever its length:
// a path to it that does not fit is refused, never cut to another folder.
std::string s_folder;

bool fits(int n, size_t size) { return n >= 0 && (size_t)n < size; }

bool join(const char *folder, const char *name, char *out, size_t size) {
  const size_t n = std::strlen(folder);
  const char *separator = n && folder[n - 1] == '/' ? "" : "/";
  return fits(std::snprintf(out, size, "%s%s%s", folder, separator, name), size);
}
}  // namespace

void settings_folder_set(const char *folder) {
  s_away = folder != nullptr;
  s_folder = folder ? folder : "";
}

bool settings_folder_away(void) { return s_away; }

const char *settings_folder_name(void) { return s_folder.empty() ? "the working directory" : s_folder.c_str(); }

bool settings_folder_path(const char *name, char *out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  if (!s_away || !name) return false;
  if (!s_folder.empty()) {
    if (join(s_folder.c_str(), name, out, size)) return true;
    out[0] = 0;
    return false;
  }
  // The working directory by its full path, for the lines that name the
  // file; its relative name reaches the same file whatever its length.
  char cwd[kPlatformPathCapacity];
  if (getcwd(cwd, sizeof cwd) && join(cwd, name, out, size)) return true;
  return fits(std::snprintf(out, size, "%s", name), size);
}
