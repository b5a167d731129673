// Where rom.cfg lives: beside the executable (or beside config.ini, where
// settings_folder.h says so) unless a path is set here (the tests keep
// theirs in a temporary directory). An empty path restores the default.
#pragma once

void rom_cache_set_path(const char *path);
