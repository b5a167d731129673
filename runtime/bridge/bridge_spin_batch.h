// A common-form spin's next steps made at once: the spin batch, a fast form
// of the plain loop behind one entry.
// Private to the plain loop: only the step loop (bridge_step_loop.h) includes it.
// Defined here (static) rather than in a unit of its own: in the loop's unit
// the compiler fits the call to its one caller, and the form keeps its
// registers (out of it, the spin batch took 0.07% more instructions in the
// idle frame scene).
#pragma once
#include <algorithm>
#include <cstring>

#include "runtime/bridge/bridge_plain_step.h"
#include "runtime/bridge/bridge_step_fetched.h"
#include "runtime/bridge/watchdog.h"

// The end of a common-form step that the idle check counted as a spin's
// (bridge_idle_slots.h): a branch that took the CPU back to itself in the
// spin's state. Each of the spin's next steps would then be that step
// again: the same branch from the same state, reading nothing but its code,
// counted by the check alone, recording the same edge and charged in the
// short form while the clock stays short of the beam's limit and the APU
// short of its catch-up. Those steps, up to the first that may meet
// anything else (the step the spin ends the run at, the step cap, the
// beam's limit, the deadline, the APU's catch-up), are made here at once:
// the recent-steps entries, the edge's count, the counts, the clocks and
// the APU's share, each as the steps one by one leave it. The bus notes and
// the bus's last address and byte are this step's already, as those steps
// would leave them. The loop makes the next step.
__attribute__((noinline)) static void bridge_spin_batch(BridgeRun &r, uint64_t flush_thresh, uint64_t deadline) {
  Interp816Cpu &c = r.cpu;
  const uint32_t pc = r.prev_pc;
  const uint8_t op = r.prev_op;
  // A branch (it reads only its code) to itself: each step records the same
  // edge, into the entry the note holds.
  const BridgeEdgeMemo &m = g_bridge.edge_memo;
  if (bridge_edge_kind_of(op) != kEdgeBranch || !g_bridge.step_fetch.bound || bridge_run_pc(r) != pc || c.PC < 0x8000 ||
      c.PC > 0xFFFD || ((pc - 0xC084B2) & ~2u) == 0 || r.expected_pc == pc || m.entries != g_bridge.edges_n ||
      m.from != pc || m.to != pc || m.op != op)
    return;
  if (r.live_plain != kBridgeSpinLive || r.spin_eager || r.spin_next != r.step) return;
  // Three words loaded straight from the record (as an array, its first
  // 16 bytes went round through the stack).
  uint64_t w0, w1, w2;
  std::memcpy(&w0, &c.A, 8);
  std::memcpy(&w1, (const char *)&c.A + 8, 8);
  std::memcpy(&w2, (const char *)&c.A + 16, 8);
  if (((w0 ^ r.spin_regs.w[0]) | (w1 ^ r.spin_regs.w[1]) | (w2 ^ r.spin_regs.w[2]) |
       (g_bridge.write_epoch ^ r.spin_write) | (g_bridge.bus.continuous_read_epoch ^ r.spin_continuous) |
       (g_bridge.bus.volatile_read_epoch ^ r.spin_volatile) | (g_bridge.bus.idle_live_epoch ^ r.spin_live)) != 0)
    return;
  // The head's interrupt test: nothing in a batch raises one.
  if (!c.i && bridge_irq_pending_for_cpu()) return;
  // The step's own cost, as the loop worked it out from the bus notes.
  const int cycles = c.cycles_used;
  const int64_t internal = (int64_t)cycles - (int64_t)g_bridge.bus.bus_cycles;
  const uint64_t delta = g_bridge.bus.bus_master + (uint64_t)(internal > 0 ? internal : 0) * 6;
  const uint64_t master = g_cpu.master_clock, pending = g_bridge.bus.apu_pending_master;
  const uint64_t limit = std::min(g_bridge.beam_lag.step_until, deadline);
  if (delta == 0 || master >= limit || pending >= flush_thresh) return;
  // Each step's charge ends short of the limit and the APU's count short of
  // the catch-up; each is a step before the one the spin ends the run at,
  // and its end stays short of the cap.
  int64_t n = std::min(r.spin_stop - r.step, r.step_cap - 1 - r.step);
  n = std::min<int64_t>(n, (int64_t)((limit - 1 - master) / delta));
  n = std::min<int64_t>(n, (int64_t)((flush_thresh - 1 - pending) / delta));
  if (n <= 0) return;
  const int32_t frame = (int32_t)snes_frame_counter;
  const uint32_t tail = (uint32_t)c.SP | (uint32_t)op << 16;
  for (int64_t k = 0; k < n; k++) {
    uint8_t *rec = (uint8_t *)&g_itrace_recent[g_itrace_recent_n++ % kInterpRecentSteps];
    std::memcpy(rec, &pc, 4);
    std::memcpy(rec + 4, &frame, 4);
    std::memcpy(rec + 8, &tail, 4);
  }
  m.entry->count += (uint32_t)n;
  m.entry->last_frame = frame;
  r.tallied_steps += (uint64_t)n;
  g_interp816_stats.cycles += (uint64_t)n * (uint64_t)cycles;
  const uint64_t end = master + (uint64_t)n * delta;
  g_cpu.master_clock = end;
  g_refresh_charged_upto = end;
  g_cpu.cycles += (uint64_t)n * (uint64_t)cycles;
  g_cpu.last_sync_master_clock = end;
  g_bridge.beam_lag.due = end;
  g_bridge.beam_lag.pending = 1;
  g_bridge.bus.apu_pending_master = pending + (uint64_t)n * delta;
  r.step += n;
  r.spin_next = r.step;
  g_bridge.counts.spin_batch_steps += (uint64_t)n;
}
