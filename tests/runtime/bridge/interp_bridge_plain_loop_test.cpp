// The plain quiescent loop (no switches, stops or scheduler checks) keeps its
// own, cheaper bookkeeping of each step. The general loop is its reference:
// the same seeded programs, run through each to the same deadlines, must
// leave the console, the APU and the bridge's histories alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "console/apu.h"
#include "console/apu_dsp.h"
#include "console/cart.h"
#include "console/dsp.h"
#include "base/cpu/interp816_stats.h"
#include "console/snes.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/bridge/bridge_idle_slots.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/console_globals.h"
#include "runtime/bridge/watchdog.h"
#include "runtime/guest/cpu_state.h"
#include "support/bridge_rig.h"

namespace {

// A looping program of blocks: straight work-RAM and register work (the
// beam's latches and flags, the divider, the APU ports), counted inner
// loops, calls near and long, skips over a few instructions, jump tables,
// block moves and polls of $4212 and of the APU ports. The widths of A and
// X are tracked so that every immediate decodes as written; subroutines
// keep to width-free instructions.
struct PlainLoopGen {
  std::mt19937 rng;
  std::vector<uint8_t> out;
  bool m = true, x = true;
  static constexpr uint32_t kOrigin = 0x8000;  // $C0:8000
  static constexpr uint16_t kSubs = 0xA000;    // near subroutines, 16 bytes apart
  static constexpr uint16_t kTable = 0xA800;   // the jump table's one entry

  bool memsel_writes = false;  // blocks that switch FastROM on or off

  explicit PlainLoopGen(uint32_t seed) : rng(seed) {}
  uint32_t pick(uint32_t n) { return (uint32_t)(rng() % n); }
  void emit(std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }
  void word(uint16_t v) { emit({(uint8_t)v, (uint8_t)(v >> 8)}); }
  void imm(bool narrow) {
    out.push_back((uint8_t)rng());
    if (!narrow) out.push_back((uint8_t)rng());
  }
  uint16_t here() const { return (uint16_t)(kOrigin + out.size()); }
  void widths(bool set, uint8_t bits) {
    emit({(uint8_t)(set ? 0xE2 : 0xC2), bits});
    if (bits & 0x20) m = set;
    if (bits & 0x10) x = set;
  }

  // One instruction that leaves X alone (inner loops count with it).
  void straight() {
    switch (pick(14)) {
      case 0: emit({0xA9}); imm(m); break;                                     // LDA #
      case 1: emit({0x65, (uint8_t)pick(0x80)}); break;                        // ADC dp
      case 2: emit({0x85, (uint8_t)pick(0x80)}); break;                        // STA dp
      case 3: emit({0xE6, (uint8_t)pick(0x80)}); break;                        // INC dp
      case 4: emit({0x8F}); word((uint16_t)(0x0400 + pick(0x400))); emit({0x7E}); break;  // STA long
      case 5: emit({0xAF}); word((uint16_t)(0x0400 + pick(0x400))); emit({0x7E}); break;  // LDA long
      case 6: emit({0xAD, 0x37, 0x21, 0xAD, 0x3C, 0x21}); break;               // latch, read H
      case 7: emit({0xAD, 0x12, 0x42}); break;                                 // LDA $4212
      case 8: emit({0xAD, (uint8_t)(0x40 + pick(4)), 0x21}); break;            // LDA $214x
      case 9: emit({0x8D, (uint8_t)(0x40 + pick(4)), 0x21}); break;            // STA $214x
      case 10: emit({0x8D, 0x04, 0x42, 0x8D, 0x06, 0x42, 0xAD, 0x14, 0x42}); break;  // divide
      case 11: emit({0xEB}); break;                                            // XBA
      case 12: emit({0x48, 0x1A, 0x68}); break;                                // PHA / INC A / PLA
      default: emit({0x08, 0xEA, 0x28}); break;                                // PHP / NOP / PLP
    }
  }

