// The run loop's diagnostic switches. They print to standard error and never
// change what the guest does; the loop calls in here only when one is set.
#include <cstdlib>
#include <cstring>

#include "console/snes.h"
#include "coprocessors/coprocessors.h"
#include "console/cart.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/bridge/interp_bridge_internal.h"

// Prints up to limit steps that ran before the current one, oldest first, from the trace ring.
// r.executed already counts the current step, so at most executed - 1 earlier steps exist. The
// ring's own slot for the current step leaves at most kInterpTraceRing - 1 of them. Example:
// executed 10 with limit 64 gives count 9, so k runs 0..8.
static void print_prior(const BridgeRun &r, int64_t limit) {
  int64_t count = r.executed - 1;  // the current step is already in the ring
  if (count > limit) count = limit;
  if (count > kInterpTraceRing - 1) count = kInterpTraceRing - 1;
  for (int64_t k = r.executed - 1 - count; k < r.executed - 1; k++) {
    // The mask indexing only works while kInterpTraceRing is a power of two.
    const InterpTraceStep &t = r.trace[k & (kInterpTraceRing - 1)];
    std::fprintf(stderr, " $%06X/%02X", t.pc24, t.opcode);
  }
  std::fprintf(stderr, "\n");
}

void bridge_diag_enter(BridgeRun &r) {
  const BridgeDiagSwitches &s = bridge_diag_switches();
  // Cleared on every entry so a watch from an earlier run never carries over. The call, return,
  // unwind and hand-off prints below test this flag.
  r.ibr_watch = 0;
  if (!s.ibr || r.entry_pc < s.ibr_lo || r.entry_pc > s.ibr_hi) return;
  // A negative ibr_frame accepts any frame; otherwise only the one frame matches.
  if (s.ibr_frame >= 0 && (long)snes_frame_counter != s.ibr_frame) return;
  r.ibr_watch = 1;
  std::fprintf(stderr, "[ibr] ENTER frame=%d pc=$%06X s_exit=$%04X cpu->S=$%04X\n", (int)snes_frame_counter,
               r.entry_pc, r.exit_s, r.state->S);
}

void bridge_diag_before(BridgeRun &r, uint32_t pc, uint8_t op) {
  // These caps (8, 8 and 3000 prints) are static, so they count across every run of the process,
  // not per run.
  static int low_exec_prints, cop_prints, c2_prints;
  const BridgeDiagSwitches &s = bridge_diag_switches();
  const Interp816Cpu &c = r.cpu;
  if (s.trace) {
    // The step went from the upper half of a bank ($8000 and up) to the lower half. executed > 1
    // ensures prev_pc and prev_op were set by this run.
    if (r.executed > 1 && (r.prev_pc & 0xFFFF) >= 0x8000 && (pc & 0xFFFF) < 0x8000 && low_exec_prints < 8) {
      low_exec_prints++;
      std::fprintf(stderr, "[interp_low_exec] from=$%06X/%02X to=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:",
                   r.prev_pc, r.prev_op, pc, c.m, c.x, c.DB, c.SP, c.A);
      print_prior(r, 64);
    }
    // 0x02 is the 65816 COP opcode.
    if (op == 0x02 && cop_prints < 8) {
      cop_prints++;
      std::fprintf(stderr, "[interp_cop] pc=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:", pc, c.m, c.x, c.DB,
                   c.SP, c.A);
      print_prior(r, 16);
    }
  }
  if (s.pctrace > 0) {
    // Prints every pctrace-th fetched opcode: with pctrace 1000 that is at executed 1000, 2000 and
    // so on. The first four steps also get a line before they run.
    if (r.executed % s.pctrace == 0)
      std::fprintf(stderr, "[pctrace] step=%ld pc=%06X op=%02X\n", (long)r.step, pc, op);
    if (r.executed <= 4) std::fprintf(stderr, "[pctrace] step=%ld pre-runOpcode pc=%06X\n", (long)r.step, pc);
  }
  // 0xFB is XCE, which swaps carry and emulation. e is printed before it runs, and c is the value
  // e will take.
  if (s.xce && op == 0xFB)
    std::fprintf(stderr, "[xce] f=%d pc=$%06X e=%d->%d sp=$%04X\n", (int)snes_frame_counter, pc, c.e, c.c, c.SP);
  if (s.c2watch && pc >= 0xC2FC40 && pc <= 0xC2FF00 && c2_prints < 3000) {
    c2_prints++;
    // With no console, cartridge or S-DD1 chip, the four register bytes print as $FF.
    Sdd1 *sdd1 = g_snes && g_snes->cart ? g_snes->cart->sdd1 : nullptr;
    uint8_t regs[4];
    for (int k = 0; k < 4; k++) regs[k] = sdd1 ? sdd1_read(sdd1, (uint16_t)(0x4804 + k)) : 0xFF;
    // b= shows the opcode followed by the next three bytes after the PC.
    std::fprintf(stderr,
                 "[c2w] f=%d pc=$%06X m=%u x=%u e=%u db=$%02X sp=$%04X a=$%04X b=%02X %02X %02X %02X r4804=%02X "
                 "r4805=%02X r4806=%02X r4807=%02X\n",
                 (int)snes_frame_counter, pc, c.m, c.x, c.e, c.DB, c.SP, c.A, op, bridge_peek8(pc + 1),
                 bridge_peek8(pc + 2), bridge_peek8(pc + 3), regs[0], regs[1], regs[2], regs[3]);
  }
}

