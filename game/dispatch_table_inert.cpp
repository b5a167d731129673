// The game module's built-in dispatch table before the game module exists:
// no rows, and one guard that matches no guest address. Replaced by the
// game module.
#include "runtime/dispatch.h"

const DispatchEntry g_dispatch_table[1] = {};
const uint32_t g_dispatch_table_count = 0;
const RamRoutineGuard g_ram_routine_guards[1] = {{0xFFFFFFFFu, 0, 0}};
const uint32_t g_ram_routine_guard_count = 1;