  void block() {
    switch (pick(memsel_writes ? 10 : 9)) {
      case 0: widths(pick(2), (uint8_t)(0x10 * (1 + pick(3)))); break;
      case 1: {  // counted loop
        emit({0xA2, (uint8_t)(2 + pick(6))});
        if (!x) emit({0x00});
        const uint16_t top = here();
        for (uint32_t k = 1 + pick(4); k--;) straight();
        emit({0xCA, 0xD0, (uint8_t)(top - (here() + 3))});  // DEX / BNE top
        break;
      }
      case 2: emit({0x20}); word((uint16_t)(kSubs + 16 * pick(4))); break;                    // JSR
      case 3: emit({0x22}); word((uint16_t)(kSubs + 16 * pick(4))); emit({0xC1}); break;  // JSL $C1
      case 4: {  // a branch over instructions that keep the widths
        static const uint8_t branches[] = {0x10, 0x30, 0x90, 0xB0, 0xD0, 0xF0, 0x50, 0x70};
        emit({branches[pick(8)], 0});
        const size_t at = out.size();
        const bool keep_m = m, keep_x = x;
        for (uint32_t k = 1 + pick(3); k--;) straight();
        m = keep_m;
        x = keep_x;
        out[at - 1] = (uint8_t)(out.size() - at);
        break;
      }
      case 5: {  // JMP (abs,X) through a table whose entry is the next instruction
        if (tables.size() >= 100) break;
        const uint16_t next = (uint16_t)(here() + (x ? 2 : 3) + 3);
        tables.push_back(next);
        emit({0xA2, (uint8_t)(2 * (tables.size() - 1))});
        if (!x) emit({(uint8_t)((2 * (tables.size() - 1)) >> 8)});
        emit({0x7C});
        word(kTable);
        break;
      }
      case 6: {  // MVN $7E,$7E: a few bytes within work RAM, PB-relative repeats
        widths(false, 0x30);
        emit({0xA9, (uint8_t)pick(8), 0x00, 0xA2, 0x00, 0x04, 0xA0, (uint8_t)pick(0x80), 0x05, 0x54, 0x7E, 0x7E});
        widths(true, 0x30);
        emit({0xA9, 0x00, 0x48, 0xAB});  // the move left DB $7E: back to $00
        break;
      }
      case 7: {  // polls: vblank's end or start, or an APU port
        const bool narrow = m;
        if (!narrow) widths(true, 0x20);
        if (pick(2)) emit({0xAD, 0x12, 0x42, (uint8_t)(pick(2) ? 0x10 : 0x30), 0xFB});  // LDA $4212 / BPL|BMI
        else emit({0xAD, 0x40, 0x21, 0xC9, 0xAA, 0xD0, 0xF9});  // LDA $2140 / CMP #$AA / BNE
        break;
      }
      case 9: {  // MEMSEL: the code bank's fetches take 6 or 8 master clocks from here
        if (!m) widths(true, 0x20);
        emit({0xA9, (uint8_t)pick(2), 0x8D, 0x0D, 0x42});  // LDA #0|1 / STA $420D
        break;
      }
      default:
        for (uint32_t k = 1 + pick(6); k--;) straight();
        break;
    }
  }

