// Savestate slot paths as every caller forms them (hotkeys, the browser, the
// thumbnails): one buffer size, and a path that does not fit is refused,
// never cut, so a long save root can never make two slots share a file.
#pragma once
#include <cstddef>

#include "runtime/state/save_files.h"

// The slot file of slot index 0-12 (12 the quick slot) in the folder a save
// would use now (RtlSlotPathNow); false (empty text) when it does not fit.
bool savestate_slot_path(int slot, char (&path)[kSlotPathSize]);
// The slot file's thumbnail, the slot path with ".thumb" appended.
bool savestate_thumb_path(int slot, char (&path)[kSlotPathSize]);
// The same as saves' names, for the door and the publish.
SaveName savestate_slot_name(int slot);
SaveName savestate_thumb_name(int slot);
