// One running program per saves folder. Two copies on one folder would each
// write the battery save, the slots and the autosave, and the one that quit
// last would silently replace the other's session; so start-up claims the
// folder for its ROM under locks, before anything in it is read or written
// and before a window, a sound device or a ROM box opens, and a second copy
// on the same folder is told and does not start.
#pragma once

#include <cstddef>

#include "runtime/state/save_owner.h"

// Chooses and locks the save root of the ROM (RtlClaimSaveRoot under its
// locks), whose lock the run keeps: every save written later is judged by it
// (session_saves.h). own_folder_only: the ROM takes no
// shared folder (a file that may be no ROM at all). False when another
// running copy holds the root, or another start still claiming holds a root
// without a marker that this ROM would take: the player has been told which
// in a message box, and nothing was written. A folder that cannot be locked
// at all (a file system without locks) is noted on standard error and the
// run goes on; HostTellSaveClaim says it on screen.
bool HostClaimSaves(bool own_folder_only, SaveClaim *claim);
// What the claim did that the player would otherwise miss, once the window
// is there: a battery save left in the folder above (a box the first time
// this ROM meets it, when its own folder is new, then a notice), a repaired
// marker, a folder without locks. rom_path is this ROM's file.
void HostTellSaveClaim(const SaveClaim &claim, const char *rom_path);
// Releases the lock (before a relaunch, and for the next in-process run).
void HostUnlockSaves(void);
