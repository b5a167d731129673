// The two bridge values the console reads. They live apart from the loop so
// that linking the console never drags the whole bridge in.
#include "runtime/bridge/bridge_flags.h"

uint8_t g_interp_apu_driving;
uint32_t g_interp_bridge_last_pc;

uint32_t interp_bridge_last_logged_pc(void) { return g_interp_bridge_last_pc; }
