#include "host/app/settings_sweep.h"

#include <cstdio>
#include <string>

#include "host/config/config_lock.h"
#include "platform/publish.h"

void HostSweepSettingsTemporary(const char *config_path) {
  const char *path = config_path ? config_path : "config.ini";
  // Every write of the file holds its folder's lock while its temporary file
  // exists: under the lock, a temporary file is no write in progress (of
  // another copy, on this ROM or another), but what a kill left. Without the
  // lock it may be one, and it waits for another start.
  if (!platform_is_plain_file((std::string(path) + ".tmp").c_str())) return;
  int lock;
  if (!config_folder_lock(path, &lock)) {
    std::fprintf(stderr, "[config.ini] %s.tmp is left as it is: another process holds its folder, maybe writing %s\n",
                 path, path);
    return;
  }
  if (platform_remove_stale_temporary(path))
    std::fprintf(stderr, "[config.ini] removed %s.tmp, left by a settings write that was cut short\n", path);
  config_folder_unlock(lock);
}
