// The guest scope: a budgeted run of guest code outside the frame loop. While
// it runs, observers and logs keep quiet and the watchdog counts checkpoints.
#pragma once
#include <csetjmp>
#include <cstdint>

// 1 while a guest scope runs; read inline by the interpreter bridge's step.
extern unsigned char g_guest_scope_active;

inline bool RtlGuestScopeActive(void) { return g_guest_scope_active != 0; }
// Counts one checkpoint of an active scope; leaves by the scope's jump
// buffer when its budget runs out. Nothing when no scope is active.
void RtlGuestScopeCheckpoint(void);

// Entered and left by the guest-scope run: the budget is the number of
// checkpoints allowed; the jump buffer is where an exhausted scope lands.
void rtl_guest_scope_enter(uint32_t budget, std::jmp_buf *jump);
void rtl_guest_scope_leave(void);
