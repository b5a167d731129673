// config.ini (and keybinds.ini) belong to every copy of the program started
// in their folder: two ROMs may run side by side there. Every write of such
// a file (the default file, a rewrite with the read it starts from, the
// removal of a temporary file a kill left) holds the lock of the folder the
// file is in, so that one copy never removes or renames over another's
// temporary file, never reads a file another is about to replace, and a
// rewrite starts from the file as the other copy left it.
//
// The lock is the folder's own (platform/dir_lock.h), which the claim of a
// saves folder in it also takes for a moment; each holder keeps it for the
// few milliseconds of one write. A lock that does not come within a few
// seconds (a stalled disk) or cannot be had at all (a file system without
// locks) is done without, as before there was one.
#pragma once

// Takes the lock of the folder holding path (the end of its chain of links);
// the handle to give back, -1 when none was taken.
int config_folder_lock(const char *path);
void config_folder_unlock(int handle);
