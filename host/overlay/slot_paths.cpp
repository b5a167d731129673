#include "host/overlay/slot_paths.h"

#include <cstdio>

#include "runtime/state/save_files.h"
#include "runtime/state/session_saves.h"

// Where a save would go now, looked at only: listing the slots settles
// nothing (a save does, and then finds the same folder).
bool savestate_slot_path(int slot, char (&path)[kSlotPathSize]) { return RtlSlotPathNow(slot, path, sizeof path); }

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

SaveName savestate_slot_name(int slot) { return RtlSlotNameNow(slot); }

SaveName savestate_thumb_name(int slot) { return RtlSlotPictureName(RtlSlotNameNow(slot)); }
