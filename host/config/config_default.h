// The default config.ini, created when none exists: the game's own text, or
// the generic one.
#pragma once
#include <string>

// Creates config.ini in the working directory (or beside the program) from
// the game's default text when it is missing.
void EnsureConfigIniNextToExe(const char *program_path);
// The text EnsureConfigIniNextToExe writes: the game's own, else the generic
// one (with the savestate-menu keys when the game asks for them).
std::string config_default_text(void);
// The generic default text for games without their own.
extern const char kDefaultConfigIniContent[];
