// Fallbacks from recompiled code to the interpreter: each runs the target in
// a plain bridge run, records the fallback for the coverage capture and turns
// the bridge's result into the guest-call status recompiled frames expect.
#include "runtime/recomp/tier_dispatch.h"
#include "platform/env_switch.h"

#include <cstdlib>

#include "runtime/coverage/coverage_capture.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/callstack/recomp_stack.h"

// Cached as an int32_t so the dispatches can return it beside the r - 2 statuses.
static const int32_t kUnwind = (int32_t)kGuestCallUnwindToYield;

// The outcome recorded after a run with result r.
static uint8_t outcome_of(int32_t r) {
  // The yield flag is checked first, so a yielded run is recorded as yielded whatever r is.
  if (interp_bridge_run_yielded()) return kTier2OutcomeYielded;
  // For example, r = 0 records a bail, while r = 1 or r = 5 records a completion.
  return r ? kTier2OutcomeCompleted : kTier2OutcomeBail;
}

// Unnamed request fields are zero, and a null out pointer means the caller does not want that pc.
static int32_t plain_run(CpuState *state, uint32_t target, uint16_t exit_s, uint32_t *first_pc,
                         uint32_t *return_pc, int32_t interrupt) {
  return interp_bridge_run_request({.cpu = state,
                                    .pc24 = target,
                                    .exit_s = exit_s,
                                    .mode = kInterpModePlain,
                                    .interrupt = interrupt,
                                    .first_pc_out = first_pc,
                                    .return_pc_out = return_pc});
}

int32_t interp_tier_dispatch(CpuState *state, uint32_t target) {
  // Keeps the 24-bit address, so 0x01C08000 becomes 0xC08000.
  target &= 0xFFFFFF;
  g_tier_hits++;
  // Read before the run, so discovery and record share the entry byte even if the run changes the
  // flags.
  uint8_t mx = tier2_entry_mx(state);
  // With no call site, the target is its own site; the same key is recorded after the run.
  tier2_discover(target, target, mx, 0, -1);
  int32_t r = plain_run(state, target, state->S, nullptr, nullptr, 0);
  tier2_record(target, target, mx, 0, outcome_of(r));
  // A pending unwind overrides whatever the run returned.
  if (interp_bridge_lle_unwind_pending()) return kUnwind;
  // For example, r = 5 returns 3, and r = 1 or 2 returns 0.
  return r <= 2 ? 0 : r - 2;
}

int32_t interp_tier_dispatch_interrupt(CpuState *state, uint32_t target) {
  target &= 0xFFFFFF;
  g_tier_hits++;
  uint8_t mx = tier2_entry_mx(state);
  tier2_discover(target, target, mx, 0, -1);
  // Only the run sits inside the interrupt context; discovery and recording stay outside it.
  cpu_interrupt_context_enter();
  int32_t r = plain_run(state, target, state->S, nullptr, nullptr, 1);
  cpu_interrupt_context_leave();
  tier2_record(target, target, mx, 0, outcome_of(r));
  // Here a result of 2 or more is returned before any pending unwind is checked; r = 2 gives 0 and
  // r = 4 gives 2.
  if (r >= 2) return r - 2;
  return interp_bridge_lle_unwind_pending() ? kUnwind : 0;
}

int32_t interp_tier_dispatch_tail(CpuState *state, uint32_t target, uint32_t site, uint16_t exit_s,
                                  uint8_t return_frame) {
  return interp_tier_dispatch_tail_ex(state, target, site, exit_s, return_frame, 0);
}

int32_t interp_tier_dispatch_tail_ex(CpuState *state, uint32_t target, uint32_t site, uint16_t exit_s,
                                     uint8_t return_frame, uint8_t kind) {
  // While a bounce owner is active the target is not run; the bridge's yield unwind is returned
  // instead.
  if (interp_bridge_bounce_owner_active()) return (int32_t)interp_bridge_lle_yield_unwind(state, target & 0xFFFFFF);
  // Only a tail with return_frame 0 inside an interrupt context takes the interrupt dispatch,
  // which ignores site and exit_s.
  if (return_frame != 0 || !cpu_interrupt_context_active())
    return interp_tier_dispatch_balanced(state, target, site, exit_s, return_frame, kind);
  return interp_tier_dispatch_interrupt(state, target);
}

// The environment is read once, on the first call, as hex masked to 24 bits. A value strtoul
// cannot parse gives 0.
static uint32_t wlog_target(void) {
  static int loaded;
  static uint32_t target = 0xBB8CB5;
  if (!loaded) {
    loaded = 1;
    const char *v = env_switch_value("HALVEX_WLOG_INTERP_TARGET");
    if (v) target = (uint32_t)std::strtoul(v, nullptr, 16) & 0xFFFFFF;
  }
  return target;
}

