// The step loop every form of a bridge run goes round (bridge_steps): one
// interpreted instruction per step, charged to the master clock with the
// beam, the coprocessors and the APU kept in step. Each form's file makes
// its own copy, with the tests its flags rule out left out:
//   the general loop          interp_bridge_run.cpp
//   the plain quiescent loop  bridge_plain_loop.cpp (its head and its form proper)
//   the common form           bridge_common_form.cpp
//   a poll loop's steps       bridge_poll_steps.cpp
// Private to the bridge's run: only those files include this one.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include "console/cart.h"
#include "console/snes.h"
#include "coprocessors/coprocessors.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/coverage/coverage_capture.h"
#include "runtime/bridge/dispatch_row_filter.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/guest/guest_scope.h"
#include "runtime/bridge/watchdog.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/bridge/bridge_recomp_calls.h"
#include "runtime/bridge/bridge_idle_slots.h"
#include "runtime/bridge/bridge_beam_lag.h"
#include "runtime/bridge/bridge_apu_defer.h"
#include "runtime/bridge/bridge_poll_loop.h"
#include "runtime/bridge/bridge_plain_step.h"
#include "runtime/bridge/bridge_plain_fixed.h"
#include "runtime/bridge/bridge_common_form.h"
#include "runtime/bridge/bridge_poll_fast.h"
#include "runtime/bridge/bridge_spin_batch.h"
#include "runtime/bridge/bridge_step_fetched.h"
#include "runtime/callstack/recomp_stack.h"
#include "runtime/guest/register_bus.h"
#include "runtime/runtime_hooks.h"
#include "runtime/bridge/bridge_opcode_tables.h"

// The general loop's own steps, in interp_bridge_run.cpp.
BridgeHeadResult bridge_run_pre_opcode_hooks(BridgeRun &r);
BridgeHeadResult bridge_scheduler_yield_flag(BridgeRun &r, int32_t *result);
void bridge_trap_bad_pb(BridgeRun &r, uint8_t op);

// Off only on an SA-1 board following the APU frame timeline without
// extended frame timing; the board is known from the step's code-bank check
// (a step cannot change the cartridge).
static inline bool apu_accounting_on(const BridgeRun &r) {
  if (!r.code_sa1) return true;
  return rtl_apu_extended_frame_timing() || !rtl_apu_frame_timeline_active();
}

// The callbacks a step may serve, which a test, a debugger, a probe or a mod
// installs: a guest scope's checkpoint, the PC hook, the work-RAM store hook,
// the block-entry hook, pre-opcode hooks and idle polls. None is the rule,
// and a plain run, which starts with none, leaves their tests out. Only code
// that calls out of the bridge and the console can set one: a bounce into a
// recompiled body, and the coverage capture. After those the run looks
// again, and goes on in the general loop once one is set.
static inline bool bridge_hooks_clear(void) {
  return !g_guest_scope_active && !g_interp_bridge_pc_hook && !g_stage_window_store_hook &&
         !g_runtime_hooks.block_enter && g_bridge.pre_opcode_hook_count == 0 && g_bridge.idle_poll_count == 0;
}
// The plain-ROM window of the code bank, taken again when the bank, the
// cartridge or its layout changes (the take is in interp_bridge_run.cpp).
static inline bool bridge_code_cart_current(const BridgeRun &r) {
  const Cart *cart_now = g_snes ? g_snes->cart : nullptr;
  return r.code_cart == cart_now && r.code_generation == g_cart_layout_generation;
}
void bridge_take_code_window(BridgeRun &r);

// The settings a run's steps read, fixed for the run.
struct BridgeLoopSettings {
  bool wlog_state;
  bool quiescent;
  bool hand_over_each_step;
  bool sched_context;
  bool trap_badpb;
  bool defer_apu;
  uint64_t flush_thresh;
};

// After a plain step's WAI or STP, or an opcode read through the bus (a
// stopped step's among them): a WAI's wait ends the run; else the opcode's
// own kind is served. The caller ends the step as after a call out, which
// takes the window again (a STP's stop leaves none) and changes nothing
// else a step cannot.
__attribute__((noinline)) static BridgeHeadResult plain_after_rare(BridgeRun &r, uint32_t pc, uint8_t op,
                                                                   int32_t *result, bool *called_out) {
  if (r.cpu.waiting) {
    r.cpu.waiting = 0;
    g_bridge.ctl.wai_yield = 1;
    *result = bridge_exit_resume(r, bridge_run_pc(r), kResumeWai);
    return kHeadReturn;
  }
  const uint8_t after = k_after_step[op];
  if (after == kAfterIndirectJump) {
    bridge_note_jump_gap(r, pc);
    *called_out = true;
  } else if (after == kAfterCall) {
    return bridge_bounce_call(r, pc, op, result, called_out);
  }
  return kHeadContinue;
}