  std::vector<uint16_t> tables;
};

// What a run leaves that anything could look at.
struct PlainLoopOutcome {
  CpuState cpu;
  std::vector<uint8_t> ram;
  uint64_t snes_master;
  uint16_t hpos, vpos;
  uint8_t vblank, irq_flag, nmi_flag, hvbjoy_busy;
  uint64_t apu_cycles, owed_bits, catchups, catchup_cycles, refresh_phase, refresh_upto;
  uint32_t deferred, samples;
  uint8_t out_ports[4], in_ports[4];
  std::vector<uint8_t> apu_ram;
  uint64_t steps, bounces, pending;
  // The interpreter's totals: calls, instructions and cycles.
  uint64_t interp_calls, interp_insns, interp_cycles;
  std::vector<ResumeRingEntry> resumes;
  std::vector<InterpEdge> edges;
  std::vector<InterpRecentStep> recent;
  uint64_t bus_epochs[5];
};

// How a program ends when a test picks it: in a spin on a branch to itself,
// with interrupts open (each one raised is taken back between runs, so that
// the runs go on) or masked.
struct SpinEnd {
  uint8_t form;  // 0 BRA, 1 BRL, 2 LDA #0 / BEQ
  bool irq_open;
};

// general: the general loop instead of the plain one. fetched: the plain
// loop's steps take the opcode it read (0: they read it again). common: the
// plain loop's copy for its common case takes the runs in that case.
// scattered: each run's deadline lies from 500 master clocks to an eighth
// of a frame ahead, as the seed picks (else half a frame). quiet_calls: a
// call into code without a body skips bridge_bounce_call while nothing
// has called out since its answer was worked out. spin_end: the program's
// end (else a BRA -2 for every third seed, a JMP back to its start for the
// others). spin_batch: a spin's steps may run as a batch.
PlainLoopOutcome run_plain_loop_program(uint32_t seed, bool general, bool fetched = true, bool common = true,
                                        bool scattered = false, bool quiet_calls = true,
                                        const SpinEnd *spin_end = nullptr, bool spin_batch = true) {
  BridgeRig rig;
  snes_refresh_set_enabled(true);
  PlainLoopGen gen(seed);
  gen.memsel_writes = seed > 12;
  gen.emit({0xA9, 0x00, 0x48, 0xAB});  // LDA #$00 / PHA / PLB: absolute operands reach the registers
  while (gen.out.size() < (spin_end ? 0x180u : 0x700u)) gen.block();  // a spin's program reaches it soon
  gen.widths(true, 0x30);  // the widths the program starts with
  if (spin_end) {
    if (spin_end->form == 0) gen.emit({0x80, 0xFE});
    else if (spin_end->form == 1) gen.emit({0x82, 0xFD, 0xFF});
    else gen.emit({0xA9, 0x00, 0xF0, 0xFE});
  } else if (seed % 3 == 0) {
    gen.emit({0x80, 0xFE});  // BRA -2: from here on each run ends at the idle check
  } else {
    gen.emit({0x4C});
    gen.word(PlainLoopGen::kOrigin + 4);  // JMP past the prologue
  }
  for (size_t k = 0; k < gen.out.size(); k++) rig.m.snes->cart->rom[PlainLoopGen::kOrigin + k] = gen.out[k];
  for (int s = 0; s < 4; s++) {
    // INC dp / XBA / NOP, then RTS at $C0 and RTL at $C1
    const uint32_t at = PlainLoopGen::kSubs + 16 * s;
    rig.code(0xC00000 | at, {0xE6, (uint8_t)(0x40 + s), 0xEB, 0xEA, 0x60});
    rig.code(0xC10000 | at, {0xE6, (uint8_t)(0x50 + s), 0xEA, 0xEB, 0x6B});
  }
  for (size_t k = 0; k < gen.tables.size(); k++)
    rig.code(0xC00000 | (uint32_t)(PlainLoopGen::kTable + 2 * k),
             {(uint8_t)gen.tables[k], (uint8_t)(gen.tables[k] >> 8)});
  std::mt19937 data(seed * 7 + 1);
  for (uint32_t k = 0; k < 0x800; k++) g_ram[k] = (uint8_t)data();
  g_cpu.i = spin_end && spin_end->irq_open ? 0 : 1;
  g_cpu.S = 0x01FF;
  // H and V IRQs with auto joypad, or nothing, raised with the CPU masked.
  snes_write(rig.m.snes, 0x4200, (uint8_t)((seed & 1) ? 0x31 : 0x00));
  snes_write(rig.m.snes, 0x4207, 0x80);
  snes_write(rig.m.snes, 0x4209, 0x20);
  // Open to them: an H IRQ on every line, at dot $80.
  if (spin_end && spin_end->irq_open) {
    snes_write(rig.m.snes, 0x4208, 0x00);
    snes_write(rig.m.snes, 0x4200, 0x11);
  }

  // An edge merges into a like one among the last few recorded, whichever
  // run recorded it: both runs start after as many edges no program makes.
  static uint32_t s_unique_edge;
  for (int k = 0; k < 16; k++) interp_edge_note(0xEE0000 + s_unique_edge++, 0xEF0000, 1, 0, 0);
  g_bridge_forms.plain_steps_off = general;
  g_bridge_forms.step_fetched = fetched;
  g_bridge_forms.plain_common_form = common;
  g_bridge_forms.plain_quiet_calls = quiet_calls;
  g_bridge_forms.spin_batch = spin_batch;
  const uint64_t steps0 = g_interp_bridge_steps, bounces0 = g_bridge.bounces;
  const Interp816Stats &stats = g_interp816_stats;
  const uint64_t calls0 = stats.run_calls, insns0 = stats.insns, cycles0 = stats.cycles;
  const BridgeRingMarks rings0 = bridge_rig_ring_marks();
  uint64_t catchups0, catchup_cycles0;
  snes_catchup_stats(&catchups0, &catchup_cycles0);
  uint32_t pc = 0xC08000;
  const uint64_t end = g_cpu.master_clock + 3 * kMasterClocksPerFrame;
  std::mt19937 deadlines(seed * 13 + 5);
  for (int runs = 0; g_cpu.master_clock < end; runs++) {
    if (runs == 20000) {
      ADD_FAILURE() << "the runs make no progress";
      break;
    }
    const uint64_t ahead = scattered ? 500 + deadlines() % (kMasterClocksPerFrame / 8) : kMasterClocksPerFrame / 2;
    interp_bridge_set_master_deadline(g_cpu.master_clock + ahead);
    interp_bridge_run_until_quiescent(&g_cpu, pc);
    pc = interp_bridge_lle_resume_pc();
    if (!g_cpu.i && rig.m.snes->irq_flag) snes_read(rig.m.snes, 0x4211);
  }
  g_bridge_forms.plain_steps_off = false;
  g_bridge_forms.spin_batch = true;
  g_bridge_forms.step_fetched = 1;
  g_bridge_forms.plain_common_form = true;
  g_bridge_forms.plain_quiet_calls = true;

  PlainLoopOutcome o{};
  o.cpu = g_cpu;
  o.ram.assign(g_ram, g_ram + 0x20000);
  const Snes *snes = rig.m.snes;
  o.snes_master = snes->master_clock;
  o.hpos = snes->hpos;
  o.vpos = snes->vpos;
  o.vblank = snes->vblank;
  o.irq_flag = snes->irq_flag;
  o.nmi_flag = snes->beam_nmi_flag;
  o.hvbjoy_busy = (uint8_t)snes->auto_joypad_busy;
  Apu *apu = snes->apu;
  o.apu_cycles = apu->apu_cycles;
  std::memcpy(&o.owed_bits, &snes->apu_cycles_owed, 8);
  o.deferred = snes->apu_cycles_deferred;
  snes_catchup_stats(&o.catchups, &o.catchup_cycles);
  o.catchups -= catchups0;
  o.catchup_cycles -= catchup_cycles0;
  snes_refresh_state_get(&o.refresh_phase, &o.refresh_upto);
  o.samples = dsp_output_ring_write(apu_dsp(apu));
  std::memcpy(o.out_ports, apu->out_ports, 4);
  std::memcpy(o.in_ports, apu->in_ports, 4);
  o.apu_ram.assign(apu->ram, apu->ram + sizeof apu->ram);
  o.steps = g_interp_bridge_steps - steps0;
  o.interp_calls = stats.run_calls - calls0;
  o.interp_insns = stats.insns - insns0;
  o.interp_cycles = stats.cycles - cycles0;
  o.bounces = g_bridge.bounces - bounces0;
  o.pending = interp_bridge_apu_pending_master();
  bridge_rig_rings_since(rings0, &o.resumes, &o.edges, &o.recent);
  InterpBridgeEpochs e{};
  interp_bridge_get_epochs(&e);
  o.bus_epochs[0] = e.write;
  o.bus_epochs[1] = e.volatile_read;
  o.bus_epochs[2] = e.continuous_read;
  o.bus_epochs[3] = e.idle_live;
  o.bus_epochs[4] = e.dynamic_progress;
  return o;
}

void expect_same_cpu(const CpuState &a, const CpuState &b) {
  EXPECT_EQ(a.A, b.A);
  EXPECT_EQ(a.X, b.X);
  EXPECT_EQ(a.Y, b.Y);
  EXPECT_EQ(a.S, b.S);
  EXPECT_EQ(a.D, b.D);
  EXPECT_EQ(a.DB, b.DB);
  EXPECT_EQ(a.PB, b.PB);
  EXPECT_EQ(a.P, b.P);
  EXPECT_EQ(a.e, b.e);
  EXPECT_EQ(a.master_clock, b.master_clock);
  EXPECT_EQ(a.cycles, b.cycles);
  EXPECT_EQ(a.last_sync_master_clock, b.last_sync_master_clock);
  EXPECT_EQ(a.open_bus, b.open_bus);
}

bool same_edges(const std::vector<InterpEdge> &a, const std::vector<InterpEdge> &b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); k++)
    if (a[k].from_pc24 != b[k].from_pc24 || a[k].to_pc24 != b[k].to_pc24 || a[k].kind != b[k].kind ||
        a[k].count != b[k].count || a[k].opcode != b[k].opcode || a[k].s != b[k].s ||
        a[k].first_frame != b[k].first_frame || a[k].last_frame != b[k].last_frame)
      return false;
  return true;
}

