// The bridge's run loop: one interpreted instruction per step, charged to the
// master clock with the beam, the coprocessors and the APU kept in step;
// calls into targets with a recompiled body are bounced to that body.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "console/snes.h"
#include "coprocessors/coprocessors.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/guest/coverage_capture.h"
#include "runtime/guest/dispatch_row_filter.h"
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
#include "runtime/guest/recomp_stack.h"
#include "runtime/guest/register_bus.h"
#include "runtime/runtime_hooks.h"

InterpBridgePcHook *g_interp_bridge_pc_hook;
InterpBridgePcHook *g_interp_bridge_bounce_hook;
InterpRecentDumpHook *g_interp_recent_dump_hook;
uint64_t g_interp_bridge_steps;

// Instruction lengths with one-byte immediates; the loop widens the
// accumulator and index immediates by the M and X flags.
static constexpr uint8_t k_interp_op_len[256] = {
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 0x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 1x
    3, 2, 4, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 2x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 3x
    1, 2, 2, 2, 3, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 4x
    2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 4, 3, 3, 4,  // 5x
    1, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 6x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 7x
    2, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 8x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 9x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // Ax
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // Bx
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // Cx
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // Dx
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // Ex
    2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // Fx
};

static constexpr uint8_t length_with_flags(uint8_t op, int m, int x) {
  uint8_t len = k_interp_op_len[op];
  if ((op & 0x1F) == 0x09 && !m) len++;
  if ((op == 0xA0 || op == 0xA2 || op == 0xC0 || op == 0xE0) && !x) len++;
  return len;
}

// The lengths for each M and X, worked out at compile time: the loop needs
// the length of every instruction it runs.
struct OpLengths {
  uint8_t len[4][256];  // [M * 2 + X][opcode]
};
static constexpr OpLengths make_op_lengths() {
  OpLengths t{};
  for (int mx = 0; mx < 4; mx++)
    for (int op = 0; op < 256; op++) t.len[mx][op] = length_with_flags((uint8_t)op, mx >> 1, mx & 1);
  return t;
}
static constexpr OpLengths k_op_lengths = make_op_lengths();

// The interpreter keeps each flag byte 0 or 1.
static uint32_t instruction_length(uint8_t op, uint8_t m, uint8_t x) { return k_op_lengths.len[(m & 1) << 1 | (x & 1)][op]; }
uint32_t bridge_instruction_length(uint8_t op, uint8_t m, uint8_t x) { return instruction_length(op, m, x); }

// The opcodes that always leave the PC just past their operands in their own
// bank: all but the branches, jumps, calls, returns, software interrupts,
// block moves, WAI, STP and WDM. After one of them the PC the instruction
// left is where its length puts the next one, without the length.
static constexpr std::array<uint8_t, 256> make_falls_through() {
  std::array<uint8_t, 256> t{};
  for (uint8_t &f : t) f = 1;
  for (int op : {0x00, 0x02, 0x10, 0x30, 0x50, 0x70, 0x80, 0x82, 0x90, 0xB0, 0xD0, 0xF0, 0x4C, 0x5C, 0x6C, 0x7C,
                 0xDC, 0x20, 0x22, 0xFC, 0x40, 0x60, 0x6B, 0x44, 0x54, 0xCB, 0xDB, 0x42})
    t[op] = 0;
  return t;
}
static constexpr std::array<uint8_t, 256> k_falls_through = make_falls_through();

// The immediates whose length M or X widen all fall through: the length of
// any other opcode is the table's alone.
static constexpr bool lengths_fixed_unless_falling_through() {
  for (int op = 0; op < 256; op++)
    for (int mx = 0; mx < 4; mx++)
      if (!k_falls_through[op] && k_op_lengths.len[mx][op] != k_interp_op_len[op]) return false;
  return true;
}
static_assert(lengths_fixed_unless_falling_through());
bool bridge_op_falls_through(uint8_t op) { return k_falls_through[op] != 0; }

