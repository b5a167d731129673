// Run-ahead: speculative frames that hide input lag.
#pragma once

bool snes_runahead_active(void);
