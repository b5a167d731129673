// Writing config.ini: the rewrite that replaces the rows of the settings the
// program can change while keeping every other line of the user's file (the
// default file created when none exists is host/config/config_default.h).
#pragma once
#include <cstddef>
#include <string>

// Rewrites path (null: "config.ini") through the settings files' one writer
// (settings_file.h); false, with a warning on standard error, when it was
// not rewritten. A file the player made read-only is left as it is. Where
// the game's defaults apply (ConfigGameDefaultsApply), a file that is not
// there or holds nothing is rewritten from the game's default file.
bool WriteConfigFile(const char *path);
// Why a rewrite of path (null: "config.ini") would not keep the settings,
// as words that follow the file's name ("is read-only", "cannot be read",
// "cannot be written"); null when it would.
const char *ConfigSaveProblem(const char *path);
// What puts right the problem ConfigSaveProblem names where it is a link
// the rewrite does not follow ("make the link's end carry the name
// config.ini ..., or replace the link by the file"); "" for every other
// problem, whose words name their remedy, and when there is none.
std::string ConfigSaveRemedy(const char *path);
// A folder with files in it stands at the temporary name a rewrite of path
// (null: "config.ini") writes under: blocked (may be null) receives that
// name beside path.
bool ConfigTemporaryNameBlocked(const char *path, std::string *blocked = nullptr);
// A setting the run changed whose value in force was read from a file read
// after config.ini (config.local.ini, an include after config.ini's line):
// that file gives it again at the next start, and the rewrite leaves it.
struct ConfigUnkeptChange {
  const char *key;   // the setting's key ("Volume")
  const char *file;  // the file that sets it, as the reader named it
  int line;          // its line there
};
// The first such change not told yet; false when there is none. Each
// setting is told once a run. Cheap while nothing changes, so the main loop
// asks every frame.
bool ConfigNextUnkeptChange(ConfigUnkeptChange *change);
// The three [Rewind] rows join the rewrite.
void ConfigEnableRewindKeys(void);
// Takes them out again and forgets what was told (a fresh start).
void ConfigWriteResetState(void);
// The rewritten text for an old file's bytes (what WriteConfigFile writes).
std::string config_rewrite_text(const char *old_text, size_t old_length);