// For an instruction read from the plain-ROM window, both in one load: 0
// where the PC it leaves tells where the next one is (it falls through),
// else its length (which M and X leave alone). Every length is at least 1.
static constexpr std::array<uint8_t, 256> make_window_lengths() {
  std::array<uint8_t, 256> t{};
  for (int op = 0; op < 256; op++) t[op] = k_falls_through[op] ? 0 : k_interp_op_len[op];
  return t;
}
static constexpr std::array<uint8_t, 256> k_window_len = make_window_lengths();

// What the loop does after an instruction, by opcode: most need nothing, and
// one table load tells them apart from the few that do.
enum AfterStep : uint8_t {
  kAfterNothing = 0,
  kAfterCall,          // JSR abs, JSL, JSR (abs,X): a bounce candidate
  kAfterReturn,        // RTS, RTL
  kAfterRti,
  kAfterIndirectJump,  // JMP (abs), JML [abs], JMP (abs,X): a jump-table gap
  // Only WAI sets the waiting byte and only STP the stopped byte (nothing
  // else in the runtime raises an interrupt request in the record): the
  // plain loop looks at them after these alone, and after an opcode read
  // through the bus, which need not be the one the step ran. That read is
  // marked by this bit, with the opcode's own kind below it.
  kAfterWai,
  kAfterStop,
  // In a plain step's own mark, beside the kind: the opcodes that may move
  // the code bank (JML, JSL, RTL, RTI, BRK, COP; nothing else in a plain
  // run does but a call out), after which the plain loop looks at the bank.
  kAfterBank = 0x40,
  kAfterBusFetch = 0x80,
};
static constexpr std::array<uint8_t, 256> make_after_step() {
  std::array<uint8_t, 256> t{};
  t[0x20] = t[0x22] = t[0xFC] = kAfterCall;
  t[0x60] = t[0x6B] = kAfterReturn;
  t[0x40] = kAfterRti;
  t[0x6C] = t[0xDC] = t[0x7C] = kAfterIndirectJump;
  t[0xCB] = kAfterWai;
  t[0xDB] = kAfterStop;
  return t;
}
static constexpr std::array<uint8_t, 256> k_after_step = make_after_step();

// A plain step's opcode read from the window: its window length in the low
// byte, what the loop does after it in the high one (with kAfterBank), in
// one load.
static constexpr std::array<uint16_t, 256> make_window_info() {
  std::array<uint16_t, 256> t{};
  for (int op = 0; op < 256; op++) t[op] = (uint16_t)(k_window_len[op] | k_after_step[op] << 8);
  for (int op : {0x5C, 0xDC, 0x22, 0x6B, 0x40, 0x00, 0x02}) t[op] |= kAfterBank << 8;
  return t;
}
static constexpr std::array<uint16_t, 256> k_window_info = make_window_info();



// ---------------------------------------------------------------------------
// Register hand-over

void sync_cpu_to_interp(const CpuState *c, Interp816Cpu *p) {
  p->A = c->A;
  p->X = c->X;
  p->Y = c->Y;
  p->SP = c->S;
  p->D = c->D;
  p->DB = c->DB;
  p->PB = c->PB;
  p->c = c->c ? 1 : 0;
  p->z = c->z ? 1 : 0;
  p->v = c->v ? 1 : 0;
  p->n = c->n ? 1 : 0;
  p->i = c->i ? 1 : 0;
  p->d = c->d ? 1 : 0;
  p->x = c->x ? 1 : 0;
  p->m = c->m ? 1 : 0;
  p->e = c->e ? 1 : 0;
}

void sync_interp_to_cpu(const Interp816Cpu *p, CpuState *c) {
  c->A = p->A;
  c->X = p->X;
  c->Y = p->Y;
  c->S = p->SP;
  c->D = p->D;
  c->DB = p->DB;
  c->PB = p->PB;
  c->c = p->c;
  c->z = p->z;
  c->v = p->v;
  c->n = p->n;
  c->i = p->i;
  c->d = p->d;
  c->x = p->x;
  c->m = p->m;
  c->e = p->e;
  c->P = (uint8_t)(p->c | p->z << 1 | p->i << 2 | p->d << 3 | p->x << 4 | p->m << 5 | p->v << 6 | p->n << 7);
}

// ---------------------------------------------------------------------------
// Shared exits

