// The console state version in force: it decides which parts a state block
// holds, so that older snapshots still load.
#pragma once

enum { kSnesStateVersion = 10 };

void snes_saveload_set_version(int version);
int snes_saveload_get_version(void);