// Hands the run to the other form proper (common: the common form) from the
// next step: the form returns this, and bridge_loop goes round again.
static inline int32_t bridge_plain_reform(BridgeRun &r, bool common) {
  r.plain_common = common;
  r.plain_reform = true;
  return 0;
}

// The parts of a step, each inlined into every form of the loop below
// (bridge_steps), which leaves out of each what its flags rule out: the
// forms differ only in the flags, so one copy of each part serves them all.
// (Inlined, not called: a call per part would cost every step, and the
// loop's locals stay in registers across the parts.)
// A part that may end the step or the run says so with this, and the loop
// acts on it; what it returns goes through *result.
enum StepPart : uint8_t {
  kStepGo,      // the step goes on
  kStepReturn,  // the run ends with *result
  kStepNext,    // the step is done: on to the step's end
  kStepAgain,   // the next step begins at once (the head made this one)
};
#define BRIDGE_STEP_PART __attribute__((always_inline)) static inline

// Takes what a plain run keeps as of its start and its last call out: only
// code outside the bridge and the console sets a deadline, starts the
// coverage capture or swaps the console. The plain-ROM window the step's own
// opcode read may use is the code bank's, while no request (in a plain run
// only a STP's stop, as a WAI ends it) makes the step other than the fetch of
// an opcode; taken again with the window, after a call out and after a STP.
// The window's bit in the PC ($8000-$FFFF) when there is one, else 0: one
// test of the PC then stands for both.
BRIDGE_STEP_PART void plain_take(BridgeRun &r, bool &apu_ready, PlainRunFixed &fixed, const uint8_t *&fetch_window,
                                 uint32_t &fetch_pc_bit) {
  apu_ready = bridge_apu_defer_ready();
  fixed = plain_run_fixed(r);
  fetch_window = plain_fetch_window(r, &fetch_pc_bit);
}

// The callbacks at a step's head, in the general loop only; gives the PC.
template <bool kPlain>
BRIDGE_STEP_PART uint32_t steps_enter(BridgeRun &r, CpuState *state, bool hand_over_each_step) {
  if (kPlain) return bridge_run_pc(r);
  if (g_guest_scope_active) RtlGuestScopeCheckpoint();
  // A charge with the clock where the last one left it changes nothing.
  if (g_refresh_charged_upto != g_cpu.master_clock) snes_refresh_charge();
  uint32_t pc = bridge_run_pc(r);
  if (hand_over_each_step || g_guest_scope_active || g_interp_bridge_pc_hook || g_stage_window_store_hook) {
    sync_interp_to_cpu(&r.cpu, state);
    if (g_runtime_hooks.block_enter) g_runtime_hooks.block_enter(pc);
    sync_cpu_to_interp(state, &r.cpu);
    pc = bridge_run_pc(r);
  } else if (g_runtime_hooks.block_enter) {
    g_runtime_hooks.block_enter(pc);
  }
  return pc;
}

