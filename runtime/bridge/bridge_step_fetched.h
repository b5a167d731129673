// The plain loop's step for an opcode it has read through the code bank's
// window, made in the loop itself: the opcode read's bus cycle, master
// clocks, bus note and open-bus byte, then the instruction's handler. Made
// here, the step costs the loop no call of its own, and the loop's clearing
// of the bus counters and the read's adds become one store each.
#pragma once
#include <cstdint>

#include "base/cpu/interp816.h"
#include "base/cpu/interp816_stats.h"
#include "console/cart.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/guest/cpu_state.h"

typedef void BridgeOpHandler(Interp816Cpu *c);
// The bridge's instruction handlers, one per opcode: the instruction after
// its opcode fetch, its cycles left in the record's cycles_used.
extern BridgeOpHandler *const g_bridge_op_handlers[256];

// A count of steps each of which is one interpreter call, one instruction
// and one bridge step, added to those three totals at once (a loop counts its
// steps so, and adds them when it returns: only the statistics' readers
// outside a run read the totals).
inline void bridge_add_tallied_steps(uint64_t *tally) {
  g_interp816_stats.run_calls += *tally;
  g_interp816_stats.insns += *tally;
  g_interp_bridge_steps += *tally;
  *tally = 0;
}

// bridge_interp_step_fetched for the opcode read at `pc24` (the record's
// PB:PC), its cycles at least 1: an instruction takes 2 or more (every
// handler adds to its opcode's base count, 2 at the least), and a step that
// runs none counts 1. kFirst: the opcode read is the step's first bus
// access, and the step starts the bus counters and turns the timing on
// (else it adds to them, the timing on already). `state` is the record's
// context. With a tally, the step is counted there (see
// bridge_add_tallied_steps), else in the interpreter's totals.
template <bool kFirst>
[[gnu::always_inline]] inline int bridge_interp_step_fetched_in(Interp816Cpu *c, CpuState *state, uint8_t opcode,
                                                                uint32_t pc24, uint64_t *tally = nullptr) {
  const BridgeStepFetchBinding &b = g_bridge.step_fetch;
  if (__builtin_expect(!b.bound, 0)) {
    if (kFirst) {
      g_bridge.bus.bus_master = 0;
      g_bridge.bus.bus_cycles = 0;
      g_bridge.bus.bus_timing_active = 1;
    }
    const int cycles = bridge_interp_step(c);
    if (tally) {
      // The interpreter's step has counted its call and its instruction
      // (the loop asks only with an instruction to run): the tally counts
      // them instead.
      g_interp816_stats.run_calls--;
      g_interp816_stats.insns--;
      ++*tally;
    }
    return cycles < 2 ? 1 : cycles;
  }
  if (tally)
    ++*tally;
  else
    g_interp816_stats.run_calls++;
  if (kFirst) {
    g_bridge.bus.bus_cycles = 1;
    g_bridge.bus.bus_timing_active = 1;
    g_bridge.bus.bus_master = b.rom_master[pc24 >> 23];
  } else {
    g_bridge.bus.bus_cycles += 1;
    g_bridge.bus.bus_master += b.rom_master[pc24 >> 23];
  }
  b.cart->cpu_bus_address = pc24;
  state->open_bus = opcode;
  c->PC++;
  g_interp816_cur_pc = pc24;
  g_bridge_op_handlers[opcode](c);
  if (tally)
    g_interp816_stats.cycles += c->cycles_used;
  else
    interp816_count_insn(c->cycles_used);
  return c->cycles_used;
}

[[gnu::always_inline]] inline int bridge_interp_step_fetched_at(Interp816Cpu *c, uint8_t opcode, uint32_t pc24) {
  return bridge_interp_step_fetched_in<false>(c, (CpuState *)c->context, opcode, pc24);
}

// The loop's form: the step's bus counters start at the opcode read.
[[gnu::always_inline]] inline int bridge_interp_step_fetched_first(Interp816Cpu *c, CpuState *state, uint8_t opcode,
                                                                   uint32_t pc24) {
  return bridge_interp_step_fetched_in<true>(c, state, opcode, pc24);
}

// The same, the step counted in `tally` (its bridge step with it).
[[gnu::always_inline]] inline int bridge_interp_step_fetched_tallied(Interp816Cpu *c, CpuState *state,
                                                                     uint8_t opcode, uint32_t pc24, uint64_t *tally) {
  return bridge_interp_step_fetched_in<true>(c, state, opcode, pc24, tally);
}
