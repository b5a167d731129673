// The start's sweep of what saves cut short left in the saves folder: the
// temporary files of its own saves are removed, a whole battery save cut
// short is finished or kept apart, and a slot's picture set aside is
// settled. Above where saves live (save_files.h) and the slots' pictures
// (slot_picture.h), which it settles.
#pragma once
#include <cstddef>

// A publish cut short (a kill, a power cut) leaves its temporary file beside
// a save until that save is written again. Removes those of the save roots'
// own files (battery save, slots in either numbering, the quick slot, the
// autosave, thumbnails, marker files) and nothing else: the player's files
// stay whatever their names, and only plain files under those names inside
// the roots go, never a link or anything a link leads to. The battery save's
// are settled wherever its publish leaves them: save.srm.tmp in the saves
// folder, and beside the end of a link (a save kept in a synced folder) the
// names of the program's processes' own (save.srm.<process id>.tmp) whose
// process no longer runs, the player's own files only. One cut short after
// it was whole (exactly as large as battery RAM, which its sealed write
// makes it only once all of it is on the disk) is never removed: it is
// finished, moved into place, where nothing stands at save.srm or where
// save.srm is no newer than it (the save it replaces goes where the end's
// publish sends it: save.srm.bak, or save.srm.short for a short one), on the
// walk that judged save.srm, so that a save put there meanwhile stays and is
// played; beside a save.srm put there after it (a sync, a save restored by
// hand), a read-only one, one that cannot be read or a link, and whatever
// stands at save.srm (nothing included) when this run cannot read the
// temporary file itself, it is kept under a name of its own,
// save.srm.unfinished (or -2 and on, never over a file there), and said
// (RtlSramUnfinishedKeptAs), so that neither file's bytes leave the disk.
// One that is not whole is removed, and said.
// A slot's picture that a save cut short left aside is settled
// (slot_picture.h): back beside its state when the state was not replaced.
// Run while this run alone holds the folder, once battery RAM exists and
// before it is read. Returns the files removed or moved.
int RtlSweepStaleTemporaries(void);
// The whole battery save this start kept under a name of its own rather
// than finishing it (above): true with its name. Why is said on the sweep's
// own line.
bool RtlSramUnfinishedKeptAs(char *path, size_t size);