// The head of a quiescent run's step: the pending IRQ, the deadline, the
// poll loop's hold, then the heuristics that may skip time.
template <bool kPlain, bool kPoll, bool kCommon>
BRIDGE_STEP_PART StepPart steps_quiescent_head(BridgeRun &r, CpuState *state, const PlainRunFixed &fixed,
                                                uint32_t &pc, int64_t &step_limit, int32_t *result) {
  if (!r.cpu.i && r.step != 0 && bridge_irq_pending_for_cpu()) {
    *result = bridge_exit_resume(r, pc, kResumeIrqPending);
    return kStepReturn;
  }
  // (The common form tests the deadline before the head.)
  if (kPlain ? !kCommon && state->master_clock >= fixed.deadline_limit
             : g_bridge.ctl.master_deadline && state->master_clock >= g_bridge.ctl.master_deadline) {
    *result = bridge_exit_resume(r, pc, kResumeDeadline);
    return kStepReturn;
  }
  if (kPoll) {
    // Once the loop is over, the plain loop takes this step again.
    if (!g_bridge.poll.active || !bridge_poll_hold(r, g_bridge.poll, pc)) {
      *result = bridge_poll_hand_back(r);
      return kStepReturn;
    }
  }
  // The spin skip knows one loop at $C0:84B2; the fast-forward acts only
  // without a deadline, on polls in banks $C0-$CC. (Neither acts on a
  // poll loop's steps.)
  // One test for $C0:84B2 and $C0:84B4, two apart.
  if (!kPoll && ((pc - 0xC084B2) & ~2u) == 0) {
    if (kPlain) bridge_beam_settle();
    BridgeHeadResult h = bridge_d9_spin_skip(r, result);
    if (h == kHeadReturn) return kStepReturn;
    if (h == kHeadStepDone) {
      if (!kPlain) return kStepNext;
      // No step end charged the time it skipped.
      if (++r.step >= r.step_cap) {
        *result = bridge_bail(r, true);
        return kStepReturn;
      }
      plain_head_charge(state);
      if (kCommon && plain_deadline_reached(r, fixed.deadline, result) == kHeadReturn) return kStepReturn;
      return kStepAgain;
    }
    if (kPlain) state->last_sync_master_clock = state->master_clock;
    pc = bridge_run_pc(r);
  }
  if (!kPoll && !kCommon && (kPlain ? !fixed.deadline : !g_bridge.ctl.master_deadline) && (r.cpu.PB & 0xF1) == 0xC0) {
    // (The step's end charges the time it skips.)
    if (kPlain) bridge_beam_settle();
    bridge_vblank_fast_forward(r);
    if (kPlain) state->last_sync_master_clock = state->master_clock;
    pc = bridge_run_pc(r);
  }
  if (!kPoll) {
    BridgeHeadResult h = bridge_idle_check_step<kPlain>(r, pc, result);
    if (h == kHeadReturn) return kStepReturn;
    // A spin's step: its end may run the spin's next steps as a batch.
    // It asks for the end with a limit of its own, one step ahead (the
    // limit is the cap here, and every other reason sets INT64_MIN).
    if (kCommon && h == kHeadSpinCounted && g_bridge_forms.spin_batch && r.step + 1 < step_limit)
      step_limit = r.step + 1;
  }
  return kStepGo;
}

// The rest of the general loop's head: pre-opcode hooks, the scheduler's
// checks and the stop list. The PC is taken again only after code that may
// have moved it.
template <bool kPlain>
BRIDGE_STEP_PART StepPart steps_general_head(BridgeRun &r, CpuState *state, bool sched_context, int stop_count,
                                              uint32_t &pc, int32_t *result) {
  if (kPlain) return kStepGo;
  if (g_bridge.pre_opcode_hook_count != 0) {
    if (bridge_run_pre_opcode_hooks(r) == kHeadStepDone) return kStepNext;
    pc = bridge_run_pc(r);
  }
  if (sched_context) {
    if (bridge_poll_gates(r, result) == kHeadReturn) return kStepReturn;
    if (bridge_scheduler_yield_flag(r, result) == kHeadReturn) return kStepReturn;
    pc = bridge_run_pc(r);
  }
  for (int k = 0; k < stop_count; k++) {
    if (r.stop_list && (r.stop_list[k] & 0x7FFFFF) == (pc & 0x7FFFFF)) {
      sync_interp_to_cpu(&r.cpu, state);
      bridge_apu_flush(state);
      if (bridge_has_body(state, pc)) g_bridge_recomp.run_body(state, pc, 0);
      *result = 1;
      return kStepReturn;
    }
  }
  return kStepGo;
}

// The opcode the step runs and its length; a plain step keeps the length and
// what follows the opcode in one word (info). True when the opcode came from
// the plain-ROM window.
template <bool kPlain, bool kPoll, bool kCommon>
BRIDGE_STEP_PART bool steps_fetch(BridgeRun &r, CpuState *state, uint32_t pc, bool diag,
                                  const uint8_t *fetch_window, uint32_t fetch_pc_bit, uint8_t &op, uint32_t &len,
                                  uint32_t &info) {
  // A plain run looks at the cartridge only where the bank changes and
  // after it calls out: only code outside the bridge and the console
  // loads, frees or swaps one.
  // (A poll loop's steps run in the bank it began in. A plain step
  // looks at the bank only after an opcode that may move it, at the
  // step's end.)
  if (!kPlain && (r.code_bank != r.cpu.PB || !bridge_code_cart_current(r))) bridge_take_code_window(r);
  // The interpreter fetches this opcode again at once, which leaves the
  // bus as this read would when the byte is plain ROM (no epochs, no
  // timing outside an instruction). Only a PC hook (which may look at
  // the bus), a pending interrupt (no fetch follows) or a diagnostic
  // switch needs the read itself.
  // The opcode read from the plain-ROM window is the one the step runs,
  // with its operands; a read through the bus (an I/O register, open
  // bus) need not be.
  // (A poll loop lies in the code bank's window.)
  const bool from_window =
      kPoll ? interp816_requests(&r.cpu) == 0
      : kPlain
          ? (r.cpu.PC & (kCommon ? 0x8000 : fetch_pc_bit)) != 0
          : !g_interp_bridge_pc_hook && !diag && interp816_requests(&r.cpu) == 0 && r.code_window &&
                (r.cpu.PC & 0x8000);
  // The length is needed only where the PC the step leaves may not be
  // where it puts the next instruction: 0 where the PC tells it. A plain
  // step takes it with the opcode, in the same branch. (The window is the
  // rule in a plain run: its read is laid out in line.)
  if (kPlain ? __builtin_expect(from_window, 1) : from_window) {
    // (The common form's window is there: the PC is at least $8000.)
    op = kCommon ? fetch_window[r.cpu.PC - 0x8000u]
                 : (kPlain && !kPoll ? fetch_window : r.code_window)[r.cpu.PC & 0x7FFF];
    if (kPlain) {
      info = k_window_info[op];
      len = info & 0xFF;
    } else {
      len = instruction_length(op, r.cpu.m, r.cpu.x);
    }
  } else {
    op = bridge_bus_read(state, pc);
    len = instruction_length(op, r.cpu.m, r.cpu.x);
    if (kPlain) info = (uint32_t)(k_after_step[op] | kAfterBusFetch) << 8 | len;
  }
  return from_window;
}

