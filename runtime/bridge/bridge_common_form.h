// The common form of the plain loop: the plain form proper while its fixed
// state keeps the common case. Its tests, inlined into the loop's forms.
// Private to the plain loop: only the step loop (bridge_step_loop.h) includes it.
#pragma once
#include <cstdint>

#include "runtime/bridge/bridge_beam_lag.h"
#include "runtime/bridge/bridge_plain_fixed.h"
#include "runtime/bridge/bridge_plain_step.h"

// The common case of a plain run's fixed state, which most frame-long runs
// keep from start to end: the step's charge in its short form, a deadline
// (so no vblank fast-forward), the APU's inline deferral ready and a code
// window for the step's opcode read. A run in it goes round a copy of the
// loop with those tests folded away and the CPU's own state at a fixed
// address, which leaves a register free for the rest of the step.
static inline bool plain_common_form(const PlainRunFixed &f, bool apu_ready, const uint8_t *fetch_window) {
  return g_bridge_forms.plain_common_form && f.fast_charge && f.deadline != 0 && apu_ready && fetch_window;
}

// The common form's test of the deadline. Its steps' charge tests the clock
// against a limit the deadline is part of (step_until), so only a step that
// ends past that limit, a call out or a skip of time can bring the clock to
// the deadline: the form makes the head's test there, before the next
// head, with the head's tests in their order (a pending IRQ first). The
// clock does not move between those places and the head.
static inline BridgeHeadResult plain_deadline_reached(BridgeRun &r, uint64_t deadline, int32_t *result) {
  if (g_cpu.master_clock < deadline) return kHeadContinue;
  const uint32_t pc = bridge_run_pc(r);
  if (!r.cpu.i && r.step != 0 && bridge_irq_pending_for_cpu())
    *result = bridge_exit_resume(r, pc, kResumeIrqPending);
  else
    *result = bridge_exit_resume(r, pc, kResumeDeadline);
  return kHeadReturn;
}

// The beam lag's step limit under the common form: no later than the
// deadline, so that a step whose charge passes the limit's test ends short
// of it.
static inline void plain_step_until_deadline(uint64_t deadline) {
  if (g_bridge.beam_lag.step_until > deadline) g_bridge.beam_lag.step_until = deadline;
}

// The deadline as the common form takes it at its start and after a call
// out: the beam's limit kept short of it, then the head's test of it.
static inline BridgeHeadResult plain_common_take_deadline(BridgeRun &r, uint64_t deadline, int32_t *result) {
  plain_step_until_deadline(deadline);
  return plain_deadline_reached(r, deadline, result);
}
