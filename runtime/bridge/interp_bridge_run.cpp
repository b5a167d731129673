// A bridge run: its entries, its start and its general loop (the step loop
// with every test, bridge_step_loop.h), and the exits its forms share. A
// run with none of the general loop's switches, stops or callbacks takes
// the plain loop (bridge_plain_loop.cpp) instead.
#include "runtime/bridge/bridge_step_loop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

InterpBridgePcHook *g_interp_bridge_pc_hook;
InterpBridgePcHook *g_interp_bridge_bounce_hook;
InterpRecentDumpHook *g_interp_recent_dump_hook;
uint64_t g_interp_bridge_steps;

uint32_t bridge_instruction_length(uint8_t op, uint8_t m, uint8_t x) { return instruction_length(op, m, x); }
bool bridge_op_falls_through(uint8_t op) { return k_falls_through[op] != 0; }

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

BridgeHeadResult bridge_scheduler_yield_flag(BridgeRun &r, int32_t *result) {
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

BridgeHeadResult bridge_run_pre_opcode_hooks(BridgeRun &r) {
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

void bridge_take_code_window(BridgeRun &r) {
  const Cart *cart_now = g_snes ? g_snes->cart : nullptr;
  r.code_bank = r.cpu.PB;
  r.code_cart = cart_now;
  r.code_generation = g_cart_layout_generation;
  r.code_window = bridge_plain_rom_window(r.cpu.PB);
  r.code_sa1 = cart_is_sa1_board(cart_now);
  r.code_coprocessor = cart_has_coprocessor(cart_now);
  bridge_interp_step_bind();
}

// Code never runs from banks $40-$7D on this cartridge: landing there means a
// corrupted return address or jump. (The cartridge's own high banks $C0-$FF
// are where the program lives, so they are not trapped.)
void bridge_trap_bad_pb(BridgeRun &r, uint8_t op) {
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
  int32_t result = bridge_plain_loop_run(r, set);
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