// The step's notes: the run's head, the trace ring, the recent steps and the
// edge from the previous instruction.
template <bool kPlain, bool kPoll, bool kHead>
BRIDGE_STEP_PART void steps_record(BridgeRun &r, uint32_t pc, uint8_t op, bool trace_on, int64_t &step_limit,
                                   bool &called_out) {
  const bool head_full = kPlain && !kPoll && !kHead;
  if (!head_full && r.head_count < kInterpRunHead) {
    r.head[r.head_count++] = InterpTraceStep{pc, op};
    if (kHead && r.head_count == kInterpRunHead) step_limit = INT64_MIN;  // the plain form from the next step
  }
  if (trace_on) r.trace[r.executed & (kInterpTraceRing - 1)] = InterpTraceStep{pc, op};
  // Only the trace ring and the diagnostic switches read the count.
  if (!kPlain) r.executed++;
  // The entry's last byte is 0 in every entry (the ring starts zeroed and
  // this is its only writer): the fields before it are written alone.
  InterpRecentStep &rec = g_itrace_recent[g_itrace_recent_n++ % kInterpRecentSteps];
  rec.pc24 = pc;
  rec.frame = (int32_t)snes_frame_counter;
  rec.s = r.cpu.SP;
  rec.opcode = op;
  // Most steps run where the last one left the PC: that test first.
  if (pc != r.expected_pc && (head_full || r.head_count > 1)) {
    if (kPlain) {
      // A poll loop begun goes on in the loop's other form from the next
      // step. (A loop the run goes round in this form leaves the note of
      // its branch in place, and is looked at once.)
      if (bridge_plain_edge_record(r.prev_pc, pc, r.prev_op, r.cpu.SP) && !kPoll &&
          bridge_poll_note_transfer(r, g_bridge.poll, r.prev_pc, pc, r.prev_op)) {
        called_out = true;
        step_limit = INT64_MIN;
      }
    } else
      interp_edge_record(r.prev_pc, pc, bridge_edge_kind_of(r.prev_op), r.prev_op, r.cpu.SP);
  }
}

