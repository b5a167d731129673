/*
 * Holds the global hook record; a null argument restores every hook to null.
 */
#include "console/console_hooks.h"

ConsoleHooks g_console_hooks;
int g_console_apu_producer;

void console_set_hooks(const ConsoleHooks *hooks) { g_console_hooks = hooks ? *hooks : ConsoleHooks{}; }
