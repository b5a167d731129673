// Run-ahead: speculative frames that hide input lag (host/timeline).
#pragma once

bool snes_runahead_active(void);
int snes_runahead_frames(void);
