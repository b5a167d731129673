// Bounces: a call whose target has a recompiled body hands the registers to
// that body through CpuState and goes on behind the call; a status other
// than a normal return is a skip, a bail or a yield unwind travelling out.
#include <cstdlib>

#include "console/snes.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/coverage/coverage_capture.h"
#include "runtime/coverage/coverage_sites.h"
#include "runtime/bridge/dispatch_row_filter.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/bridge/bridge_recomp_calls.h"
#include "runtime/bridge/bridge_beam_lag.h"
#include "runtime/bridge/bridge_step_fetched.h"
#include "runtime/guest/guest_scope.h"
#include "runtime/guest/register_bus.h"
#include "runtime/callstack/recomp_stack.h"

static bool bounce_allowed_by_env(void) { return !bridge_switches().bounce_off; }

// ---------------------------------------------------------------------------
// Calls and jumps into code without a body

// True when nothing can read CpuState between here and the loop's next
// hand-over (an exit, a hook, a bounce): no guest scope (its budget leaves
// the loop by a non-local jump with CpuState as it is), no PC or work-RAM
// store hook, no off-rails ROM report and no diagnostic switch, the same
// conditions under which the loop hands the registers over at every step.
// Then a hand-over made only for the calls below would be overwritten
// unseen by the next one. (Their callers also want the coverage switch
// worked out: the first question about it may run the capture's checkpoint
// hook, which is not bound to leave CpuState alone.)
static bool registers_unobserved(const BridgeRun &r) {
  // The loop asks the report switch at the start of every run without a
  // diagnostic switch, which fixes its answer for the process.
  static int offrails = -1;
  if (r.diag || g_guest_scope_active || g_interp_bridge_pc_hook || g_stage_window_store_hook) return false;
  if (offrails < 0) offrails = romptr_offrails_report_on() ? 1 : 0;
  return offrails == 0;
}

// True when the full form of a call could only reach "no body, nothing to
// record": coverage capture is worked out and off, and each switch the full
// form would read on the way has been read already (reading one first here
// could move when a file or variable is looked at).
static bool call_outcome_settled(const BridgeRun &r) {
  if (!tier2_capture_known_off()) return false;
  if (r.mode != 0) {
    const int32_t policy = g_bridge.ctl.scheduler_aot_policy;
    if (policy == 0 || policy > 1) return true;  // not allowed: nothing else is asked
    if (policy < 0 && !bounce_allowed_by_env()) return true;
  }
  return g_bounce_target_file_read;
}

// Both forms below leave the beam lagging (see bridge_beam_lag.h) only where
// they call out to nothing; anything else settles it first. Outside a plain
// run the beam never lags and settling it changes nothing.
void bridge_note_jump_gap(BridgeRun &r, uint32_t jump_pc) {
  const uint32_t to = bridge_run_pc(r);
  const bool no_body = cpu_dispatch_surely_no_entry(to);
  if (no_body && g_tier2_capture_decided && registers_unobserved(r)) {
    if (g_tier2_capture_active) {
      bridge_beam_settle();
      bridge_coverage_record(jump_pc, to, bridge_entry_mx(r.cpu), kTier2SiteGotoGap, kTier2OutcomeObserved);
    }
    return;
  }
  bridge_beam_settle();
  sync_interp_to_cpu(&r.cpu, r.state);
  if (no_body || !bridge_has_body(r.state, to))
    bridge_coverage_record(jump_pc, to, bridge_entry_mx(r.cpu), kTier2SiteGotoGap, kTier2OutcomeObserved);
}


// ---------------------------------------------------------------------------
// Bounce of a call into a recompiled body

