// Runtime services the console calls before their own modules exist. Each
// is replaced by its real module.
#include "runtime/bridge_flags.h"

uint8_t g_interp_apu_driving;
uint32_t interp_bridge_last_logged_pc(void) { return 0; }
