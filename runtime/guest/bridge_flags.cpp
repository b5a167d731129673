// The bridge value the register bus reads, apart from the loop so that
// linking the register bus never drags the whole bridge in.
#include "runtime/guest/bridge_flags.h"

uint32_t g_interp_bridge_last_pc;

uint32_t interp_bridge_last_logged_pc(void) { return g_interp_bridge_last_pc; }
