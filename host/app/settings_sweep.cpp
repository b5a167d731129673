#include "host/app/settings_sweep.h"

#include <cstdio>

#include "platform/publish.h"

void HostSweepSettingsTemporary(const char *config_path) {
  const char *path = config_path ? config_path : "config.ini";
  if (platform_remove_stale_temporary(path))
    std::fprintf(stderr, "[config.ini] removed %s.tmp, left by a settings write that was cut short\n", path);
}
