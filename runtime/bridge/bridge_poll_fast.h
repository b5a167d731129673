// A poll loop's steps run in place, one after another, in a loop of their
// own: the poll form's fast form (see bridge_poll_loop.h), behind one entry.
// Private to the plain loop: only the step loop (bridge_step_loop.h) includes it.
// Defined here (static) rather than in a unit of its own: in the loop's unit
// the compiler fits the call to its one caller, and the form keeps its
// registers (out of it, the spin batch, another such form, took 0.07% more
// instructions in the idle frame scene).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>

// (The APU deferral reads the CPU state it is given.)
#include "runtime/guest/cpu_state.h"
#include "runtime/bridge/bridge_apu_defer.h"
#include "runtime/bridge/bridge_plain_step.h"
#include "runtime/bridge/bridge_poll_loop.h"
#include "runtime/bridge/watchdog.h"

// The rarer parts of bridge_poll_fast_steps' steps, out of its loop: what stays
// in it is small enough for the reads' own helpers to be inlined there.
__attribute__((noinline)) static void poll_fast_edge(uint32_t from, uint32_t to, uint8_t op, uint16_t s) {
  bridge_plain_edge_record(from, to, op, s);
}
// A step's end at or past the clock the beam may lag to.
__attribute__((noinline)) static void poll_fast_charge_on(uint64_t master, int cycles) {
  snes_refresh_charge_forward(master);
  g_cpu.cycles += (uint64_t)cycles;
  g_cpu.last_sync_master_clock = g_cpu.master_clock;
  bridge_plain_beam_follow(g_cpu.master_clock);
  g_bridge.beam_lag.step_until = std::min(g_refresh_line_due, g_bridge.beam_lag.quiet_until);
}
// A step that wrote or saw a polled value change.
__attribute__((noinline)) static void poll_fast_noted(BridgeRun &r, bool apu_ready) {
  if (apu_ready)
    bridge_apu_defer_write_step_ready(&g_cpu);
  else
    bridge_apu_defer_write_step(&g_cpu);
  r.noted_write = g_bridge.write_epoch;
  r.noted_progress = g_bridge.bus.dynamic_progress_epoch;
}

// A recent-step entry in three stores: the PC, the frame, then S, the opcode
// and the zero byte.
static_assert(offsetof(InterpRecentStep, frame) == 4 && offsetof(InterpRecentStep, s) == 8 &&
                  offsetof(InterpRecentStep, opcode) == 10 && offsetof(InterpRecentStep, zero) == 11 &&
                  sizeof(InterpRecentStep) == 12,
              "a recent step is three words");

