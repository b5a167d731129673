// The folder of keybinds.ini and rom.cfg. They are kept beside the program,
// as config.ini and the saves are; where the program's folder cannot be
// written (a system-wide install) config.ini and the saves are kept in a
// folder of the player's, and these two follow them there, so that a
// rebinding is read and the last ROM is found by the next start. Start-up
// says which, once, before either file is read.
#pragma once
#include <cstddef>

// The folder the two files follow config.ini into: null for beside the
// program (the default), "" for the working directory, else that folder.
void settings_folder_set(const char *folder);
// True while they follow config.ini away from the program's folder.
bool settings_folder_away(void);
// That folder as messages name it ("the working directory" for "").
const char *settings_folder_name(void);
// While they are away, `name` in their folder: "<folder>/<name>", with the
// working directory written out in full when it fits, else `name` alone
// (relative to the working directory, which is that folder). False, with
// out empty, when they are beside the program, or when the path of a folder
// other than the working directory does not fit: such a file is refused,
// never looked for under its name alone, in another folder.
bool settings_folder_path(const char *name, char *out, size_t size);
