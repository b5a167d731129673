// The savestate slots' numbering. Older builds named slot files by index
// (save0.sav was the slot shown as SLOT 01) and kept the autosave in it;
// this build names them by the numbers players see. A saves folder of the
// old numbering is renumbered once, before anything saves in it: every save
// that goes to the disk makes its folder through RtlEnsureSaveDir, which
// settles the numbering of the save root as it stands. Above where saves
// live (save_files.h) and the ROM's tag (rom_tag.h), which tells a
// file of this numbering from an old one.
#pragma once

// Once per save root, renames the old numbering's slot files to the numbers
// players see, keeping the thumbnails beside them; with keep_autosave,
// save0.sav first becomes the autosave file as well, so that the next start
// resumes where the last one ended. Only files of the old numbering move: a
// slot file with a ROM tag was written by a build that numbers slots as
// players see them, and stays (as do all of them when one old file would
// have to take its name). Safe to interrupt: a marker file in the root
// records each phase.
void RtlMigrateSlotNumbering(bool keep_autosave);
// Whether a renumbering that RtlEnsureSaveDir starts keeps the old autosave
// (the Autosave setting); given by start-up before anything can save.
void RtlSetRenumberingKeepsAutosave(bool keep_autosave);
// Makes the save roots (RtlMakeSaveRoots) and, the first time for a root,
// settles its numbering with the choice given above. False when a root could
// not be created (or is no directory).
bool RtlEnsureSaveDir(void);