// The instruction itself, with what the bus and the callbacks see around
// it; gives its cycles.
template <bool kPlain, bool kPoll, bool kCommon>
BRIDGE_STEP_PART int steps_execute(BridgeRun &r, CpuState *state, uint32_t pc, uint8_t op, bool from_window,
                                   bool wlog_state, const PlainRunFixed &fixed, int64_t &step_limit,
                                   bool &called_out) {
  // (A plain step run on the opcode it read starts the counters and
  // turns the timing on itself.)
  if (!(kPlain && !kPoll && from_window)) {
    g_bridge.bus.bus_master = 0;
    g_bridge.bus.bus_cycles = 0;
    g_bridge.bus.bus_timing_active = 1;
  }
  // The write log reads the last PC; only the general loop's callbacks
  // may look at the write-log PC.
  if (!kPlain) g_bridge.wlog_pc24 = pc;
  g_interp_bridge_last_pc = pc;
  if (wlog_state) sync_interp_to_cpu(&r.cpu, state);
  if (!kPlain) state->last_sync_master_clock = state->master_clock;
  if (!kPlain && g_interp_bridge_pc_hook) g_interp_bridge_pc_hook(pc, r.cpu.m, r.cpu.x);
  if (!kPlain) g_bridge.bus.idle_poll_now = g_bridge.idle_poll_count > 0 && interp_is_idle_poll_pc(pc);

  // Most of a poll loop's instructions run in place (bridge_poll_loop.h).
  int cycles = kPoll && from_window && !g_interp816_switches.check ? bridge_poll_direct(r, op, pc) : -1;
  if (cycles < 0) {
    const uint64_t volatile_before = g_bridge.bus.volatile_read_epoch;
    if (kPlain && !kPoll && from_window) {
      // (It gives 1 for a step that ran no instruction, as below.)
      cycles = kCommon ? bridge_interp_step_fetched_tallied(&r.cpu, state, op, pc, &r.tallied_steps)
                       : bridge_interp_step_fetched_first(&r.cpu, state, op, pc);
    } else {
      cycles = bridge_interp_step(&r.cpu);
      if (cycles < 2) cycles = 1;  // (an instruction run in place takes 2 or more)
    }
    // A read of the I/O area may have called out: a poll loop's port
    // reads ask anew. (Its reads of ROM and work RAM call nothing.)
    if (kPoll && g_bridge.bus.volatile_read_epoch != volatile_before) bridge_port_poll_plan_drop();
  }
  g_bridge.bus.bus_timing_active = 0;
  if (!kPlain) g_bridge.bus.idle_poll_now = 0;

  const bool fast_charge = kCommon || (kPlain && fixed.fast_charge);
  // (A poll loop begins only with the capture off, and only a call out
  // starts it.)
  if (!kPoll && !fast_charge && (kPlain ? fixed.capture : g_tier2_capture_active)) {
    if (kPlain) bridge_beam_settle();
    tier2_capture_instruction(pc, (uint8_t)(r.cpu.m * 2 + r.cpu.x), r.cpu.e, (uint32_t)cycles);
    if ((++g_bridge.coverage_steps & 16383) == 0 && g_bridge_recomp.coverage_tick) g_bridge_recomp.coverage_tick();
    called_out = true;
    if (kPlain) step_limit = INT64_MIN;
  }
  return cycles;
}

// The step's charge: the clock, the refresh, the beam (or its lag), the
// coprocessors and the APU's share; gives the master clocks it took.
template <bool kPlain, bool kCommon>
BRIDGE_STEP_PART uint64_t steps_charge(BridgeRun &r, CpuState *state, CpuState *call_state, const PlainRunFixed &fixed,
                                       int cycles, bool from_window, uint64_t flush_thresh, int64_t &step_limit) {
  const bool fast_charge = kCommon || (kPlain && fixed.fast_charge);
  int64_t internal = (int64_t)cycles - (int64_t)g_bridge.bus.bus_cycles;
  uint64_t delta = g_bridge.bus.bus_master + (uint64_t)(internal > 0 ? internal : 0) * 6;
  if (!(kCommon && from_window)) g_interp_bridge_steps++;
  const uint64_t master = state->master_clock + delta;
  state->master_clock = master;
  if (fast_charge || (kPlain && fixed.chips_plain)) {
    // The common case of the charge below in one branch: the CPU's own
    // state (its clock the refresh follows), no coprocessor to bring
    // along, the beam free to lag and the APU's cycles counted. The
    // refresh was charged at the last step's end or at this step's head
    // after the clock moved, never past this clock.
    if (master < g_bridge.beam_lag.step_until) {
      // Both common cases at once: the refresh charged short of a line,
      // the beam left behind.
      g_refresh_charged_upto = master;
      state->cycles += (uint64_t)cycles;
      state->last_sync_master_clock = master;
      g_bridge.beam_lag.due = master;
      g_bridge.beam_lag.pending = 1;
    } else {
      snes_refresh_charge_forward(master);
      state->cycles += (uint64_t)cycles;
      state->last_sync_master_clock = state->master_clock;
      bridge_plain_beam_follow(state->master_clock);
      g_bridge.beam_lag.step_until = std::min(g_refresh_line_due, g_bridge.beam_lag.quiet_until);
      if (kCommon) {
        plain_step_until_deadline(fixed.deadline);
        // The deadline's test before the next head. (The clock, not
        // `master`: a refresh charged here moves it on.)
        if (state->master_clock >= fixed.deadline) step_limit = INT64_MIN;
      }
    }
    g_bridge.bus.apu_pending_master += delta;
    if (g_bridge.bus.apu_pending_master >= flush_thresh) bridge_apu_flush(call_state);
  } else {
    // The clock at hand spares the charge a reload that waits on the store
    // just made.
    if (state == &g_cpu)
      snes_refresh_charge_to(master);
    else
      snes_refresh_charge();
    // Added after the refresh charge (which reads only the master clock):
    // next to it, the two adds were merged into one 16-byte load and add
    // that waited on the master clock's recent 8-byte stores.
    state->cycles += (uint64_t)cycles;
    state->last_sync_master_clock = state->master_clock;
    if (g_snes) {
      if (kPlain && !r.code_coprocessor) {
        bridge_plain_beam_follow(state->master_clock);
      } else {
        snes_sync_master_clock(g_snes, state->master_clock);
        if (r.code_coprocessor) cart_sync_coprocessors(g_snes->cart, state->master_clock);
      }
    }
    if (apu_accounting_on(r)) {
      g_bridge.bus.apu_pending_master += delta;
      if (g_bridge.bus.apu_pending_master >= flush_thresh) bridge_apu_flush(state);
    }
  }
  // The costs are read only by the idle check's replay of a cycle, which
  // starts at a slot recorded with a replay count, so by the general
  // check with an idle poll registered: in the general loop, which runs
  // the rest of the run once it takes over. The cycle's steps follow
  // that slot, in the general loop too; a plain step's cost is never
  // read.
  if (!kPlain) r.cost[r.step & 63] = BridgeCost{delta, (uint8_t)cycles, state->open_bus};
  return delta;
}

