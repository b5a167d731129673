// rom.cfg as the ROM resolver uses it (rom_cache.cpp): where it is, how this
// run found it as it began resolving, and the path it names or why it names
// none.
#pragma once
#include <cstddef>
#include <string>

// Where rom.cfg is: beside the executable (the working directory when the
// executable's directory is unknown), beside config.ini while the settings
// are kept away from the executable's folder, or where the tests put it.
// False, with out empty, when its path beside config.ini would not fit.
bool rom_cache_place(char *out, size_t size);
// Notes rom.cfg as it is now: the one file a later write may replace. A
// resolution begins here.
void rom_cache_take_look(void);
// The ROM's path rom.cfg names on its first line (beside config.ini, or
// beside the executable while that folder has none); false without one.
// When something stands there that names no path, *problem says so, naming
// the file and what is wrong with it ("... cannot be read as a ROM's path:
// it is saved as UTF-16..."), and *brief says it in a few words for a title
// bar ("rom.cfg is saved as UTF-16"); otherwise both are empty. Either may
// be null.
bool rom_cache_candidate(char *out, size_t size, std::string *problem, std::string *brief);
// The file picker asked for the ROM with rom.cfg's problem in brief: once a
// ROM has loaded and its path takes rom.cfg's place, the notice of
// halvex_rom_cache_remember says the problem whole.
void rom_cache_said_in_brief(void);
