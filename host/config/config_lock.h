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
// few milliseconds of one write. A file system without locks has none to
// take, and the write goes ahead as it would without.
#pragma once

// Takes the lock of the folder holding path (the end of its chain of links)
// into *handle (-1 when none was taken), waiting a few seconds at most.
// False when another process held it all that while (a stalled disk, a
// stopped copy): a rewrite may go ahead all the same, as before there was a
// lock, while the removal of a temporary file and the default file wait for
// another start.
bool config_folder_lock(const char *path, int *handle);
void config_folder_unlock(int handle);