// The policy, exclusion, coverage and bounce of a call; quiet: the target
// has no body and nothing reads the registers before the next hand-over.
__attribute__((noinline)) static BridgeHeadResult bounce_call_full(BridgeRun &r, uint32_t call_pc, uint8_t op,
                                                                   int32_t *result, bool quiet) {
  CpuState *state = r.state;
  const uint32_t target = bridge_run_pc(r);
  bridge_beam_settle();
  // Recompiled code may leave the run without returning (a guest scope's
  // budget ends it by a non-local jump): the steps counted so far reach the
  // totals first.
  bridge_add_tallied_steps(&r.tallied_steps);
  // Built here too: a run that never reaches the lookup below (bounces
  // forbidden, targets excluded) still gets the cheap form next time.
  if (!g_dispatch_row_filter.built) bridge_build_row_filter();
  const bool no_body = cpu_dispatch_surely_no_entry(target);
  if (!quiet) sync_interp_to_cpu(&r.cpu, state);
  if (r.mode != 0) {
    int32_t policy = g_bridge.ctl.scheduler_aot_policy;
    bool allowed = policy == 1 || (policy < 0 && bounce_allowed_by_env());
    if (!allowed) {
      if (r.ibr_watch) bridge_diag_call(r, op, call_pc, target, false, r.cpu.SP, 0, r.cpu.SP);
      return kHeadContinue;
    }
  }
  if (interp_bounce_excluded(target)) {
    if (r.ibr_watch) bridge_diag_call(r, op, call_pc, target, false, r.cpu.SP, 0, r.cpu.SP);
    return kHeadContinue;
  }
  if (no_body || !bridge_has_body(state, target)) {
    bridge_coverage_record(call_pc, target, bridge_entry_mx(r.cpu), kTier2SiteCallGap, kTier2OutcomeObserved);
    if (r.ibr_watch) bridge_diag_call(r, op, call_pc, target, false, r.cpu.SP, 0, r.cpu.SP);
    return kHeadContinue;
  }
  if (g_bridge.bus.apu_pending_master >= bridge_bounce_flush_thresh()) bridge_apu_flush(state);
  bridge_apu_run_deferred();
  uint8_t saved_driving = g_interp_apu_driving;
  g_interp_apu_driving = 0;
  int32_t saved_base = g_bridge.ctl.bounce_recomp_base;
  int32_t saved_owner = g_bridge.ctl.bounce_owner_depth;
  g_bridge.ctl.bounce_recomp_base = recomp_stack_depth();
  g_bridge.ctl.bounce_owner_depth = g_bridge.ctl.depth;
  g_bridge.bounces++;
  if (g_interp_bridge_bounce_hook) g_interp_bridge_bounce_hook(target, r.cpu.m, r.cpu.x);
  g_bridge.ctl.next_unwind_is_deadline = 0;
  interp_edge_record(call_pc, target, kEdgeAotCall, op, r.cpu.SP);
  g_bridge.wlog_pc24 = 0;
  uint16_t sp_pre = r.cpu.SP;

  uint32_t status = g_bridge_recomp.run_body(state, target, op == 0x22 ? 3 : 2);

  g_bridge.ctl.bounce_owner_depth = saved_owner;
  g_bridge.ctl.bounce_recomp_base = saved_base;
  g_interp_apu_driving = saved_driving;
  sync_cpu_to_interp(state, &r.cpu);
  uint32_t inline_bytes = g_bridge_recomp.inline_arg_bytes ? g_bridge_recomp.inline_arg_bytes(target) : 0;
  if (r.ibr_watch) bridge_diag_call(r, op, call_pc, target, true, sp_pre, (int32_t)status, r.cpu.SP);
  bool normal = status == 0;
  if (!normal && g_bridge.ctl.unwind_active) {
    if (g_bridge.ctl.unwind_is_deadline) {
      if (r.mode != 0) {
        uint32_t pc = g_bridge.ctl.unwind_pc24 & 0xFFFFFF;
        interp_clear_unwind();
        *result = bridge_exit_resume(r, pc, kResumeDeadlineUnwind);
        return kHeadReturn;
      }
      sync_interp_to_cpu(&r.cpu, state);
      *result = 1;
      return kHeadReturn;
    }
    if (g_bridge.ctl.unwind_owner_depth != g_bridge.ctl.depth) {
      sync_interp_to_cpu(&r.cpu, state);
      *result = 1;
      return kHeadReturn;
    }
    uint32_t pc = g_bridge.ctl.unwind_pc24 & 0xFFFFFF;
    interp_resume_note(call_pc, pc, state->S, kResumeYieldUnwind, kResumeKindUnwindConsume);
    bridge_diag_unwind_consumed(r, target, sp_pre, pc);
    interp_clear_unwind();
    sync_cpu_to_interp(state, &r.cpu);
    r.cpu.PB = (uint8_t)(pc >> 16);
    r.cpu.PC = (uint16_t)pc;
    r.expected_pc = pc;
    interp_edge_record(call_pc, pc, kEdgeExternal, op, r.cpu.SP);
    return kHeadContinue;
  }
  if (!normal) {
    bool accepted = status == 1 && (!g_bridge.ctl.owner_exit_valid || g_bridge.ctl.owner_is_scheduler ||
                                    (int16_t)(uint16_t)(r.cpu.SP - g_bridge.ctl.owner_exit_s) <= 0);
    if (!accepted) {
      if (r.mode != 0) {
        static int nlr_prints;
        if (nlr_prints < 8) {
          nlr_prints++;
          std::fprintf(stderr,
                       "[interp_bridge] yield-mode NLR exit (non-unwind) _air=%d target=$%06X frame=%d site=$%06X "
                       "sp_pre=$%04X sp=$%04X s_enter=$%04X - contained bail\n",
                       (int)status, target, (int)snes_frame_counter, call_pc, sp_pre, r.cpu.SP, r.exit_s);
        }
        sync_interp_to_cpu(&r.cpu, state);
        bridge_apu_flush(state);
        *result = 0;
        return kHeadReturn;
      }
      sync_interp_to_cpu(&r.cpu, state);
      *result = g_bridge.ctl.depth >= 2 ? (int32_t)(status + 2u) : 1;
      return kHeadReturn;
    }
  }
  uint32_t next = (call_pc + 3 + (op == 0x22 ? 1 : 0) + inline_bytes) & 0xFFFFFF;
  r.cpu.PB = (uint8_t)(next >> 16);
  r.cpu.PC = (uint16_t)next;
  r.expected_pc = next;
  if (r.reset_on_return) r.step = -1;
  return kHeadContinue;
}

bool bridge_calls_quiet(const BridgeRun &r) {
  return g_tier2_capture_decided && registers_unobserved(r) && call_outcome_settled(r);
}

// kHeadContinue: go on with the next step (bounced and returned, or not
// bounced); kHeadReturn: the run ends with *result. *called_out is set when
// the call went further than the few loads of the quiet form.
BridgeHeadResult bridge_bounce_call(BridgeRun &r, uint32_t call_pc, uint8_t op, int32_t *result, bool *called_out) {
  // Most calls go into code without a body: then the registers are handed
  // over only where something after this point can read CpuState, and the
  // call costs a few loads when nothing is recorded either (the full form
  // is a call of its own so that this path saves no registers).
  const uint32_t target = bridge_run_pc(r);
  const bool no_body = cpu_dispatch_surely_no_entry(target);
  const bool quiet = no_body && g_tier2_capture_decided && registers_unobserved(r);
  if (quiet && call_outcome_settled(r)) return kHeadContinue;
  *called_out = true;
  return bounce_call_full(r, call_pc, op, result, quiet);
}