// After a quiescent step that wrote or saw a polled value change: the APU
// is caught up or its cycles deferred, and the step count starts again.
template <bool kPlain, bool kPoll, bool kCommon>
BRIDGE_STEP_PART void steps_after_write(BridgeRun &r, CpuState *state, CpuState *call_state, bool defer_apu,
                                        bool apu_ready) {
  // A guest that writes every few instructions would catch the APU up
  // as often; the cycles wait for the next catch-up unless a callback
  // that may look at the APU can run before it.
  if (defer_apu && !(!kPlain && (g_guest_scope_active || g_interp_bridge_pc_hook || g_stage_window_store_hook ||
                                 g_bridge.pre_opcode_hook_count != 0))) {
    if (kCommon || (kPlain && apu_ready))
      bridge_apu_defer_write_step_ready(call_state);
    else
      bridge_apu_defer_write_step(state);
  }
  else
    bridge_apu_flush(state);
  r.noted_write = g_bridge.write_epoch;
  r.noted_progress = g_bridge.bus.dynamic_progress_epoch;
  r.step = -1;  // the next step counts from 0 again
  if (kPoll) bridge_poll_step_zero_ahead(g_bridge.poll);
}

// What follows the instruction: the general loop's WAI, RTI and return
// tests, the PC expected next, then (one test passes the instructions that
// need nothing more) the bounce of a call, the jump-gap note and the rare
// ends of a plain step.
template <bool kPlain, bool kPoll>
BRIDGE_STEP_PART StepPart steps_after(BridgeRun &r, CpuState *state, const PlainRunFixed &fixed,
                                      uint32_t *first_pc_out, uint32_t pc, uint8_t op, uint32_t len, uint32_t info,
                                      int64_t &step_limit, bool *called_out, int32_t *result) {
  if (!kPlain && r.cpu.waiting) {
    r.cpu.waiting = 0;
    if (r.mode != 0) {
      g_bridge.ctl.wai_yield = 1;
      *result = bridge_exit_resume(r, bridge_run_pc(r), kResumeWai);
      return kStepReturn;
    }
  }
  if (kPlain) len = info & 0xFF;
  const uint8_t after = kPlain ? (uint8_t)(info >> 8) : k_after_step[op];
  if (!kPlain && r.interrupt && after == kAfterRti) {
    sync_interp_to_cpu(&r.cpu, state);
    bridge_apu_flush(state);
    *result = 1;
    return kStepReturn;
  }
  if (first_pc_out && r.step <= 0) *first_pc_out = bridge_run_pc(r);
  r.expected_pc = (pc & 0xFF0000) | (len == 0 ? r.cpu.PC : (pc + len) & 0xFFFF);
  r.prev_pc = pc;
  r.prev_op = op;
  // (The jump-gap note reads neither the PC expected next nor the previous
  // instruction.)
  if (kPoll || after == kAfterNothing) return kStepGo;  // nor any of these
  const uint8_t kind = kPlain ? (uint8_t)(after & ~kAfterBank) : after;
  if (kPlain && (after & kAfterBank)) step_limit = INT64_MIN;  // the bank is looked at there
  if (kind == kAfterIndirectJump) {
    bridge_note_jump_gap(r, pc);
    *called_out = true;
    if (kPlain) step_limit = INT64_MIN;
  } else if (kind == kAfterCall) {
    if (!(kPlain && fixed.quiet_calls && cpu_dispatch_surely_no_entry(bridge_run_pc(r)))) {
      if (bridge_bounce_call(r, pc, op, result, called_out) == kHeadReturn) return kStepReturn;
      if (kPlain && *called_out) step_limit = INT64_MIN;
    }
  } else if (kPlain && kind >= kAfterWai) {
    if (plain_after_rare(r, pc, op, result, called_out) == kHeadReturn) return kStepReturn;
    step_limit = INT64_MIN;
  } else if (!kPlain && kind == kAfterReturn && r.mode == 0 && !r.interrupt) {
    bool returned = r.cpu.SP > r.exit_s;
    if (r.ibr_watch) bridge_diag_return(r, op, pc, returned);
    if (!returned) return kStepGo;
    if (r.return_pc_out) *r.return_pc_out = bridge_run_pc(r);
    sync_interp_to_cpu(&r.cpu, state);
    bridge_apu_flush(state);
    *result = 1;
    return kStepReturn;
  }
  return kStepGo;
}