int32_t interp_tier_dispatch_balanced(CpuState *state, uint32_t target, uint32_t site, uint16_t exit_s,
                                      uint8_t return_frame, uint8_t kind) {
  target &= 0xFFFFFF;
  site &= 0xFFFFFF;
  g_tier_hits++;
  uint8_t mx = tier2_entry_mx(state);
  // Kind 0 keys on (site, target); other kinds skip discovery and record under (target, first_pc).
  if (kind == 0) tier2_discover(site, target, mx, 0, -1);
  // Starts as target, so the record keys on target if the bridge leaves it unwritten.
  uint32_t first_pc = target;
  bool scoped = target == wlog_target();
  if (scoped) wlog_scope_enter("interp:scoped_target");
  int32_t r = plain_run(state, target, exit_s, &first_pc, nullptr, 0);
  // The scope is closed before recording, so it covers the run alone.
  if (scoped) wlog_scope_exit();
  if (kind == 0) tier2_record(site, target, mx, 0, outcome_of(r));
  else tier2_record(target, first_pc, mx, kind, outcome_of(r));
  if (interp_bridge_lle_unwind_pending()) return kUnwind;
  if (r >= 2) return r - 2;
  // A bail is abandoned at the call site for kind 0 and at the target otherwise.
  if (r == 0) return cpu_unresolved_abandon_balanced(state, kind == 0 ? site : target, exit_s, return_frame);
  // The expected stack is exit_s plus the return frame in 16 bits, for example 0x01F0 + 3 =
  // 0x01F3. Any other S asks for a skip, and a k of 0 or less gives 0.
  if (state->S != (uint16_t)(exit_s + return_frame)) {
    int k = cpu_resolve_post_return_skip(state->S);
    if (k > 0) return k;
  }
  return 0;
}

int32_t interp_tier_dispatch_popped_return(CpuState *state, uint32_t target, uint32_t site, uint16_t restore_s) {
  target &= 0xFFFFFF;
  site &= 0xFFFFFF;
  g_tier_hits++;
  uint8_t mx = tier2_entry_mx(state);
  tier2_discover(site, target, mx, 0, -1);
  int32_t r = plain_run(state, target, state->S, nullptr, nullptr, 0);
  tier2_record(site, target, mx, 0, outcome_of(r));
  if (interp_bridge_lle_unwind_pending()) return kUnwind;
  if (r >= 2) return r - 2;
  // Only a bail restores S; after r = 1 the stack stays where the run left it.
  if (r == 0) state->S = restore_s;
  return 0;
}

int32_t interp_tier_dispatch_rewritten_return(CpuState *state, uint32_t target, uint32_t site) {
  target &= 0xFFFFFF;
  site &= 0xFFFFFF;
  // Checked before the hit count, so a yielding rewritten return is neither counted nor recorded.
  if (interp_bridge_rewritten_return_yields(state->S)) return (int32_t)interp_bridge_lle_yield_unwind(state, target);
  g_tier_hits++;
  uint8_t mx = tier2_entry_mx(state);
  tier2_discover(site, target, mx, 0, -1);
  uint16_t s_before = state->S;
  int32_t r = plain_run(state, target, state->S, nullptr, nullptr, 0);
  tier2_record(site, target, mx, 0, outcome_of(r));
  if (interp_bridge_lle_unwind_pending()) return kUnwind;
  if (r >= 2) return r - 2;
  if (r == 0) {
    // A bail puts the stack back as it was before the run.
    state->S = s_before;
    return 0;
  }
  int k = cpu_resolve_post_return_skip(state->S);
  // A completed run returns at least 1: a k of 0 or 1 becomes 1.
  return k >= 2 ? k : 1;
}

int32_t interp_tier_run_call_frame(CpuState *state, uint32_t target, uint32_t site, uint8_t frame_size,
                                   uint32_t *return_pc_out) {
  target &= 0xFFFFFF;
  site &= 0xFFFFFF;
  g_tier_hits++;
  uint8_t mx = tier2_entry_mx(state);
  tier2_discover(site, target, mx, 0, -1);
  uint16_t s0 = state->S;
  int32_t r = plain_run(state, target, s0, nullptr, return_pc_out, 0);
  tier2_record(site, target, mx, 0, outcome_of(r));
  if (interp_bridge_lle_unwind_pending()) return kUnwind;
  if (r >= 2) return r - 2;
  // Wraps in 16 bits, so 0x01FE + 2 gives 0x0200.
  uint16_t balanced = (uint16_t)(s0 + frame_size);
  if (r == 0) {
    // A bail forces the stack to the balanced height.
    state->S = balanced;
    return 0;
  }
  // A completed run that left S balanced needs no skip.
  if (state->S == balanced) return 0;
  int k = cpu_resolve_post_return_skip(state->S);
  return k >= 2 ? k : 1;
}

int32_t interp_tier_run_call(CpuState *state, uint32_t target, uint32_t site) {
  // Assumes a two-byte return frame and discards the return pc.
  return interp_tier_run_call_frame(state, target, site, 2, nullptr);
}

int32_t interp_tier_dispatch_bank_miss(CpuState *state, uint32_t site, uint16_t exit_s, uint8_t return_frame) {
  site &= 0xFFFFFF;
  g_tier_hits++;
  uint8_t mx = tier2_entry_mx(state);
  // The miss site is both site and target, keyed under the bank-miss kind.
  tier2_discover(site, site, mx, kTier2SiteBankMiss, -1);
  int32_t r = plain_run(state, site, exit_s, nullptr, nullptr, 0);
  tier2_record(site, site, mx, kTier2SiteBankMiss, outcome_of(r));
  if (interp_bridge_lle_unwind_pending()) return kUnwind;
  if (r >= 2) return r - 2;
  // Only a bail reaches the abandon below.
  if (r == 1) return 0;
  return cpu_unresolved_abandon_balanced(state, site, exit_s, return_frame);
}
