// A kill while config.ini was written leaves its temporary file beside it,
// which nothing else would ever remove: start-up clears it, as it clears the
// saves' own. What it may not clear, a folder of the player's at that name,
// keeps the run's settings from being saved: said before play.
#pragma once

// Clears what writes of the settings file (config_path, or config.ini when
// null) cut short left beside it, as the settings files' one writer does
// (host/config/settings_file.h): plain files only, never anything through a
// link, and never the temporary file of a write in progress by another copy
// of the program beside this one. Says each on standard error. A folder with
// files in it at the file's temporary name is said on screen and on
// standard error: settings changed in this run will not be kept.
void HostSweepSettingsTemporary(const char *config_path);
// That folder was said before play: the run says nothing more of it when
// the first setting changes.
bool HostSettingsUnsavedToldBeforePlay(void);
