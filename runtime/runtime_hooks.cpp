/*
 * Stores the runtime's hook record, copied whole by each set call.
 */
#include "runtime/runtime_hooks.h"

// Being a global, every hook starts null.
RuntimeHooks g_runtime_hooks;

void runtime_set_hooks(const RuntimeHooks *hooks) { g_runtime_hooks = hooks ? *hooks : RuntimeHooks{}; }
