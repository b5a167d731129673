// The guest scope: a budgeted run of guest code outside the frame loop. While
// it runs, observers and logs keep quiet and the watchdog counts checkpoints.
#pragma once
#include <csetjmp>
#include <cstdint>

bool RtlGuestScopeActive(void);
void RtlGuestScopeCheckpoint(void);

// Entered and left by the guest-scope run: the budget is the number of
// checkpoints allowed; the jump buffer is where an exhausted scope lands.
void rtl_guest_scope_enter(uint32_t budget, std::jmp_buf *jump);
void rtl_guest_scope_leave(void);