void bridge_diag_after(BridgeRun &r, const BridgeDiagStep &step) {
  const BridgeDiagSwitches &s = bridge_diag_switches();
  const Interp816Cpu &c = r.cpu;
  // Prints only steps that changed D, with S before and after for context.
  if (s.dtrace && c.D != step.d_before)
    std::fprintf(stderr, "[interp_d] f=%d pc=$%06X op=$%02X D=$%04X->$%04X S=$%04X->$%04X\n", (int)snes_frame_counter,
                 step.pc, step.op, step.d_before, c.D, step.s_before, c.SP);
  // Pairs with the pre-runOpcode lines for the same first four steps.
  if (s.pctrace > 0 && r.executed <= 4)
    std::fprintf(stderr, "[pctrace] step=%ld post-runOpcode cyc=%d pc=%02X:%04X\n", (long)r.step, step.cycles, c.PB,
                 c.PC);
  if (s.cyc && step.pc >= s.cyc_lo && step.pc <= s.cyc_hi) {
    // Cycles not spent on bus transfers. A negative value prints as 0: for example, 3 cycles with
    // 4 bus transfers gives -1 and prints 0.
    int internal = step.cycles - (int)step.bus_cycles;
    std::fprintf(stderr,
                 "[cyc] f=%d pc=$%06X op=$%02X cyc=%d bus_xfers=%u bus_master=%llu internal=%u master_delta=%llu\n",
                 (int)snes_frame_counter, step.pc, step.op, step.cycles, step.bus_cycles,
                 (unsigned long long)step.bus_master, internal > 0 ? (unsigned)internal : 0u,
                 (unsigned long long)step.delta);
  }
}

void bridge_diag_call(const BridgeRun &r, uint8_t op, uint32_t call_pc, uint32_t target, bool bounced,
                      uint16_t sp_pre, int32_t status, uint16_t sp_post) {
  if (!r.ibr_watch) return;
  // When bounced, status and sp_post are the outcome of the call out. Otherwise the run interprets
  // into the target, so only the stack pointer before the call is known.
  if (bounced)
    std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X sp_pre=$%04X aot_ret=%d sp_post=$%04X\n", op, call_pc,
                 target, sp_pre, status, sp_post);
  else
    std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X (interp into target) sp=$%04X\n", op, call_pc, target,
                 sp_pre);
}

void bridge_diag_return(const BridgeRun &r, uint8_t op, uint32_t pc, bool exits) {
  if (!r.ibr_watch) return;
  // exit_s is printed beside SP so a return can be compared with the stack level that ends the
  // run.
  std::fprintf(stderr, "[ibr] ret  op=$%02X pc=$%06X sp=$%04X (s_enter=$%04X exit=%d)\n", op, pc, r.cpu.SP, r.exit_s,
               exits ? 1 : 0);
}

void bridge_diag_unwind_consumed(const BridgeRun &r, uint32_t bounce_target, uint16_t sp_pre, uint32_t resume) {
  if (r.ibr_watch)
    std::fprintf(stderr, "[ibr] yield-unwind -> $%06X sp=$%04X yield_pc=$%06X sched=%d depth=%d\n", resume, r.cpu.SP,
                 (uint32_t)g_bridge.ctl.sched_yield_pc & 0xFFFFFF, g_bridge.ctl.sched_depth, g_bridge.ctl.depth);
  // Gated by its own switch and a frame threshold, independent of ibr_watch.
  if (bridge_switches().yield_stack_diag && snes_frame_counter >= 5390)
    std::fprintf(stderr, "[yield_stack] frame=%d bounce=$%06X sp_pre=$%04X sp_unwind=$%04X resume=$%06X\n",
                 (int)snes_frame_counter, bounce_target, sp_pre, r.cpu.SP, resume);
}

void bridge_diag_handoff(const BridgeRun &r, uint32_t pc, uint8_t flag) {
  if (!r.ibr_watch) return;
  // The depth printed as the owner is one below the current bridge depth.
  std::fprintf(stderr, "[ibr] nested yield hand-off -> $%06X sp=$%04X flag=$%02X owner_depth=%d\n", pc, r.cpu.SP, flag,
               g_bridge.ctl.depth - 1);
}