void bridge_charge_and_sync(CpuState *state, uint32_t cycles, uint64_t master) {
  state->cycles += cycles;
  state->master_clock += master;
  state->last_sync_master_clock = state->master_clock;
  if (g_snes) {
    snes_sync_master_clock(g_snes, state->master_clock);
    if (g_snes->cart) cart_sync_coprocessors(g_snes->cart, state->master_clock);
  }
}

int32_t bridge_exit_resume(BridgeRun &r, uint32_t pc24, uint8_t site) {
  bridge_beam_settle();
  r.cpu.PB = (uint8_t)(pc24 >> 16);
  r.cpu.PC = (uint16_t)pc24;
  interp_resume_note(g_bridge.ctl.resume_pc24, pc24, r.cpu.SP, site, kResumeKindSet);
  g_bridge.ctl.resume_pc24 = pc24;
  sync_interp_to_cpu(&r.cpu, r.state);
  bridge_apu_flush(r.state);
  return 1;
}

// The scheduler's flag byte in bank 0. Work RAM is looked at directly so
// that checking it leaves the bus as the guest left it.
static uint8_t sched_flag_byte(CpuState *state) {
  uint16_t addr = g_bridge.ctl.sched_yield_flag_addr;
  return addr < 0x2000 ? bridge_peek8(addr) : cpu_read8(state, 0, addr);
}

// The flag byte as the step-cap report shows it: a report must not read an
// I/O register the flag may live in.
static uint8_t flag_byte(const BridgeRun &r) { return r.mode == 0 ? 0 : bridge_peek8(g_bridge.ctl.sched_yield_flag_addr); }

static uint8_t code_byte(const BridgeRun &r, uint16_t offset) {
  return bridge_peek8((uint32_t)r.cpu.PB << 16 | (uint16_t)(r.cpu.PC + offset));
}

int32_t bridge_bail(BridgeRun &r, bool report) {
  bridge_beam_settle();
  static int cap_reports;
  static uint32_t last_bail_pc = 0xFFFFFFFF;
  uint32_t pc = bridge_run_pc(r);
  uint8_t op = code_byte(r, 0);
  if (report && cap_reports < 32) {
    cap_reports++;
    std::fprintf(stderr, "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X flag=$%02X\n",
                 r.entry_pc & 0xFFFFFF, pc, op, r.cpu.m, r.cpu.x, r.cpu.DB, r.cpu.SP, r.cpu.A, flag_byte(r));
    std::fprintf(stderr, "[interp_cap] head:");
    for (int k = 0; k < r.head_count; k++) std::fprintf(stderr, " $%06X/%02X", r.head[k].pc24, r.head[k].opcode);
    std::fprintf(stderr, "\n[interp_cap] edges:");
    uint64_t total = interp_bridge_edge_total();
    for (uint64_t k = total > 8 ? total - 8 : 0; k < total; k++) {
      InterpEdge e;
      if (interp_bridge_edge_get(k, &e))
        std::fprintf(stderr, " $%06X>$%06X(%s x%u)", e.from_pc24, e.to_pc24, interp_bridge_edge_kind_name(e.kind),
                     e.count);
    }
    std::fprintf(stderr, "\n");
    if (r.trace_on) {
      itrace_dump(r.entry_pc, r.head, r.head_count, r.trace, r.executed);
      interp_bridge_dump_recent_edges(64, stderr);
      interp_bridge_dump_resume_ring(32, stderr);
    }
  }
  if (!r.interrupt) {
    interp_resume_note(g_bridge.ctl.resume_pc24, pc, r.cpu.SP, kResumeStepCap, kResumeKindSet);
    g_bridge.ctl.resume_pc24 = pc;
  }
  sync_interp_to_cpu(&r.cpu, r.state);
  bridge_apu_flush(r.state);
  if (pc != last_bail_pc) {
    last_bail_pc = pc;
    std::fprintf(stderr, "[diag] PC=$%06X op=$%02X m=%u x=%u db=$%02X a=$%04X x16=$%04X y16=$%04X sp=$%04X\n", pc, op,
                 r.cpu.m, r.cpu.x, r.cpu.DB, r.cpu.A, r.cpu.X, r.cpu.Y, r.cpu.SP);
    if (op == 0xCD) {
      uint16_t operand = (uint16_t)(code_byte(r, 1) | code_byte(r, 2) << 8);
      std::fprintf(stderr, "  -> CMP $%04X mem=$%02X\n", operand, bridge_peek8((uint32_t)r.cpu.DB << 16 | operand));
    }
  }
  return 0;
}

