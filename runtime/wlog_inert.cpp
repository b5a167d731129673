// The diagnostic write logs before the guest memory module exists: never
// open. Replaced by the guest memory module.
#include "runtime/cpu_state.h"

bool wlog_scope_available(void) { return false; }
void wlog_scope_enter(const char *) {}
void wlog_scope_exit(void) {}
void wlog_addr_note_direct(uint32_t, uint8_t, const char *) {}
