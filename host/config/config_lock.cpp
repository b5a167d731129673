#include "host/config/config_lock.h"

#include <cstdio>
#include <string>

#include "platform/dir_lock.h"
#include "platform/publish.h"

namespace {
// Other holders keep it for one write; a claim of a saves folder on a
// stalled disk may keep it far longer, and the write then goes ahead.
constexpr int kConfigLockWaitMs = 3000;
}  // namespace

int config_folder_lock(const char *path) {
  if (!path || !*path) return -1;
  const std::string target = platform_link_target(path);
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  int handle = -1;
  if (platform_lock_dir_waiting(folder.c_str(), &handle, kConfigLockWaitMs) == kLockHeldElsewhere)
    std::fprintf(stderr, "[config.ini] %s stayed locked for %d s; writing %s without the lock\n", folder.c_str(),
                 kConfigLockWaitMs / 1000, path);
  return handle;
}

void config_folder_unlock(int handle) { platform_unlock_dir(handle); }