// The entries of the forms a plain run takes, each in its own file; each
// returns as bridge_steps does.
int32_t bridge_plain_loop_run(BridgeRun &r, const BridgeLoopSettings &set);
int32_t bridge_common_form_steps(BridgeRun &r, const BridgeLoopSettings &set);
int32_t bridge_poll_loop_steps(BridgeRun &r, const BridgeLoopSettings &set);

// The steps of a run: one step at a time, each part above inlined. kPlain: a
// quiescent run (so not a plain or interrupt run) with no diagnostic switch,
// trace, stop list, scheduler context, first-PC output or callback
// (bridge_hooks_clear), whose tests for them are then left out.
// kPoll: a plain run going round a poll loop, whose steps hold back their
// idle-check recording (bridge_poll_loop.h) until the loop is over.
// kHead: a plain run's first steps, which fill the run's head; it goes on
// in the plain form proper, which leaves the head's test out, once the head
// is full.
// kCommon: the plain form proper while plain_common_form holds. Where a
// call out changes whether it holds, the form returns and the run goes on
// in the other at the next step (see bridge_loop).
// A plain step's end tests the step cap and a call out at once (the rare
// requests, each setting the limit to INT64_MIN): the limit is the cap, or
// none once the step has called out (the count is never below it then).
template <bool kPlain, bool kPoll = false, bool kHead = false, bool kCommon = false>
__attribute__((noinline)) static int32_t bridge_steps(BridgeRun &r, const BridgeLoopSettings &set) {
  static_assert(!kCommon || (kPlain && !kPoll && !kHead), "the common form is one of the plain form proper");
  // The common form's state is the CPU's own (its charge is the short one).
  CpuState *const state = kCommon ? &g_cpu : r.state;
  const bool head_full = kPlain && !kPoll && !kHead;
  const bool wlog_state = !kPlain && set.wlog_state;
  const bool quiescent = kPlain || set.quiescent;
  const bool hand_over_each_step = !kPlain && set.hand_over_each_step;
  const bool sched_context = !kPlain && set.sched_context;
  const bool trap_badpb = !kPlain && set.trap_badpb;
  const bool defer_apu = kPlain || set.defer_apu;
  const bool diag = !kPlain && r.diag;
  const bool trace_on = !kPlain && r.trace_on;
  const int stop_count = kPlain ? 0 : r.stop_count;
  uint32_t *const first_pc_out = kPlain ? nullptr : r.first_pc_out;
  const uint64_t flush_thresh = set.flush_thresh;
  bool called_out = false;  // a plain step has called out of the bridge
  int64_t step_limit = kPlain ? r.step_cap : 0;
  int32_t result = 0;
  bool apu_ready = false;  // kPlain: as of the last call out
  PlainRunFixed fixed{};
  const uint8_t *fetch_window = nullptr;
  uint32_t fetch_pc_bit = 0;
  if (kPlain) {
    bridge_take_code_window(r);
    plain_take(r, apu_ready, fixed, fetch_window, fetch_pc_bit);
  }
  // The form proper that fits the run's fixed state takes its steps.
  if (head_full && plain_common_form(fixed, apu_ready, fetch_window) != kCommon)
    return bridge_plain_reform(r, !kCommon);
  // Only the general loop sets the idle-poll mark, and it clears it after its
  // step; a plain step keeps it clear with that one store.
  if (kPlain) g_bridge.bus.idle_poll_now = 0;
  // A plain step's end charges the refresh up to the clock it leaves, so the
  // charge at the head of the next step can find work only after something
  // between them moved the clock: a call out, or a head heuristic that skips
  // time and the step with it. Those make the charge where the next step
  // begins (and the run's start does), not at every head.
  if (kPlain) plain_head_charge(state);
  if (kCommon && plain_common_take_deadline(r, fixed.deadline, &result) == kHeadReturn) return result;

  // The state as the calls out of a step's end take it: for the common form
  // the address of the CPU's own, taken once here (else the compiler makes
  // it again within the loop and keeps it on the stack at every step).
  CpuState *call_state = state;
  if (kCommon) asm("" : "+r"(call_state));
  // In a plain run the beam may lag behind the clock between steps (see
  // bridge_beam_lag.h); everything the loop calls out to below settles it
  // first. Other runs move it after every step.
  for (;;) {
    if (kPoll && g_bridge_forms.poll_fast && fixed.chips_plain && r.head_count == kInterpRunHead && g_bridge.poll.active &&
        state == &g_cpu)
      bridge_poll_fast_steps(r, step_limit, apu_ready, fixed.deadline_limit, flush_thresh);
    uint32_t pc = steps_enter<kPlain>(r, state, hand_over_each_step);
    if (quiescent) {
      const StepPart part = steps_quiescent_head<kPlain, kPoll, kCommon>(r, state, fixed, pc, step_limit, &result);
      if (part == kStepReturn) return result;
      if (part == kStepAgain) continue;
      if (part == kStepNext) goto step_end;
    }
    if (!kPlain) {
      const StepPart part = steps_general_head<kPlain>(r, state, sched_context, stop_count, pc, &result);
      if (part == kStepReturn) return result;
      if (part == kStepNext) goto step_end;
    }
    {
      uint8_t op;
      uint32_t len;
      uint32_t info = 0;
      const bool from_window = steps_fetch<kPlain, kPoll, kCommon>(r, state, pc, diag, fetch_window, fetch_pc_bit,
                                                                    op, len, info);
      steps_record<kPlain, kPoll, kHead>(r, pc, op, trace_on, step_limit, called_out);
      if (trap_badpb) bridge_trap_bad_pb(r, op);
      if (diag) bridge_diag_before(r, pc, op);
      const uint16_t d_before = r.cpu.D, s_before = r.cpu.SP;
      const int cycles = steps_execute<kPlain, kPoll, kCommon>(r, state, pc, op, from_window, wlog_state, fixed,
                                                               step_limit, called_out);
      const uint64_t delta = steps_charge<kPlain, kCommon>(r, state, call_state, fixed, cycles, from_window,
                                                           flush_thresh, step_limit);
      if (diag)
        bridge_diag_after(r, BridgeDiagStep{pc, op, cycles, delta, d_before, s_before, g_bridge.bus.bus_cycles,
                                            g_bridge.bus.bus_master});
      if (quiescent &&
          (g_bridge.write_epoch != r.noted_write || g_bridge.bus.dynamic_progress_epoch != r.noted_progress))
        steps_after_write<kPlain, kPoll, kCommon>(r, state, call_state, defer_apu, apu_ready);
      if (steps_after<kPlain, kPoll>(r, state, fixed, first_pc_out, pc, op, len, info, step_limit, &called_out,
                                     &result) == kStepReturn)
        return result;
    }
  step_end:
    // The step's end: the cap, or (a plain step) a rare request.
    if (++r.step < (kPlain ? step_limit : r.step_cap)) continue;
    if (!kPlain || r.step >= r.step_cap) return bridge_bail(r, true);
    if (kCommon && step_limit != INT64_MIN) {
      // Only the spin asked for this end.
      step_limit = r.step_cap;
      bridge_spin_batch(r, flush_thresh, fixed.deadline);
      continue;
    }
    if (!kPoll && g_bridge.poll.active) return bridge_poll_hand_over();
    if (kPoll && g_bridge.poll.active) bridge_poll_flush(r, g_bridge.poll);
    called_out = false;
    if (!bridge_hooks_clear()) {
      r.plain_left = true;
      return 0;
    }
    if (r.code_bank != r.cpu.PB || !bridge_code_cart_current(r)) bridge_take_code_window(r);
    else bridge_interp_step_bind();
    plain_take(r, apu_ready, fixed, fetch_window, fetch_pc_bit);
    plain_head_charge(state);
    step_limit = r.step_cap;
    // A full head: the form proper that fits takes the next step, at once
    // (its start takes the window and the run's fixed state again, as just
    // taken).
    if (kHead && r.head_count == kInterpRunHead) {
      if (plain_common_form(fixed, apu_ready, fetch_window)) return bridge_common_form_steps(r, set);
      return bridge_steps<true>(r, set);
    }
    // The other form proper takes the next step.
    if (head_full && plain_common_form(fixed, apu_ready, fetch_window) != kCommon)
      return bridge_plain_reform(r, !kCommon);
    // (A call out may have moved the deadline.)
    if (kCommon && plain_common_take_deadline(r, fixed.deadline, &result) == kHeadReturn) return result;
  }
}