// The steps of a poll loop, as many as run in place one after another: each
// leaves what the poll form's step leaves, in the same order of calls, and
// the first step that needs any other part of that form (the IRQ, the
// deadline, a hold that fails, an instruction the interpreter runs, a
// request, the step limit) is left to it, untouched. What the form keeps in
// the run record (the step, the PC expected next, the previous instruction)
// lives in locals here, stored back when the steps stop, and so do the
// notes only the interpreter's step, the write log and the statistics read
// (the last PC, the last step's cycles, the counts of steps and
// instructions): nothing the steps call reads them. The caller has checked
// that the run's charge is the common one (fixed.chips_plain), the head is
// full and a loop is active.
__attribute__((noinline)) static void bridge_poll_fast_steps(BridgeRun &r, int64_t step_limit, bool apu_ready,
                                                       uint64_t deadline_limit, uint64_t flush_thresh) {
  // The run's state is the CPU's own (the common charge): g_cpu stands for
  // r.state without a register.
  BridgePollLoop &p = g_bridge.poll;
  Interp816Cpu &c = r.cpu;
  Cart *const cart = g_snes->cart;
  // Only the interpreter's own step changes the stack pointer and the bank
  // and raises a request in the record (WAI, STP), and only a diagnostic
  // switch set outside the bridge and the console turns the checked step
  // on: none of them changes while the steps run in place.
  if (interp816_requests(&c) != 0 || g_interp816_switches.check) return;
  const uint32_t sp = c.SP;
  // The loop lies in one bank: an offset from its top is one of the PC's.
  const uint16_t top = (uint16_t)p.top;
  if (c.PB != (uint8_t)(p.top >> 16)) return;
  const int64_t last_step = step_limit - 1;
  // The step before, as the run noted it: then each step's own entry.
  BridgePollDirect before{};
  before.next = r.expected_pc;
  before.pc24 = r.prev_pc;
  before.op = r.prev_op;
  const BridgePollDirect *prev = &before;
  // No step writes while the steps go on (the write ends them): the run's
  // note of the write epoch is the loop's.
  const uint64_t write = p.write;
  if (r.noted_write != write || g_bridge.write_epoch != write) return;
  int64_t step = r.step;
  // The hold's notes of the present recording live in locals too: only the
  // hold of the general step and the loop's beginning read them.
  uint64_t seg_live = p.seg_live;
  uint32_t seg_pos = p.seg_pos;
  uint64_t pre_mask = p.pre_mask;
  const BridgePollDirect *memo_from = nullptr, *memo_to = nullptr;
  const uint64_t seq_before = p.seq;
  uint64_t seq = seq_before;  // stored back when the steps stop: only the flush reads it
  int last_cycles = 0;
  for (;;) {
    // Every test that may hand the step to the poll form comes before the
    // step changes anything.
    if (step >= last_step) break;
    if (!c.i && step != 0 && bridge_irq_pending_for_cpu()) break;
    if (g_cpu.master_clock >= deadline_limit) break;
    const uint32_t off = (uint16_t)(c.PC - top);
    // (A write ends the steps where it is seen, below.)
    if (off >= p.bytes) break;
    const BridgePollDirect &d = p.direct[off];
    if (d.kind == kPollOpNone) break;
    const uint64_t live = g_bridge.bus.idle_live_epoch;
    if (live != seg_live) {
      if (live < seg_live) break;
      seg_live = live;
      seg_pos = 0;
      pre_mask = 0;
    } else if ((seg_pos & d.pos_bit) != 0 || (pre_mask != 0 && (pre_mask & r.pc_slots[d.key]) != 0)) {
      break;
    }
    // The hold (bridge_poll_hold).
    seg_pos |= d.pos_bit;
    seq += 1ull << 32;
    bridge_poll_keep(p, step, c, live, seq);
    const uint32_t pc = d.pc24;
    const uint8_t op = d.op;
    {
      uint8_t *rec = (uint8_t *)&g_itrace_recent[g_itrace_recent_n++ % kInterpRecentSteps];
      const int32_t frame = (int32_t)snes_frame_counter;
      const uint32_t tail = sp | (uint32_t)op << 16;
      std::memcpy(rec, &pc, 4);
      std::memcpy(rec + 4, &frame, 4);
      std::memcpy(rec + 8, &tail, 4);
    }
    if (pc != prev->next) {
      // The loop's own branch, the note's entry (bridge_plain_edge_record's
      // first case) inline; any other edge through the full record. (Only a
      // branch's record makes the note: an opcode it matches is a branch.)
      // The pair of entries that last matched the note matches it again until
      // an edge is recorded (only poll_fast_edge records one here), and the
      // entries do not change while the steps run.
      BridgeEdgeMemo &m = g_bridge.edge_memo;
      if (&d == memo_to && prev == memo_from) {
        m.entry->count++;
        m.entry->last_frame = (int32_t)snes_frame_counter;
      } else if (m.entries == g_bridge.edges_n && m.to == pc && m.from == prev->pc24 && m.op == prev->op) {
        m.entry->count++;
        m.entry->last_frame = (int32_t)snes_frame_counter;
        memo_from = prev;
        memo_to = &d;
      } else {
        poll_fast_edge(prev->pc24, pc, prev->op, (uint16_t)sp);
        memo_from = memo_to = nullptr;
      }
    }
    // (The step's own bus cycles and clocks are set, not added to; a read
    // marks its bus timing itself. The last PC is noted when the steps stop:
    // only the write log reads it.)
    const int cycles = bridge_poll_direct_at<false>(c, &g_cpu, d, op, pc, cart, seq);
    last_cycles = cycles;
    const int64_t internal = (int64_t)cycles - (int64_t)g_bridge.bus.bus_cycles;
    const uint64_t delta = g_bridge.bus.bus_master + (uint64_t)(internal > 0 ? internal : 0) * 6;
    const uint64_t master = g_cpu.master_clock + delta;
    g_cpu.master_clock = master;
    if (master < g_bridge.beam_lag.step_until) {
      g_refresh_charged_upto = master;
      g_cpu.cycles += (uint64_t)cycles;
      g_cpu.last_sync_master_clock = master;
      g_bridge.beam_lag.due = master;
      g_bridge.beam_lag.pending = 1;
    } else {
      poll_fast_charge_on(master, cycles);
    }
    g_bridge.bus.apu_pending_master += delta;
    if (g_bridge.bus.apu_pending_master >= flush_thresh) bridge_apu_flush(&g_cpu);
    if (g_bridge.write_epoch != write || g_bridge.bus.dynamic_progress_epoch != r.noted_progress) {
      poll_fast_noted(r, apu_ready);
      bridge_poll_step_zero_ahead(p);
      step = -1;
      if (g_bridge.write_epoch != write) {
        // The next step would see the write first thing and stop.
        prev = &d;
        step = 0;
        break;
      }
    }
    // An instruction run in place ends past its operands, or is the branch
    // whose length tells the PC expected next (the entry's next).
    prev = &d;
    step++;
  }
  p.seq = seq;
  p.seg_live = seg_live;
  p.seg_pos = seg_pos;
  p.pre_mask = pre_mask;
  r.step = step;
  r.expected_pc = prev->next;
  r.prev_pc = prev->pc24;
  r.prev_op = prev->op;
  const uint64_t held = (seq - seq_before) >> 32;
  if (held == 0) return;
  g_interp_bridge_last_pc = g_interp816_cur_pc = prev->pc24;
  c.cycles_used = (uint8_t)last_cycles;
  // Each step is one call and one instruction of the interpreter's, and one
  // of the bridge's.
  g_interp816_stats.run_calls += held;
  g_interp816_stats.insns += held;
  g_interp_bridge_steps += held;
  g_bridge.counts.poll_steps += held;
  g_bridge.counts.poll_fast_steps += held;
}
