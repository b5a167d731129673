// The plain loop's fixed state: what a plain run's steps test that only a
// call out or a change of the code bank can change, and the plain step's
// head charge and code window. Private to the plain loop: only the step
// loop (bridge_step_loop.h) includes this file (inlined into every form).
#pragma once
#include <cstdint>

#include "console/snes.h"
#include "runtime/bridge/bridge_state.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/bridge/watchdog.h"
#include "runtime/coverage/coverage_capture.h"

// What a plain run's steps test that only a call out or a change of the code
// bank can change, taken then and kept in locals.
struct PlainRunFixed {
  uint64_t deadline;        // g_bridge.ctl.master_deadline
  uint64_t deadline_limit;  // the clock no step starts at: the deadline, or never
  bool capture;             // g_tier2_capture_active
  // The common case of a step's charge: the CPU's own state, a console, and
  // a cartridge with neither a coprocessor nor the SA-1 (the beam may lag,
  // the APU's cycles are always counted).
  bool chips_plain;
  bool fast_charge;  // chips_plain and no capture: one test passes a step's end
  // bridge_calls_quiet: a call into code that surely has no body then needs
  // nothing more of the step.
  bool quiet_calls;
};

// The refresh charge at the head of a plain step after the clock moved: a
// plain step starts with the last sync at the clock (the step before left it
// there, and whatever moved the clock since stores it here or after the head
// heuristic that moved it).
static inline void plain_head_charge(CpuState *state) {
  if (g_refresh_charged_upto != g_cpu.master_clock) snes_refresh_charge();
  state->last_sync_master_clock = state->master_clock;
}

static inline const uint8_t *plain_fetch_window(const BridgeRun &r, uint32_t *pc_bit) {
  const uint8_t *window = interp816_requests(&r.cpu) == 0 ? r.code_window : nullptr;
  *pc_bit = window ? 0x8000 : 0;
  return window;
}

static inline PlainRunFixed plain_run_fixed(const BridgeRun &r) {
  PlainRunFixed f;
  f.deadline = g_bridge.ctl.master_deadline;
  f.deadline_limit = f.deadline ? f.deadline : UINT64_MAX;
  f.capture = g_tier2_capture_active != 0;
  f.chips_plain = r.state == &g_cpu && g_snes && !r.code_coprocessor && !r.code_sa1;
  f.fast_charge = f.chips_plain && !f.capture;
  f.quiet_calls = g_bridge_forms.plain_quiet_calls && bridge_calls_quiet(r);
  return f;
}