void itrace_dump(uint32_t entry_pc24, const InterpTraceStep *head, int head_count, const InterpTraceStep *ring,
                 int64_t total_steps) {
  std::fprintf(stderr, "[interp_trace] BAIL entry=$%06X total_steps=%ld\n", entry_pc24 & 0xFFFFFF, (long)total_steps);
  std::fprintf(stderr, "[interp_trace] entry path:\n");
  for (int k = 0; head && k < head_count; k++)
    std::fprintf(stderr, "    [%d] $%06X op=$%02X\n", k, head[k].pc24, head[k].opcode);
  int64_t last = total_steps < 48 ? total_steps : 48;
  std::fprintf(stderr, "[interp_trace] last %ld steps (the spin):\n", (long)last);
  for (int64_t k = total_steps - last; ring && k < total_steps; k++) {
    const InterpTraceStep &t = ring[k % kInterpTraceRing];
    std::fprintf(stderr, "    $%06X op=$%02X\n", t.pc24, t.opcode);
  }
}

static void dump_recent_to_stderr(int n, FILE *file) { interp_bridge_dump_recent(n, file); }

void itrace_install_dump_hook(void) { g_interp_recent_dump_hook = dump_recent_to_stderr; }

namespace {
struct InstallDumpHook {
  InstallDumpHook() { itrace_install_dump_hook(); }
};
InstallDumpHook s_install_dump_hook;
}  // namespace

// ---------------------------------------------------------------------------
// Scheduler yield flag

static BridgeHeadResult scheduler_yield_flag(BridgeRun &r, int32_t *result) {
  static int yield_diag_prints;
  uint32_t pc = bridge_run_pc(r);
  int32_t ypc = g_bridge.ctl.sched_yield_pc;
  bool at_yield = ((uint32_t)ypc & 0x7FFFFF) == (pc & 0x7FFFFF);
  if (bridge_run_scheduler(r) && at_yield) {
    uint16_t addr = g_bridge.ctl.sched_yield_flag_addr;
    uint8_t flag = sched_flag_byte(r.state);
    bool spin = code_byte(r, 0) == 0xAD && code_byte(r, 1) == (uint8_t)addr && code_byte(r, 2) == (uint8_t)(addr >> 8) &&
                code_byte(r, 3) == 0xD0 && code_byte(r, 4) == 0xFB;
    if (flag == g_bridge.ctl.sched_yield_flag_value) {
      *result = bridge_exit_resume(r, pc, kResumeYieldFlag);
      return kHeadReturn;
    }
    if (bridge_switches().yield_diag && r.step >= 17 && yield_diag_prints < 64) {
      yield_diag_prints++;
      std::fprintf(stderr, "[yield_diag] pc=$%06X flag=$%02X want=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X z=%u\n", pc,
                   flag, g_bridge.ctl.sched_yield_flag_value, r.cpu.m, r.cpu.x, r.cpu.DB, r.cpu.SP, r.cpu.A, r.cpu.z);
    }
    if (spin) {
      r.cpu.m = 1;
      r.cpu.DB = r.cpu.PB;
      if (r.step >= 17) {
        sync_interp_to_cpu(&r.cpu, r.state);
        bridge_apu_flush(r.state);
        *result = 1;
        return kHeadReturn;
      }
    }
    return kHeadContinue;
  }
  if (r.mode == 0 && g_bridge.ctl.sched_depth > 0 && ypc != 0 && ypc != kInterpModeQuiescent && g_bridge.ctl.depth >= 2 &&
      at_yield && sched_flag_byte(r.state) == g_bridge.ctl.sched_yield_flag_value) {
    interp_resume_note(g_bridge.ctl.unwind_active ? g_bridge.ctl.unwind_pc24 : 0, pc, r.cpu.SP, kResumeNestedHandoff,
                       kResumeKindUnwindArm);
    if (r.ibr_watch) bridge_diag_handoff(r, pc, g_bridge.ctl.sched_yield_flag_value);
    interp_arm_unwind(pc, g_bridge.ctl.depth - 1, 0);
    sync_interp_to_cpu(&r.cpu, r.state);
    *result = 1;
    return kHeadReturn;
  }
  return kHeadContinue;
}

