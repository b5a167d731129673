// The saves of this ROM that the program's own folder holds, when start-up
// cannot write there and keeps the saves in the working directory: where
// they are, and whether they are played here.
//
// Played means copied here: the player did as the box asked. A copy is
// known by its bytes while it is as copied (the first start after the copy
// finds each of those saves' bytes among the saves here); once that start
// has seen it, a record in this run's saves folder (program-saves-copied.sha256,
// the SHA-256 of those saves as they were copied) keeps it known after the
// copies have been played on and differ. A save of this run's own that
// differs (a first session that did not copy them) is no copy: the saves
// beside the program stay unplayed, and are said to be, until they are
// copied. When the saves beside the program change after the copy (played
// there since), they are unplayed again.
#pragma once

#include <cstddef>

struct ProgramSaves {
  // The folder that holds this ROM's saves: the program's saves folder, or
  // the folder of this ROM inside it (named by its SHA-256).
  char folder[1024];
  // They are played here (copied, as above).
  bool played;
  // This run's saves folder holds saves of its own (a copy would replace
  // those of the same names).
  bool saves_here;
};

// program_saves: the program's saves folder. False when it holds none of
// this ROM's saves (the save folder rules of save_owner.h judge whose they
// are), or it is this run's saves folder itself. Records the copy when it
// finds one (above); nothing else is written, and nothing in the program's
// folder.
bool HostFindProgramSaves(const char *program_saves, ProgramSaves *out);