bool same_recent(const std::vector<InterpRecentStep> &a, const std::vector<InterpRecentStep> &b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

bool same_resumes(const std::vector<ResumeRingEntry> &a, const std::vector<ResumeRingEntry> &b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

void expect_same_outcome(const PlainLoopOutcome &got, const PlainLoopOutcome &ref) {
  expect_same_cpu(got.cpu, ref.cpu);
  EXPECT_TRUE(got.ram == ref.ram);
  EXPECT_EQ(got.snes_master, ref.snes_master);
  EXPECT_EQ(got.hpos, ref.hpos);
  EXPECT_EQ(got.vpos, ref.vpos);
  EXPECT_EQ(got.vblank, ref.vblank);
  EXPECT_EQ(got.irq_flag, ref.irq_flag);
  EXPECT_EQ(got.nmi_flag, ref.nmi_flag);
  EXPECT_EQ(got.hvbjoy_busy, ref.hvbjoy_busy);
  EXPECT_EQ(got.apu_cycles, ref.apu_cycles);
  EXPECT_EQ(got.owed_bits, ref.owed_bits);
  EXPECT_EQ(got.deferred, ref.deferred);
  EXPECT_EQ(got.catchups, ref.catchups);
  EXPECT_EQ(got.catchup_cycles, ref.catchup_cycles);
  EXPECT_EQ(got.refresh_phase, ref.refresh_phase);
  EXPECT_EQ(got.refresh_upto, ref.refresh_upto);
  EXPECT_EQ(got.samples, ref.samples);
  EXPECT_EQ(0, std::memcmp(got.out_ports, ref.out_ports, 4));
  EXPECT_EQ(0, std::memcmp(got.in_ports, ref.in_ports, 4));
  EXPECT_TRUE(got.apu_ram == ref.apu_ram);
  EXPECT_EQ(got.steps, ref.steps);
  EXPECT_EQ(got.interp_calls, ref.interp_calls);
  EXPECT_EQ(got.interp_insns, ref.interp_insns);
  EXPECT_EQ(got.interp_cycles, ref.interp_cycles);
  EXPECT_EQ(got.bounces, ref.bounces);
  EXPECT_EQ(got.pending, ref.pending);
  EXPECT_TRUE(same_resumes(got.resumes, ref.resumes));
  EXPECT_TRUE(same_edges(got.edges, ref.edges));
  EXPECT_TRUE(same_recent(got.recent, ref.recent));
  EXPECT_EQ(0, std::memcmp(got.bus_epochs, ref.bus_epochs, sizeof got.bus_epochs));
}

}  // namespace

TEST(BridgePlainLoop, RunsSeededProgramsToTheStateTheGeneralLoopLeaves) {
  std::set<std::string> kinds, sites;
  uint64_t samples_seen = 0;
  for (uint32_t seed = 1; seed <= 12; seed++) {
    SCOPED_TRACE(seed);
    const PlainLoopOutcome ref = run_plain_loop_program(seed, true);
    const PlainLoopOutcome got = run_plain_loop_program(seed, false);
    EXPECT_GT(ref.steps, 5000u);
    expect_same_outcome(got, ref);
    for (const InterpEdge &e : ref.edges) kinds.insert(interp_bridge_edge_kind_name(e.kind));
    for (const ResumeRingEntry &e : ref.resumes) sites.insert(interp_bridge_resume_site_name(e.site));
    samples_seen += ref.samples;
  }
  // The programs reach every kind of edge their instructions make, and end
  // runs at the deadline and by the idle check.
  for (const char *kind : {"entry", "branch", "call", "return", "jump", "external"})
    EXPECT_EQ(kinds.count(kind), 1u) << kind;
  EXPECT_EQ(sites.count("deadline"), 1u);
  EXPECT_EQ(sites.count("quiescent"), 1u);
  EXPECT_GT(samples_seen, 0u);
}

// The plain loop's steps run the opcode it read through the code window,
// bound to the cartridge and MEMSEL only where the loop takes the window or
// comes back from a call out. The same programs with each step reading its
// opcode again over the bus end alike. (Seeds 13 on write MEMSEL, which
// moves the ROM timing between calls out.)
// A spin's steps on a branch to itself run as a batch between the events
// that may end or change them. The same programs, ending in spins of each
// kind with interrupts open and masked, their spins counted step by step
// and run to deadlines scattered over the frame, end alike.
TEST(BridgePlainLoop, SpinStepsRunAsABatchEndAsThoseCountedOneByOne) {
  for (uint32_t seed = 1; seed <= 12; seed++) {
    SCOPED_TRACE(seed);
    const SpinEnd spin{(uint8_t)(seed % 3), seed % 4 < 2};
    // Each run's rig puts the bridge's counts back to 0.
    const PlainLoopOutcome ref = run_plain_loop_program(seed, false, true, true, true, true, &spin, false);
    EXPECT_EQ(g_bridge.counts.spin_batch_steps, 0u);
    const PlainLoopOutcome got = run_plain_loop_program(seed, false, true, true, true, true, &spin, true);
    EXPECT_GT(g_bridge.counts.spin_batch_steps, ref.steps / 5);
    expect_same_outcome(got, ref);
  }
}

TEST(BridgePlainLoop, StepsGivenTheirOpcodeEndAsThoseThatReadItAgain) {
  for (uint32_t seed = 1; seed <= 16; seed++) {
    SCOPED_TRACE(seed);
    const PlainLoopOutcome ref = run_plain_loop_program(seed, false, false);
    const PlainLoopOutcome got = run_plain_loop_program(seed, false, true);
    EXPECT_GT(ref.steps, 5000u);
    expect_same_outcome(got, ref);
  }
}

// Runs against a deadline on the CPU's own state, a cartridge without
// coprocessors and the APU driven by the bridge are the plain loop's common
// case, which a copy of the loop runs with its tests of that case folded
// away; it tests the deadline only where a step's end passes the beam's
// limit. The same programs, run by the loop that makes the tests to
// deadlines scattered over the frame, end alike (seeds 13 on write MEMSEL
// too).
TEST(BridgePlainLoop, TheCommonCasesCopyEndsAsTheLoopThatTestsTheCase) {
  std::set<std::string> sites;
  for (uint32_t seed = 1; seed <= 16; seed++) {
    SCOPED_TRACE(seed);
    const PlainLoopOutcome ref = run_plain_loop_program(seed, false, true, false, true);
    const PlainLoopOutcome got = run_plain_loop_program(seed, false, true, true, true);
    EXPECT_GT(ref.steps, 5000u);
    expect_same_outcome(got, ref);
    for (const ResumeRingEntry &e : ref.resumes) sites.insert(interp_bridge_resume_site_name(e.site));
  }
  EXPECT_EQ(sites.count("deadline"), 1u);
}

// Calls into code without a body need nothing of the step while nothing
// has called out since that was worked out. The programs' JSRs and JSLs,
// with each call asking bridge_bounce_call instead, end alike, in both
// forms of the plain loop.
TEST(BridgePlainLoop, CallsPassedWithoutTheBounceCheckEndAsThoseThatMakeIt) {
  for (uint32_t seed = 1; seed <= 8; seed++) {
    SCOPED_TRACE(seed);
    const bool common = seed & 1;
    const PlainLoopOutcome ref = run_plain_loop_program(seed, false, true, common, true, false);
    const PlainLoopOutcome got = run_plain_loop_program(seed, false, true, common, true, true);
    EXPECT_GT(ref.steps, 5000u);
    expect_same_outcome(got, ref);
    size_t calls = 0;
    for (const InterpEdge &e : ref.edges) calls += std::string(interp_bridge_edge_kind_name(e.kind)) == "call";
    EXPECT_GT(calls, 0u);
  }
}

namespace {

std::vector<uint8_t> *g_flat_memory;
std::vector<uint32_t> g_flat_written;  // so a case can clear what the last one stored, not 16 MiB
uint8_t flat_read(void *, uint32_t address) { return (*g_flat_memory)[address & 0xFFFFFF]; }
void flat_write(void *, uint32_t address, uint8_t value) {
  g_flat_written.push_back(address & 0xFFFFFF);
  (*g_flat_memory)[address & 0xFFFFFF] = value;
}

}  // namespace

// The plain loop takes the PC an instruction left as where its length puts
// the next one for every opcode said to fall through: each of them, with each
// width of A and X and zero operands, moves the PC by its length in its bank.
TEST(BridgePlainLoop, OpcodesThatFallThroughMoveThePcByTheirLength) {
  std::vector<uint8_t> memory(1u << 24);
  g_flat_memory = &memory;
  int checked = 0;
  for (int op = 0; op < 256; op++) {
    if (!bridge_op_falls_through((uint8_t)op)) continue;
    for (int mx = 0; mx < 4; mx++) {
      SCOPED_TRACE(testing::Message() << "op $" << std::hex << op << " m " << (mx >> 1) << " x " << (mx & 1));
      for (uint32_t a : g_flat_written) memory[a] = 0;
      g_flat_written.clear();
      memory[0x01FFFE] = (uint8_t)op;
      Interp816Cpu *c = interp816_init(nullptr, flat_read, flat_write);
      c->e = 0;
      interp816_set_p(c, (uint8_t)((mx >> 1) << 5 | (mx & 1) << 4));
      c->SP = 0x01F0;
      c->PB = 0x01;
      c->PC = 0xFFFE;  // the operands run past the bank's end
      const uint32_t len = bridge_instruction_length((uint8_t)op, c->m, c->x);
      interp816_runOpcode(c);
      EXPECT_EQ(c->PB, 0x01);
      EXPECT_EQ(c->PC, (uint16_t)(0xFFFE + len));
      interp816_free(c);
      checked++;
    }
  }
  g_flat_memory = nullptr;
  EXPECT_EQ(checked, 4 * (256 - 28));
}

namespace {

std::vector<std::pair<uint32_t, uint64_t>> g_hooked;  // (PC, master clock) before each instruction
void note_hooked_pc(uint32_t pc, uint8_t, uint8_t) { g_hooked.push_back({pc, g_cpu.master_clock}); }
int g_installing_calls;

// A recompiled routine that returns like its guest code would and, at its
// third call, installs the PC hook.
uint32_t hook_installing_body(CpuState *s) {
  if (++g_installing_calls == 3) g_interp_bridge_pc_hook = note_hooked_pc;
  s->S = (uint16_t)(s->S + s->entry_kind);
  return 0;
}

struct HookedRun {
  std::vector<std::pair<uint32_t, uint64_t>> hooked;
  uint64_t master, snes_master, steps;
  uint16_t a, x, hpos, vpos;
  uint8_t count;
};

HookedRun run_with_a_hook_installed_midway(bool general) {
  BridgeRig rig;
  rig.code(0xC08000, {
                         0xE6, 0x10,        // loop: INC $10
                         0x20, 0x00, 0x90,  // JSR $9000 (the body)
                         0xAD, 0x12, 0x42,  // LDA $4212
                         0xA6, 0x10,        // LDX $10
                         0x80, 0xF4,        // BRA loop
                     });
  rig.body(0xC09000, hook_installing_body);
  g_hooked.clear();
  g_installing_calls = 0;
  g_cpu.i = 1;
  g_bridge_forms.plain_steps_off = general;
  const uint64_t steps0 = g_interp_bridge_steps;
  interp_bridge_set_master_deadline(g_cpu.master_clock + 20000);
  interp_bridge_run_until_quiescent(&g_cpu, 0xC08000);
  g_bridge_forms.plain_steps_off = false;
  g_interp_bridge_pc_hook = nullptr;
  return HookedRun{g_hooked,          g_cpu.master_clock, rig.m.snes->master_clock, g_interp_bridge_steps - steps0,
                   g_cpu.A,           g_cpu.X,            rig.m.snes->hpos,         rig.m.snes->vpos,
                   g_ram[0x10]};
}

}  // namespace

// A callback set while a plain run goes on (here by a bounced body) is served
// from the next instruction on, as the general loop serves it.
TEST(BridgePlainLoop, ACallbackSetDuringTheRunIsServedFromTheNextInstruction) {
  const HookedRun ref = run_with_a_hook_installed_midway(true);
  const HookedRun got = run_with_a_hook_installed_midway(false);
  ASSERT_FALSE(ref.hooked.empty());
  EXPECT_EQ(ref.hooked.front().first, 0xC08005u);  // the instruction after the third call
  EXPECT_TRUE(got.hooked == ref.hooked);
  EXPECT_EQ(got.master, ref.master);
  EXPECT_EQ(got.snes_master, ref.snes_master);
  EXPECT_EQ(got.steps, ref.steps);
  EXPECT_EQ(got.a, ref.a);
  EXPECT_EQ(got.x, ref.x);
  EXPECT_EQ(got.hpos, ref.hpos);
  EXPECT_EQ(got.vpos, ref.vpos);
  EXPECT_EQ(got.count, ref.count);
  EXPECT_GT(got.count, 3);
}

namespace {

struct SmallRun {
  uint64_t master, cycles, steps;
  uint16_t a;
  uint8_t open_bus;
  std::vector<ResumeRingEntry> resumes;
  std::vector<InterpEdge> edges;
  std::vector<InterpRecentStep> recent;
};

// Bytes placed at a 24-bit address: banks $C0-$FF (the cartridge's HiROM
// banks, with bank $00's $8000-$FFFF among them) or $7E (work RAM).
struct Placed {
  uint32_t address;
  std::vector<uint8_t> bytes;
};

// A short program run from $C0:8000 to a deadline, through the plain or the
// general loop.
SmallRun run_small_program(const std::vector<Placed> &placed, bool general) {
  BridgeRig rig;
  for (const Placed &p : placed)
    for (size_t k = 0; k < p.bytes.size(); k++) {
      const uint32_t at = p.address + (uint32_t)k;
      if (at >> 16 == 0x7E) g_ram[at & 0xFFFF] = p.bytes[k];
      else rig.m.snes->cart->rom[at & 0x3FFFFF] = p.bytes[k];
    }
  g_cpu.i = 1;
  // Past the edges of the run before, which a like edge would add to.
  static uint32_t s_unique_edge;
  for (int k = 0; k < 16; k++) interp_edge_note(0xED0000 + s_unique_edge++, 0xEF0000, 1, 0, 0);
  g_bridge_forms.plain_steps_off = general;
  const uint64_t steps0 = g_interp_bridge_steps;
  const BridgeRingMarks rings0 = bridge_rig_ring_marks();
  interp_bridge_set_master_deadline(g_cpu.master_clock + 30000);
  interp_bridge_run_until_quiescent(&g_cpu, 0xC08000);
  g_bridge_forms.plain_steps_off = false;
  SmallRun o{g_cpu.master_clock, g_cpu.cycles, g_interp_bridge_steps - steps0, g_cpu.A, g_cpu.open_bus, {}, {}, {}};
  bridge_rig_rings_since(rings0, &o.resumes, &o.edges, &o.recent);
  return o;
}

void expect_same_small_run(const SmallRun &got, const SmallRun &ref) {
  EXPECT_EQ(got.master, ref.master);
  EXPECT_EQ(got.cycles, ref.cycles);
  EXPECT_EQ(got.steps, ref.steps);
  EXPECT_EQ(got.a, ref.a);
  EXPECT_EQ(got.open_bus, ref.open_bus);
  EXPECT_TRUE(same_resumes(got.resumes, ref.resumes));
  EXPECT_TRUE(same_edges(got.edges, ref.edges));
  EXPECT_TRUE(same_recent(got.recent, ref.recent));
}

}  // namespace

// Only a STP leaves a plain run's steps other than opcode fetches (a WAI ends
// the run): the steps after it run as the general loop runs them.
TEST(BridgePlainLoop, AStoppedCpuRunsOnAsInTheGeneralLoop) {
  struct Case {
    std::vector<uint8_t> program, in_ram;
    bool waits;
  };
  const std::vector<uint8_t> to_ram = {0xE6, 0x10, 0x5C, 0x00, 0x20, 0x7E};  // INC $10 / JML $7E2000
  const std::vector<uint8_t> stops = {0xE6, 0x11, 0xDB, 0xEA, 0x60};         // INC $11 / STP / NOP / RTS
  const Case cases[] = {
      {{0xA9, 0x12, 0x85, 0x10, 0xDB, 0xEA}, {}, false},  // LDA #$12 / STA $10 / STP
      {{0xE6, 0x10, 0x20, 0x00, 0x90, 0xEA}, {}, false},  // INC $10 / JSR $9000 (which stops)
      {to_ram, {0xE6, 0x11, 0x20, 0x00, 0x90, 0xEA}, false},  // INC $11 / JSR $9000, from work RAM
      {to_ram, {0xE6, 0x11, 0xDB, 0xEA}, false},              // INC $11 / STP in work RAM
      {to_ram, {0xE6, 0x11, 0xCB, 0xEA}, true},               // INC $11 / WAI in work RAM
  };
  for (size_t k = 0; k < std::size(cases); k++) {
    SCOPED_TRACE(k);
    const Case &c = cases[k];
    const std::vector<Placed> placed = {{0xC08000, c.program}, {0x7E2000, c.in_ram}, {0xC09000, stops}};
    const SmallRun ref = run_small_program(placed, true);
    const SmallRun got = run_small_program(placed, false);
    EXPECT_GT(ref.steps, c.waits ? 3u : 40u);
    ASSERT_FALSE(ref.resumes.empty());
    EXPECT_EQ(std::string(interp_bridge_resume_site_name(ref.resumes.back().site)) == "wai", c.waits);
    expect_same_small_run(got, ref);
  }
}

// The instructions that move the code bank (JML, JML [abs], BRK with its
// vector, JSL and RTL) leave the next step in the new bank's window, as the
// general loop runs it.
TEST(BridgePlainLoop, AnInstructionThatMovesTheBankRunsTheNextStepInTheNewBank) {
  // Each bank's code starts with another opcode than $C0:8000's, and takes
  // other bytes where the code of the bank before stands.
  const std::vector<uint8_t> back = {0xEA, 0xE6, 0x11, 0x5C, 0x00, 0x80, 0xC0};  // NOP / INC $11 / JML $C08000
  const std::vector<std::vector<Placed>> programs = {
      // INC $10 / JML $C18000
      {{0xC08000, {0xE6, 0x10, 0x5C, 0x00, 0x80, 0xC1}}, {0xC18000, back}},
      // INC $10 / JML [$0020], the pointer to $C1:8000 in work RAM
      {{0xC08000, {0xE6, 0x10, 0xDC, 0x20, 0x00}}, {0x7E0020, {0x00, 0x80, 0xC1}}, {0xC18000, back}},
      // INC $10 / BRK, its vector to $00:8010; there INC $12 / JML $C08000
      {{0xC08000, {0xE6, 0x10, 0x00, 0x00}},
       {0xC0FFE6, {0x10, 0x80}},
       {0xC08010, {0xE6, 0x12, 0x5C, 0x00, 0x80, 0xC0}}},
      // INC $10 / JSL $C18000 / BRA; there NOP / INC $11 / RTL
      {{0xC08000, {0xE6, 0x10, 0x22, 0x00, 0x80, 0xC1, 0x80, 0xF8}}, {0xC18000, {0xEA, 0xE6, 0x11, 0x6B}}},
  };
  for (size_t k = 0; k < programs.size(); k++) {
    SCOPED_TRACE(k);
    const SmallRun ref = run_small_program(programs[k], true);
    const SmallRun got = run_small_program(programs[k], false);
    EXPECT_GT(ref.steps, 500u);
    expect_same_small_run(got, ref);
  }
}

namespace {

std::vector<InterpTraceStep> *g_head_seen;
void take_head(const BridgeRun &r) { g_head_seen->assign(r.head, r.head + r.head_count); }

}  // namespace

// The run's head (its first instructions, which a step-cap report prints)
// holds the same steps in the plain loop as in the general one, whether the
// run's steps fill it with a loop's steps, straight code or a call, and
// whatever the step it goes on from when the head is full.
TEST(BridgePlainLoop, TheRunsHeadHoldsItsFirstInstructions) {
  const std::vector<std::vector<uint8_t>> programs = {
      {0x80, 0xFE},                                          // BRA -2
      {0xEA, 0xEA, 0xE6, 0x10, 0x80, 0xFE},                  // NOP / NOP / INC $10 / BRA -2
      {0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xE6, 0x10, 0x80, 0xFE},  // ten NOPs first
      {0x22, 0x00, 0x80, 0xC1, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0x80, 0xFE},  // JSL to an RTL first
  };
  for (size_t k = 0; k < programs.size(); k++) {
    SCOPED_TRACE(k);
    std::vector<InterpTraceStep> heads[2];
    for (int general = 0; general < 2; general++) {
      BridgeRig rig;
      for (size_t b = 0; b < programs[k].size(); b++) rig.m.snes->cart->rom[0x8000 + b] = programs[k][b];
      rig.m.snes->cart->rom[0x18000] = 0x6B;  // RTL at $C1:8000
      g_cpu.i = 1;
      g_head_seen = &heads[general];
      g_bridge_idle_yield_probe = take_head;
      g_bridge_forms.plain_steps_off = general != 0;
      interp_bridge_set_master_deadline(g_cpu.master_clock + 100000);
      interp_bridge_run_until_quiescent(&g_cpu, 0xC08000);
      g_bridge_forms.plain_steps_off = false;
      g_bridge_idle_yield_probe = nullptr;
    }
    ASSERT_FALSE(heads[1].empty());
    EXPECT_EQ(heads[1].front().pc24, 0xC08000u);
    ASSERT_EQ(heads[0].size(), heads[1].size());
    // Field by field: an entry's padding holds whatever was there before.
    for (size_t i = 0; i < heads[0].size(); i++) {
      EXPECT_EQ(heads[0][i].pc24, heads[1][i].pc24) << i;
      EXPECT_EQ(heads[0][i].opcode, heads[1][i].opcode) << i;
    }
  }
}
