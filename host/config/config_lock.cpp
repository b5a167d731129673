#include "host/config/config_lock.h"

#include <string>

#include "platform/dir_lock.h"
#include "platform/publish.h"

namespace {
// Other holders keep it for one write; a claim of a saves folder on a
// stalled disk may keep it far longer, and the write then goes ahead.
constexpr int kConfigLockWaitMs = 3000;
}  // namespace

bool config_folder_lock(const char *path, int *handle) {
  *handle = -1;
  if (!path || !*path) return true;
  const std::string target = platform_link_target(path);
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  return platform_lock_dir_waiting(folder.c_str(), handle, kConfigLockWaitMs) != kLockHeldElsewhere;
}

void config_folder_unlock(int handle) { platform_unlock_dir(handle); }
