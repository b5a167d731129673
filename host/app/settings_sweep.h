// A kill while config.ini was written leaves its temporary file beside it,
// which nothing else would ever remove: start-up clears it, as it clears the
// saves' own.
#pragma once

// Removes the ".tmp" file left beside the settings file (config_path, or
// config.ini when null) when it is a plain file under that very name, never
// anything through a link, and says so on standard error. It does so under
// the lock every write of the file holds (host/config/config_lock.h), so
// that the temporary file of a write in progress, by another copy of the
// program beside this one, is never taken for a leftover.
void HostSweepSettingsTemporary(const char *config_path);
