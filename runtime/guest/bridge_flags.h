// What the register bus reads from the interpreter bridge. The bridge's
// APU-driving flag, which the console reads too, lives in console/snes.h.
#pragma once
#include <cstdint>

#include "console/snes.h"

// The guest PC the bridge logged last, for diagnostics.
uint32_t interp_bridge_last_logged_pc(void);
extern uint32_t g_interp_bridge_last_pc;