// ---------------------------------------------------------------------------
// The loop


// Off only on an SA-1 board following the APU frame timeline without
// extended frame timing; the board is known from the step's code-bank check
// (a step cannot change the cartridge).
static bool apu_accounting_on(const BridgeRun &r) {
  if (!r.code_sa1) return true;
  return rtl_apu_extended_frame_timing() || !rtl_apu_frame_timeline_active();
}

static BridgeHeadResult run_pre_opcode_hooks(BridgeRun &r) {
  if (g_bridge.pre_opcode_hook_count == 0) return kHeadContinue;
  uint32_t pc = bridge_run_pc(r);
  for (int k = 0; k < g_bridge.pre_opcode_hook_count; k++) {
    if (g_bridge.pre_opcode_hooks[k].pc != (pc & 0x7FFFFF)) continue;
    sync_interp_to_cpu(&r.cpu, r.state);
    g_bridge.redirect_valid = 0;
    g_bridge.pre_opcode_hooks[k].hook(r.state, pc);
    sync_cpu_to_interp(r.state, &r.cpu);
    if (g_bridge.redirect_valid) {
      g_bridge.redirect_valid = 0;
      r.cpu.PB = (uint8_t)(g_bridge.redirect_pc24 >> 16);
      r.cpu.PC = (uint16_t)g_bridge.redirect_pc24;
      return kHeadStepDone;
    }
  }
  return kHeadContinue;
}

// Code never runs from banks $40-$7D on this cartridge: landing there means a
// corrupted return address or jump. (The cartridge's own high banks $C0-$FF
// are where the program lives, so they are not trapped.)
static void trap_bad_pb(BridgeRun &r, uint8_t op) {
  uint8_t pb = r.cpu.PB;
  if (pb < 0x40 || pb >= 0x7E) return;
  std::fprintf(stderr,
               "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X — corrupted control "
               "transfer\n",
               pb, bridge_run_pc(r), op, (int)snes_frame_counter, r.cpu.SP);
  itrace_dump(r.entry_pc, r.head, r.head_count, r.trace, r.executed);
  interp_bridge_dump_recent(512, stderr);
  std::fflush(nullptr);
  std::exit(43);
}

// The callbacks a step may serve, which a test, a debugger, a probe or a mod
// installs: a guest scope's checkpoint, the PC hook, the work-RAM store hook,
// the block-entry hook, pre-opcode hooks and idle polls. None is the rule,
// and a plain run, which starts with none, leaves their tests out. Only code
// that calls out of the bridge and the console can set one: a bounce into a
// recompiled body, and the coverage capture. After those the run looks
// again, and goes on in the general loop once one is set.
static bool bridge_hooks_clear(void) {
  return !g_guest_scope_active && !g_interp_bridge_pc_hook && !g_stage_window_store_hook &&
         !g_runtime_hooks.block_enter && g_bridge.pre_opcode_hook_count == 0 && g_bridge.idle_poll_count == 0;
}
// The plain-ROM window of the code bank, taken again when the bank, the
// cartridge or its layout changes.
static bool bridge_code_cart_current(const BridgeRun &r) {
  const Cart *cart_now = g_snes ? g_snes->cart : nullptr;
  return r.code_cart == cart_now && r.code_generation == g_cart_layout_generation;
}
static void bridge_take_code_window(BridgeRun &r) {
  const Cart *cart_now = g_snes ? g_snes->cart : nullptr;
  r.code_bank = r.cpu.PB;
  r.code_cart = cart_now;
  r.code_generation = g_cart_layout_generation;
  r.code_window = bridge_plain_rom_window(r.cpu.PB);
  r.code_sa1 = cart_is_sa1_board(cart_now);
  r.code_coprocessor = cart_has_coprocessor(cart_now);
  bridge_interp_step_bind();
}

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
static int32_t bridge_plain_reform(BridgeRun &r, bool common) {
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
    if (run_pre_opcode_hooks(r) == kHeadStepDone) return kStepNext;
    pc = bridge_run_pc(r);
  }
  if (sched_context) {
    if (bridge_poll_gates(r, result) == kHeadReturn) return kStepReturn;
    if (scheduler_yield_flag(r, result) == kHeadReturn) return kStepReturn;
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
      if (trap_badpb) trap_bad_pb(r, op);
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
    // (Its start takes the window and the run's fixed state again, as
    // just taken.)
    if (kHead && r.head_count == kInterpRunHead) {
      if (plain_common_form(fixed, apu_ready, fetch_window)) return bridge_steps<true, false, false, true>(r, set);
      return bridge_steps<true>(r, set);
    }
    // The other form proper takes the next step.
    if (head_full && plain_common_form(fixed, apu_ready, fetch_window) != kCommon)
      return bridge_plain_reform(r, !kCommon);
    // (A call out may have moved the deadline.)
    if (kCommon && plain_common_take_deadline(r, fixed.deadline, &result) == kHeadReturn) return result;
  }
}

