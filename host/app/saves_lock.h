// One running program per saves folder. Two copies on one folder would each
// write the battery save, the slots and the autosave, and the one that quit
// last would silently replace the other's session; so the folder the ROM's
// saves go to is locked before anything in it is read or written, and a
// second copy on the same folder is told and does not start.
#pragma once

// Locks the save root as it stands (after the claim chose it). False when
// another running copy holds it: the player has been told in a message box.
// A folder that cannot be locked at all (a file system without locks) is
// noted on standard error and the run goes on.
bool HostLockSaves(void);
// Releases the lock (before a relaunch, and for the next in-process run).
void HostUnlockSaves(void);
