#include "host/overlay/slot_paths.h"

#include <cstdio>

#include "runtime/state/save_files.h"

bool savestate_slot_path(int slot, char (&path)[kSlotPathSize]) { return RtlSaveSlotPath(slot, path, sizeof path); }

bool savestate_thumb_path(int slot, char (&path)[kSlotPathSize]) {
  char base[kSlotPathSize];
  if (!savestate_slot_path(slot, base)) {
    path[0] = 0;
    return false;
  }
  int n = std::snprintf(path, sizeof path, "%s.thumb", base);
  if (n < 0 || (size_t)n >= sizeof path) {
    path[0] = 0;
    return false;
  }
  return true;
}
