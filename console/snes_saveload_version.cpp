/*
 * Keeps one process-wide version value, starting at kSnesStateVersion, for callers to set and
 * read.
 */
#include "console/snes_saveload_version.h"

static int s_saveload_version = kSnesStateVersion;

void snes_saveload_set_version(int version) { s_saveload_version = version; }
int snes_saveload_get_version(void) { return s_saveload_version; }
