// The coverage capture before its module exists: never on. Replaced by the
// coverage capture module.
#include "runtime/coverage_hooks.h"

void tier2_capture_set_default_enabled(bool) {}
int32_t g_tier2_capture_active;
void tier2_capture_instruction(uint32_t, uint8_t, uint8_t, uint32_t) {}