static int32_t bridge_loop(BridgeRun &r) {
  CpuState *state = r.state;
  std::memset(&r.cpu, 0, sizeof r.cpu);
  r.cpu.context = state;
  r.cpu.read8 = bridge_bus_read;
  r.cpu.write8 = bridge_bus_write;
  r.cpu.read16 = bridge_bus_read_word;
  r.cpu.write16 = bridge_bus_write_word;
  r.cpu.brk_report = 1;
  r.cpu.main_cpu_quirks = 1;
  sync_cpu_to_interp(state, &r.cpu);
  r.cpu.PB = (uint8_t)(r.entry_pc >> 16);
  r.cpu.PC = (uint16_t)r.entry_pc;
  interp_edge_record(0, r.entry_pc & 0xFFFFFF, kEdgeEntry, 0, r.cpu.SP);
  bridge_idle_reset(r);
  r.step = 0;
  r.step_cap = bridge_switches().step_cap;
  r.head_count = 0;
  r.trace_on = bridge_diag_switches().trace;
  r.diag = bridge_diag_switches().any;
  r.executed = 0;
  if (r.diag) bridge_diag_enter(r);
  else r.ibr_watch = 0;
  r.prev_pc = 0;
  r.prev_op = 0;
  r.expected_pc = 0;
  r.noted_write = g_bridge.write_epoch;
  r.noted_progress = g_bridge.bus.dynamic_progress_epoch;
  r.tallied_steps = 0;
  r.code_cart = nullptr;
  r.code_generation = g_cart_layout_generation - 1;  // taken at the first step
  r.code_bank = 0;
  r.code_window = nullptr;
  const bool wlog_state = bridge_switches().wlog_state;
  const bool quiescent = bridge_run_quiescent(r);
  // The registers live in the interpreter record during the run; CpuState
  // gets them at every exit, hook, bounce and jump-table check, where the
  // rest of the runtime reads them. Only these can look at CpuState between
  // those points, so only they pay for a hand-over at the head of every step:
  // a guest scope (its budget can leave the loop by a non-local jump), the
  // PC hook and the work-RAM store hook (callbacks that may read it), the
  // off-rails ROM report that prints CpuState, and the diagnostic switches.
  const bool hand_over_each_step = r.diag || romptr_offrails_report_on();
  // The poll gates and the yield flag act only in a scheduler context, which
  // is fixed for the run: only nested runs change the fields it is made of,
  // and they put them back.
  const bool sched_context = bridge_scheduler_context(r);
  const bool trap_badpb = bridge_switches().trap_badpb;
  // The scheduler checks may read the flag byte through the register bus and
  // leave the run without a catch-up; the per-step hand-over feeds callbacks.
  const bool defer_apu = !sched_context && !hand_over_each_step && !wlog_state;
  BridgeLoopSettings set;
  set.wlog_state = wlog_state;
  set.quiescent = quiescent;
  set.hand_over_each_step = hand_over_each_step;
  set.sched_context = sched_context;
  set.trap_badpb = trap_badpb;
  set.defer_apu = defer_apu;
  set.flush_thresh = bridge_bounce_flush_thresh();  // settled once per process
  // Most runs have none of the switches, stops, scheduler checks or outputs
  // that a step tests for: their steps run a copy of the loop without the
  // tests.
  const bool plain = !g_bridge_forms.plain_steps_off && quiescent && !r.interrupt && !hand_over_each_step &&
                     !sched_context && !trap_badpb && !wlog_state && !r.diag && !r.trace_on && r.stop_count == 0 &&
                     !r.first_pc_out && bridge_hooks_clear();
  if (!plain) return bridge_steps<false>(r, set);
  bridge_beam_settle();
  r.plain_left = false;
  // A poll loop's steps run in the loop's other form; each form hands the
  // run to the other at the head of a step.
  bridge_poll_reset();
  int32_t result;
  r.plain_common = false;
  r.plain_reform = false;
  do {
    // A note is only a shortcut to the full record. (A change of the form
    // proper keeps it, as the run goes on as it would in one form.)
    if (!r.plain_reform) g_bridge.edge_memo.entries = UINT64_MAX;
    r.plain_reform = false;
    result = g_bridge.poll.active                 ? bridge_steps<true, true>(r, set)
             : r.head_count < kInterpRunHead ? bridge_steps<true, false, true>(r, set)
             : r.plain_common                 ? bridge_steps<true, false, false, true>(r, set)
                                             : bridge_steps<true>(r, set);
    bridge_add_tallied_steps(&r.tallied_steps);
  } while (r.plain_reform || bridge_poll_switching());
  g_bridge.poll.active = false;  // whatever it held goes with the run
  bridge_beam_settle();
  // A callback set during the run: its remaining steps serve it.
  if (r.plain_left) {
    bridge_idle_settle(r);
    result = bridge_steps<false>(r, set);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Run forms

struct ScopeName {
  uint8_t used;
  uint32_t pc;
  char name[20];
};
enum { kScopeNameSlots = 4096 };
static ScopeName s_scope_names[kScopeNameSlots];

static const char *scope_name_of(uint32_t raw_pc) {
  uint32_t pc = raw_pc & 0xFFFFFF;
  uint32_t h = (uint32_t)(((uint64_t)raw_pc * 2481u) % kScopeNameSlots);
  for (uint32_t probe = 0; probe < kScopeNameSlots; probe++) {
    ScopeName &slot = s_scope_names[(h + probe) % kScopeNameSlots];
    if (slot.used && slot.pc == pc) return slot.name;
    if (!slot.used) {
      slot.used = 1;
      slot.pc = pc;
      std::snprintf(slot.name, sizeof slot.name, "interp@$%06X", pc);
      return slot.name;
    }
  }
  return "interp@(table full)";
}

int32_t interp_bridge_run_request(const InterpBridgeRequest &request) {
  CpuState *cpu = request.cpu ? request.cpu : &g_cpu;
  const uint32_t pc24 = request.pc24;
  const int32_t mode = request.mode;
  uint8_t saved_driving = g_interp_apu_driving;
  g_interp_apu_driving = 1;
  int32_t saved_yield_pc = g_bridge.ctl.sched_yield_pc;
  uint16_t saved_flag_addr = g_bridge.ctl.sched_yield_flag_addr;
  uint8_t saved_flag_value = g_bridge.ctl.sched_yield_flag_value;
  if (mode != 0) {
    g_bridge.ctl.sched_depth++;
    if (mode != kInterpModeQuiescent) {
      g_bridge.ctl.sched_yield_pc = mode;
      g_bridge.ctl.sched_yield_flag_addr = request.flag_addr;
      g_bridge.ctl.sched_yield_flag_value = request.flag_value;
    }
  }
  uint16_t saved_exit_s = g_bridge.ctl.owner_exit_s;
  uint8_t saved_exit_valid = g_bridge.ctl.owner_exit_valid;
  int32_t saved_is_sched = g_bridge.ctl.owner_is_scheduler;
  g_bridge.ctl.owner_exit_s = request.exit_s;
  g_bridge.ctl.owner_exit_valid = 1;
  g_bridge.ctl.owner_is_scheduler = mode != 0;
  g_bridge.ctl.depth++;
  const char *saved_func = g_last_recomp_func;
  const char *name = scope_name_of(pc24);
  g_last_recomp_func = name;
  RecompStackPushInterpreter(name);

  BridgeRun r;  // plain data on this frame; see interp_bridge_internal.h
  r.state = cpu;
  r.entry_pc = pc24 & 0xFFFFFF;
  r.mode = mode;
  r.interrupt = request.interrupt;
  r.exit_s = request.exit_s;
  r.reset_on_return = request.reset_on_return;
  r.first_pc_out = request.first_pc_out;
  r.return_pc_out = request.return_pc_out;
  r.stop_list = request.stop_list;
  r.stop_count = request.stop_list ? request.stop_count : 0;
  int32_t result = bridge_loop(r);
  bridge_apu_run_deferred();

  g_bridge.wlog_pc24 = 0;
  RecompStackPop();
  g_bridge.ctl.depth--;
  g_last_recomp_func = saved_func;
  g_bridge.ctl.owner_exit_s = saved_exit_s;
  g_bridge.ctl.owner_exit_valid = saved_exit_valid;
  g_bridge.ctl.owner_is_scheduler = saved_is_sched;
  g_bridge.ctl.sched_yield_pc = saved_yield_pc;
  g_bridge.ctl.sched_yield_flag_addr = saved_flag_addr;
  g_bridge.ctl.sched_yield_flag_value = saved_flag_value;
  if (mode != 0) {
    g_bridge.ctl.sched_depth--;
    if (g_bridge.ctl.unwind_active) {
      std::fprintf(stderr, "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n",
                   g_bridge.ctl.unwind_pc24 & 0xFFFFFF);
      g_bridge.ctl.unwind_active = 0;
      g_bridge.ctl.unwind_owner_depth = 0;
      g_bridge.ctl.unwind_is_deadline = 0;
      g_bridge.ctl.next_unwind_is_deadline = 0;
    }
  }
  g_interp_apu_driving = saved_driving;
  return result;
}

int32_t interp_bridge_run(CpuState *cpu, uint32_t pc24) {
  if (!cpu) cpu = &g_cpu;
  return interp_bridge_run_request({.cpu = cpu, .pc24 = pc24, .exit_s = cpu->S});
}

int32_t interp_bridge_resume_task(CpuState *cpu, uint32_t pc24, uint16_t exit_s, const uint32_t *stop_list,
                                  int32_t stop_count) {
  return interp_bridge_run_request({.cpu = cpu,
                                    .pc24 = pc24,
                                    .exit_s = exit_s,
                                    .stop_list = stop_list,
                                    .stop_count = stop_count,
                                    .reset_on_return = 1});
}

int32_t interp_bridge_run_scheduler(CpuState *cpu, uint32_t pc24, uint32_t yield_pc, uint16_t flag_addr) {
  return interp_bridge_run_loop(cpu, pc24, yield_pc, flag_addr, 0);
}

int32_t interp_bridge_run_loop(CpuState *cpu, uint32_t pc24, uint32_t yield_pc, uint16_t flag_addr,
                               uint8_t flag_value) {
  if (!cpu) cpu = &g_cpu;
  return interp_bridge_run_request({.cpu = cpu,
                                    .pc24 = pc24,
                                    .exit_s = cpu->S,
                                    .mode = (int32_t)yield_pc,
                                    .flag_addr = flag_addr,
                                    .flag_value = flag_value});
}

int32_t interp_bridge_run_until_quiescent(CpuState *cpu, uint32_t pc24) {
  if (!cpu) cpu = &g_cpu;
  return interp_bridge_run_request({.cpu = cpu, .pc24 = pc24, .exit_s = cpu->S, .mode = kInterpModeQuiescent});
}

int32_t interp_bridge_run_interrupt(CpuState *cpu, uint32_t handler_pc24) {
  if (!cpu) cpu = &g_cpu;
  if (g_runtime_hooks.record_interrupt) g_runtime_hooks.record_interrupt(g_snes ? g_snes->irq_flag : 0);
  return interp_bridge_run_request({.cpu = cpu, .pc24 = handler_pc24, .exit_s = cpu->S, .interrupt = 1});
}
