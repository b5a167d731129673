/*
 * Tracks one budgeted guest scope: entering arms a checkpoint budget and jump buffer, each
 * checkpoint spends one, and spending the last one longjmps out; leaving disarms all three.
 */
#include "runtime/guest/guest_scope.h"

unsigned char g_guest_scope_active;
static uint32_t s_guest_scope_budget;
static std::jmp_buf *s_guest_scope_jump;

void RtlGuestScopeCheckpoint(void) {
  if (!g_guest_scope_active) return;
  const uint32_t before = s_guest_scope_budget;
  // A budget of 0 never counts down and never jumps.
  if (before) s_guest_scope_budget = before - 1;
  if (before == 1 && s_guest_scope_jump) std::longjmp(*s_guest_scope_jump, 1);
}

void rtl_guest_scope_enter(uint32_t budget, std::jmp_buf *jump) {
  g_guest_scope_active = 1;
  s_guest_scope_budget = budget;
  s_guest_scope_jump = jump;
}

void rtl_guest_scope_leave(void) {
  g_guest_scope_active = 0;
  s_guest_scope_budget = 0;
  s_guest_scope_jump = nullptr;
}
