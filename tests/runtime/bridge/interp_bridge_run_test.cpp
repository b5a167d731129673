#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "console/apu.h"
#include "console/apu_dsp.h"
#include "console/dsp.h"
#include "console/snes.h"
#include "console/spc.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/bridge/bridge_state.h"
#include "runtime/guest/apu_port_bridge.h"
#include "runtime/guest/register_bus.h"
#include "support/bridge_rig.h"

namespace {

std::vector<uint32_t> g_pcs;
void note_pc(uint32_t pc, uint8_t, uint8_t) { g_pcs.push_back(pc); }

struct BridgeRunTest : ::testing::Test {
  BridgeRig rig;
  void SetUp() override {
    g_pcs.clear();
    g_interp_bridge_pc_hook = note_pc;
  }
  static ResumeRingEntry last_resume() {
    ResumeRingEntry e{};
    interp_bridge_resume_get(interp_bridge_resume_total() - 1, &e);
    return e;
  }
};

TEST_F(BridgeRunTest, ChargesEveryInstructionAtItsRegionSpeedAndKeepsTheConsoleInStep) {
  // NOP: one fetch and one internal cycle; RTS: one fetch, two stack pulls
  // from work RAM and three internal cycles.
  struct Case {
    uint32_t entry;
    uint8_t memsel;
    uint64_t master;
  } cases[] = {
      {0xC08000, 0, 2 * 14 + 42},  // slow ROM: 8 per access
      {0xC08000, 1, 2 * 12 + 40},  // fast ROM in banks $C0-$FF: 6
      {0x008000, 1, 2 * 14 + 42},  // banks $00-$3F stay slow
      {0x808000, 1, 2 * 12 + 40},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entry);
    rig.code(c.entry, {0xEA, 0xEA, 0x60});
    g_memsel = c.memsel;
    g_cpu.S = 0x01FD;
    uint64_t master = g_cpu.master_clock, cycles = g_cpu.cycles, steps = g_interp_bridge_steps;
    EXPECT_EQ(interp_bridge_run(&g_cpu, c.entry), 1);
    EXPECT_EQ(g_interp_bridge_steps - steps, 3u);
    EXPECT_EQ(g_cpu.cycles - cycles, 2u + 2u + 6u);
    EXPECT_EQ(g_cpu.master_clock - master, c.master);
    EXPECT_EQ(rig.m.snes->master_clock, g_cpu.master_clock);
    EXPECT_EQ(g_cpu.last_sync_master_clock, g_cpu.master_clock);
    EXPECT_EQ(g_cpu.S, 0x01FF);
  }
}

TEST_F(BridgeRunTest, QuiescentRunOfAWritingLoopEndsAtTheDeadline) {
  rig.code(0xC08000, {0xE6, 0x10, 0x80, 0xFC});  // loop: INC $10 / BRA loop
  uint64_t deadline = g_cpu.master_clock + 20000;
  interp_bridge_set_master_deadline(deadline);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC08000), 1);
  ResumeRingEntry e = last_resume();
  EXPECT_STREQ(interp_bridge_resume_site_name(e.site), "deadline");
  EXPECT_EQ(interp_bridge_lle_resume_pc(), e.new_pc24);
  EXPECT_TRUE(e.new_pc24 == 0xC08000 || e.new_pc24 == 0xC08002);
  EXPECT_GE(g_cpu.master_clock, deadline);
  EXPECT_LT(g_cpu.master_clock, deadline + 38);
  EXPECT_GT(g_ram[0x10], 0);
  EXPECT_EQ(rig.m.snes->master_clock, g_cpu.master_clock);
  EXPECT_FALSE(interp_bridge_lle_took_quiescent());
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
  EXPECT_EQ(g_interp_apu_driving, 0);
}

TEST_F(BridgeRunTest, WaiEndsQuiescentRunsOnlyAndIsReportedOnce) {
  rig.code(0xC08000, {0xEA, 0xCB, 0xEA});
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC08000), 1);
  EXPECT_STREQ(interp_bridge_resume_site_name(last_resume().site), "wai");
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC08002u);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 1u);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 0u);

  rig.code(0xC09000, {0xCB, 0xE6, 0x11, 0x60});  // WAI / INC $11 / RTS
  g_cpu.S = 0x01FD;
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0xC09000), 1);
  EXPECT_EQ(g_ram[0x11], 1);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 0u);
}

TEST_F(BridgeRunTest, PendingIrqStopsAQuiescentRunExceptAfterAStartOrAWrite) {
  struct Case {
    std::vector<uint8_t> code;
    uint32_t stop;
  } cases[] = {
      {{0xEA, 0xEA, 0xEA}, 0xC08001},
      {{0x85, 0x10, 0xEA, 0xEA, 0xEA}, 0xC08003},  // STA $10 writes: the next one runs too
  };
  for (const Case &c : cases) {
    uint32_t end = 0xC08000;
    for (uint8_t b : c.code) end = rig.code(end, {b});
    rig.m.snes->irq_flag = 1;
    g_cpu.i = 0;
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC08000), 1);
    EXPECT_STREQ(interp_bridge_resume_site_name(last_resume().site), "irq_pending");
    EXPECT_EQ(interp_bridge_lle_resume_pc(), c.stop);
  }
  // With interrupts disabled the flag is not the CPU's business.
  rig.code(0xC08000, {0xEA, 0xEA, 0xCB});
  g_cpu.i = 1;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC08000), 1);
  EXPECT_STREQ(interp_bridge_resume_site_name(last_resume().site), "wai");
}

TEST_F(BridgeRunTest, BeamRaisedIrqEndsAQuiescentRunAtTheNextInstruction) {
  rig.code(0xC08000, {0xE6, 0x10, 0x80, 0xFC});  // loop: INC $10 / BRA loop
  Snes *snes = rig.m.snes;
  snes->master_clock = 0;
  snes->hpos = snes->vpos = 0;
  g_cpu.master_clock = 0;
  snes->vtime = 3;
  snes->v_irq_enabled = 1;
  g_cpu.i = 0;
  interp_bridge_set_master_deadline(kMasterClocksPerFrame);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC08000), 1);
  EXPECT_STREQ(interp_bridge_resume_site_name(last_resume().site), "irq_pending");
  EXPECT_EQ(snes->irq_flag, 1);
  EXPECT_EQ(snes->vpos, 3);
  EXPECT_EQ(snes->master_clock, g_cpu.master_clock);
  EXPECT_GE(g_cpu.master_clock, 3u * kMasterClocksPerLine);
  EXPECT_LT(g_cpu.master_clock, 3u * kMasterClocksPerLine + 64);  // at most one instruction past the IRQ point
  snes->v_irq_enabled = 0;
  snes->irq_flag = 0;
}

TEST_F(BridgeRunTest, InterruptRunEndsRightAfterTheHandlersRti) {
  rig.code(0xC0A000, {0xA9, 0x01, 0x85, 0x20, 0x40, 0xE6, 0x21});  // LDA #1 / STA $20 / RTI / INC $21
  // The frame the interrupt pushed: P, then PC and PB above it.
  const uint8_t frame[4] = {0x00, 0x00, 0x80, 0xC0};
  std::memcpy(&g_ram[0x01FC], frame, 4);
  g_cpu.S = 0x01FB;
  EXPECT_EQ(interp_bridge_run_interrupt(&g_cpu, 0xC0A000), 1);
  EXPECT_EQ(g_ram[0x20], 1);
  EXPECT_EQ(g_ram[0x21], 0);
  EXPECT_EQ(g_cpu.S, 0x01FF);
  EXPECT_EQ(g_cpu.PB, 0xC0);
}

TEST_F(BridgeRunTest, PlainRunThatNeverReturnsBailsAtTheStepCap) {
  rig.code(0xC08000, {0x80, 0xFE});
  uint64_t steps = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0xC08000), 0);
  EXPECT_EQ(g_interp_bridge_steps - steps, 2000000u);
  EXPECT_STREQ(interp_bridge_resume_site_name(last_resume().site), "step_cap");
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC08000u);
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
}

TEST_F(BridgeRunTest, PreOpcodeHookRedirectSkipsTheHookedInstruction) {
  static int calls;
  calls = 0;
  auto hook = [](CpuState *state, uint32_t pc) {
    calls++;
    EXPECT_EQ(pc, 0xC08000u);
    state->A = 0x77;
    interp_bridge_pre_opcode_redirect(0xC08004);
  };
  rig.code(0xC08000, {0xE6, 0x30, 0xE6, 0x30, 0x85, 0x31, 0x60});  // INC $30 x2 / STA $31 / RTS
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x408000, hook));  // bit 23 is ignored
  g_cpu.S = 0x01FD;
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0xC08000), 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(g_ram[0x30], 0);
  EXPECT_EQ(g_ram[0x31], 0x77);
}

TEST_F(BridgeRunTest, EdgesFollowThePreviousOpcodeAndMergeRepeats) {
  rig.code(0xC0B000, {0x20, 0x00, 0xB1, 0x60});  // JSR $B100 / RTS
  rig.code(0xC0B100, {0x80, 0x00, 0x60});        // BRA +0 (falls through) / RTS
  g_cpu.S = 0x01FD;
  uint64_t first = interp_bridge_edge_total();
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0xC0B000), 1);
  std::vector<InterpEdge> edges;
  for (uint64_t n = first; n < interp_bridge_edge_total(); n++) {
    InterpEdge e;
    ASSERT_TRUE(interp_bridge_edge_get(n, &e));
    edges.push_back(e);
  }
  ASSERT_EQ(edges.size(), 3u);
  EXPECT_STREQ(interp_bridge_edge_kind_name(edges[0].kind), "entry");
  EXPECT_EQ(edges[0].to_pc24, 0xC0B000u);
  EXPECT_STREQ(interp_bridge_edge_kind_name(edges[1].kind), "call");
  EXPECT_EQ(edges[1].to_pc24, 0xC0B100u);
  EXPECT_STREQ(interp_bridge_edge_kind_name(edges[2].kind), "return");
  EXPECT_EQ(edges[2].from_pc24, 0xC0B102u);
  EXPECT_EQ(edges[2].to_pc24, 0xC0B003u);
  // The same entry again merges into the newest matching edge.
  g_cpu.S = 0x01FD;
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0xC0B000), 1);
  InterpEdge entry;
  ASSERT_TRUE(interp_bridge_edge_get(first, &entry));
  EXPECT_EQ(entry.count, 2u);
  EXPECT_EQ(interp_bridge_edge_total() - first, 3u);
}

TEST_F(BridgeRunTest, StopListEndsATaskAndReportsTheFirstPcReached) {
  rig.code(0xC08000, {0xEA, 0x80, 0x01, 0xEA, 0xEA, 0xEA});  // NOP / BRA +1 / ... / NOP at $8004
  const uint32_t stops[] = {0x408004};                       // bit 23 is ignored
  uint32_t first_pc = 0;
  g_cpu.S = 0x01FD;
  EXPECT_EQ(interp_bridge_run_request({.cpu = &g_cpu,
                                       .pc24 = 0xC08000,
                                       .exit_s = g_cpu.S,
                                       .mode = kInterpModePlain,
                                       .stop_list = stops,
                                       .stop_count = 1,
                                       .reset_on_return = 1,
                                       .first_pc_out = &first_pc}),
            1);
  EXPECT_EQ(first_pc, 0xC08001u);
  EXPECT_EQ(g_pcs, (std::vector<uint32_t>{0xC08000, 0xC08001}));
  EXPECT_EQ(interp_bridge_resume_task(&g_cpu, 0xC08000, g_cpu.S, stops, 1), 1);
}

TEST_F(BridgeRunTest, StepCapReportOfASchedulerRunLeavesItsFlagRegisterUnread) {
  // The report shows the scheduler's flag byte; here the flag lives in
  // TIMEUP, whose read would acknowledge the pending IRQ.
  rig.code(0xC08000, {0xE6, 0x10, 0x80, 0xFC});  // loop: INC $10 / BRA loop
  rig.m.snes->irq_flag = 1;
  g_cpu.i = 1;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(interp_bridge_run_loop(&g_cpu, 0xC08000, 0xC0F000, 0x4211, 0), 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_STREQ(interp_bridge_resume_site_name(last_resume().site), "step_cap");
  EXPECT_EQ(rig.m.snes->irq_flag, 1);
  rig.m.snes->irq_flag = 0;
}

}  // namespace

// What a quiescent run leaves in the APU, and the catch-ups it counted.
struct ApuOutcome {
  uint64_t master, apu_cycles, catchup_calls, catchup_cycles, owed_bits;
  uint32_t deferred;
  uint8_t out_ports[4];
  std::vector<uint8_t> apu_ram;
  uint8_t port_copy;
};

// Runs a program to a deadline; with the no-op PC hook installed the bridge
// catches the APU up at every write step, without it the write steps leave
// the APU cycles to a later catch-up.
void run_write_loop(BridgeRig &rig, std::initializer_list<uint8_t> program, bool hook) {
  rig.code(0xC08000, program);
  g_interp_bridge_pc_hook = hook ? note_pc : nullptr;
  interp_bridge_set_master_deadline(g_cpu.master_clock + 60000);
  interp_bridge_run_until_quiescent(&g_cpu, 0xC08000);
  g_interp_bridge_pc_hook = nullptr;
}

// The same on a fresh console, with the catch-ups it counted.
ApuOutcome run_to_deadline(std::initializer_list<uint8_t> program, bool hook) {
  BridgeRig rig;
  uint64_t calls0, cycles0;
  snes_catchup_stats(&calls0, &cycles0);
  const uint64_t apu0 = rig.m.snes->apu->apu_cycles;
  run_write_loop(rig, program, hook);
  ApuOutcome o{};
  const Snes *snes = rig.m.snes;
  o.master = g_cpu.master_clock;
  o.apu_cycles = snes->apu->apu_cycles - apu0;
  snes_catchup_stats(&o.catchup_calls, &o.catchup_cycles);
  o.catchup_calls -= calls0;
  o.catchup_cycles -= cycles0;
  std::memcpy(&o.owed_bits, &snes->apu_cycles_owed, 8);
  o.deferred = snes->apu_cycles_deferred;
  std::memcpy(o.out_ports, snes->apu->out_ports, 4);
  o.apu_ram.assign(snes->apu->ram, snes->apu->ram + sizeof snes->apu->ram);
  o.port_copy = g_ram[0x12];
  return o;
}

TEST(BridgeApuCatchUp, WriteStepsLeaveTheApuWhereCatchingUpAtEachOfThemWould) {
  const struct {
    const char *name;
    std::initializer_list<uint8_t> program;
  } cases[] = {
      {"writes only", {0xE6, 0x10, 0x80, 0xFC}},  // INC $10 / BRA -4
      // INC $10 / LDA $2140 / STA $12 / BRA -9: a port read between writes
      {"writes and port reads", {0xE6, 0x10, 0xAD, 0x40, 0x21, 0x85, 0x12, 0x80, 0xF7}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const ApuOutcome each = run_to_deadline(c.program, true);
    const ApuOutcome batched = run_to_deadline(c.program, false);
    EXPECT_EQ(batched.deferred, 0u);
    EXPECT_EQ(batched.apu_cycles, batched.catchup_cycles);  // every counted cycle has run
    EXPECT_GT(batched.apu_cycles, 2000u);
    EXPECT_EQ(batched.master, each.master);
    EXPECT_EQ(batched.apu_cycles, each.apu_cycles);
    EXPECT_EQ(batched.catchup_calls, each.catchup_calls);
    EXPECT_EQ(batched.catchup_cycles, each.catchup_cycles);
    EXPECT_EQ(batched.owed_bits, each.owed_bits);
    EXPECT_EQ(0, std::memcmp(batched.out_ports, each.out_ports, 4));
    EXPECT_TRUE(batched.apu_ram == each.apu_ram);
    EXPECT_EQ(batched.port_copy, each.port_copy);
  }
}

// The same on the frame timeline of extended frame timing, where a
// catch-up runs the APU to the guest time of the CPU's clock: the write
// steps' catch-ups wait for the flush threshold, and the APU comes out the
// same, sample for sample. A port write waiting in the queue makes every
// catch-up happen, as it applies at the first one that finds it due.
// What the APU shows on the frame timeline, compared between a run that
// catches it up at every chance and one that leaves it for later.
struct ApuTimelineState {
  uint64_t apu_cycles, last_sync;
  uint32_t samples, queued;
  uint8_t out_ports[4], in_ports[4];
  std::vector<uint8_t> apu_ram;
};

ApuTimelineState take_apu_timeline_state(Apu *apu) {
  ApuTimelineState t{};
  t.apu_cycles = apu->apu_cycles;
  t.last_sync = g_apu_last_sync_master;
  t.samples = dsp_output_ring_write(apu_dsp(apu));
  t.queued = apu_portQueueDepth(apu);
  std::memcpy(t.out_ports, apu->out_ports, 4);
  std::memcpy(t.in_ports, apu->in_ports, 4);
  t.apu_ram.assign(apu->ram, apu->ram + sizeof apu->ram);
  return t;
}

void expect_same_apu_timeline(const ApuTimelineState &got, const ApuTimelineState &want) {
  EXPECT_EQ(got.apu_cycles, want.apu_cycles);
  EXPECT_EQ(got.last_sync, want.last_sync);
  EXPECT_EQ(got.samples, want.samples);
  EXPECT_EQ(got.queued, want.queued);
  EXPECT_EQ(0, std::memcmp(got.out_ports, want.out_ports, 4));
  EXPECT_EQ(0, std::memcmp(got.in_ports, want.in_ports, 4));
  EXPECT_TRUE(got.apu_ram == want.apu_ram);
}

struct TimelineOutcome {
  uint64_t master;
  ApuTimelineState apu;
};

TimelineOutcome run_on_timeline(std::initializer_list<uint8_t> program, bool hook) {
  BridgeRig rig;
  const uint8_t saved_extended = g_extended_frame_timing;
  g_extended_frame_timing = 1;
  Apu *apu = rig.m.snes->apu;
  rig.anchor_apu_timeline();
  run_write_loop(rig, program, hook);
  TimelineOutcome o{};
  o.master = g_cpu.master_clock;
  o.apu = take_apu_timeline_state(apu);
  rtl_apu_frame_timeline_clear();
  g_extended_frame_timing = saved_extended;
  return o;
}

TEST(BridgeApuCatchUp, OnTheFrameTimelineWriteStepsLeaveTheApuWhereCatchingUpAtEachOfThemWould) {
  const struct {
    const char *name;
    std::initializer_list<uint8_t> program;
  } cases[] = {
      {"writes only", {0xE6, 0x10, 0x80, 0xFC}},  // INC $10 / BRA -4
      // INC $10 / LDA $2140 / STA $12 / BRA -9: a port read between writes
      {"writes and port reads", {0xE6, 0x10, 0xAD, 0x40, 0x21, 0x85, 0x12, 0x80, 0xF7}},
      // INC $10 / LDA $10 / STA $2141 / BRA -9: port writes queue for the APU
      {"port writes", {0xE6, 0x10, 0xA5, 0x10, 0x8D, 0x41, 0x21, 0x80, 0xF7}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const TimelineOutcome each = run_on_timeline(c.program, true);
    const TimelineOutcome batched = run_on_timeline(c.program, false);
    EXPECT_GT(batched.apu.apu_cycles, 2000u);
    EXPECT_GT(batched.apu.samples, 60u);
    EXPECT_EQ(batched.master, each.master);
    expect_same_apu_timeline(batched.apu, each.apu);
  }
}

// An APU-port handshake on the frame timeline: the CPU writes a count to a
// port and polls it until the SPC700 echoes it back, the SPC700 counting
// between echoes. Reads that come before the SPC700 can have written a port
// skip the catch-up; with them switched off every read catches the APU up.
// Both must see the same ports at the same CPU times and leave the APU the
// same, sample for sample.
struct HandshakeOutcome {
  uint64_t master, cycles, quiet_reads;
  uint16_t a, x, y;
  uint8_t count, handshakes, cycles_left;
  std::vector<uint8_t> polls;
  uint32_t cycle_counter;
  ApuTimelineState apu;
  uint8_t spc[8];
  std::vector<uint8_t> dsp_state, timers;
};

struct HandshakeCase {
  const char *name;
  std::vector<uint8_t> cpu;    // at $C0:8000
  std::vector<uint8_t> spc;    // at $0200; empty: the boot program's port wait
  uint8_t echo_page;           // echo buffer page, 0: no echo writes
  uint8_t handshakes;          // at least this many complete
  bool quiet;                  // reads skip the catch-up
};

HandshakeOutcome run_handshake(const HandshakeCase &c, bool quiet) {
  BridgeRig rig;
  const uint8_t saved_extended = g_extended_frame_timing;
  const bool saved_quiet = g_bridge_forms.quiet_port_reads;
  g_extended_frame_timing = 1;
  g_bridge_forms.quiet_port_reads = quiet;
  rig.native();
  g_cpu.i = 1;
  Apu *apu = rig.m.snes->apu;
  if (!c.spc.empty()) {
    std::memcpy(apu->ram + 0x0200, c.spc.data(), c.spc.size());
    apu->spc->pc = 0x0200;
  }
  if (c.echo_page) {
    const uint8_t regs[][2] = {{0x6D, c.echo_page}, {0x7D, 0x01}, {0x6C, 0x00}};
    for (const auto &r : regs) {
      apu_cpuWrite(apu, 0xF2, r[0]);
      apu_cpuWrite(apu, 0xF3, r[1]);
    }
  }
  rig.code(0xC08000, {});
  uint32_t at = 0xC08000;
  for (uint8_t b : c.cpu) at = rig.code(at, {b});
  rig.anchor_apu_timeline();
  const uint64_t quiet0 = g_bridge.counts.quiet_port_read_count;
  interp_bridge_set_master_deadline(g_cpu.master_clock + 700000);
  interp_bridge_run_until_quiescent(&g_cpu, 0xC08000);
  HandshakeOutcome o{};
  o.master = g_cpu.master_clock;
  o.cycles = g_cpu.cycles;
  o.quiet_reads = g_bridge.counts.quiet_port_read_count - quiet0;
  o.a = g_cpu.A;
  o.x = g_cpu.X;
  o.y = g_cpu.Y;
  o.count = g_ram[0x12];
  o.handshakes = g_ram[0x14];
  o.polls.assign(g_ram + 0x0300, g_ram + 0x0400);
  o.apu = take_apu_timeline_state(apu);
  o.cycles_left = apu->cycles_left;
  o.cycle_counter = apu->cycle_counter;
  const Spc *spc = apu->spc;
  const uint8_t regs[8] = {spc->a, spc->x, spc->y, spc->sp, (uint8_t)spc->pc, (uint8_t)(spc->pc >> 8),
                           spc_getFlags(spc), spc->stopped};
  std::memcpy(o.spc, regs, 8);
  const uint8_t *dsp = (const uint8_t *)&apu->dsp->st;
  o.dsp_state.assign(dsp, dsp + sizeof apu->dsp->st);
  const uint8_t *timers = (const uint8_t *)apu->timer;
  o.timers.assign(timers, timers + sizeof apu->timer);
  rtl_apu_frame_timeline_clear();
  g_extended_frame_timing = saved_extended;
  g_bridge_forms.quiet_port_reads = saved_quiet;
  return o;
}

TEST(BridgeApuCatchUp, PortReadsTheSpcCannotHaveAnsweredYetSeeWhatCatchingUpAtEachWouldShow) {
  // loop: INC $12 / LDA $12 / STA $2141 / LDX #0 / wait: INX / CMP $2141 / BNE wait /
  // TXA / LDY $12 / STA $0300,Y / INC $14 / BRA loop: each handshake's count of
  // polls goes into a ring, so a port seen one read early or late shows.
  const std::vector<uint8_t> byte_handshake = {0xE6, 0x12, 0xA5, 0x12, 0x8D, 0x41, 0x21, 0xA2, 0x00,
                                               0xE8, 0xCD, 0x41, 0x21, 0xD0, 0xFA, 0x8A, 0xA4, 0x12,
                                               0x99, 0x00, 0x03, 0xE6, 0x14, 0x80, 0xE7};
  // The same with a 16-bit accumulator on ports 0 and 1 (word reads), after REP #$20.
  const std::vector<uint8_t> word_handshake = {0xC2, 0x20, 0xE6, 0x12, 0xA5, 0x12, 0x8D, 0x40, 0x21,
                                               0xA2, 0x00, 0xE8, 0xCD, 0x40, 0x21, 0xD0, 0xFA, 0x8A,
                                               0xA4, 0x12, 0x99, 0x00, 0x03, 0xE6, 0x14, 0x80, 0xE7};
  // The port read, counted over, and written back as soon as the count
  // ends: MOV A,$F5 / count / MOV $F5,A / BRA to the start, or for both
  // ports MOVW YA,$F4 / count / MOVW $F4,YA / BRA.
  auto counting = [](bool word, std::initializer_list<uint8_t> count) {
    std::vector<uint8_t> code(2 + count.size() + 4);
    code[0] = word ? 0xBA : 0xE4;
    code[1] = word ? 0xF4 : 0xF5;
    std::copy(count.begin(), count.end(), code.begin() + 2);
    const size_t tail = 2 + count.size();
    code[tail] = word ? 0xDA : 0xC4;
    code[tail + 1] = word ? 0xF4 : 0xF5;
    code[tail + 2] = 0x2F;
    code[tail + 3] = (uint8_t)(-(int)code.size());
    return code;
  };
  const std::vector<uint8_t> dec_x = counting(false, {0xCD, 0xA0, 0x1D, 0xD0, 0xFD});  // MOV X,#160 / DEC X / BNE -3
  const std::vector<uint8_t> dec_y = counting(false, {0x8D, 0x00, 0xDC, 0xD0, 0xFD});  // MOV Y,#0 (256) / DEC Y / BNE
  const std::vector<uint8_t> dbnz_y = counting(false, {0x8D, 0x90, 0xFE, 0xFE});       // MOV Y,#144 / DBNZ Y,-2
  const std::vector<uint8_t> dec_x_word = counting(true, {0xCD, 0xA0, 0x1D, 0xD0, 0xFD});
  // Timer 2 every 16 steps; then MOV A,$F5 / wait: MOV X,$FF / BEQ wait / MOV $F5,A / BRA to the MOV A.
  const std::vector<uint8_t> timer_wait = {0x8F, 0x10, 0xFC, 0x8F, 0x04, 0xF1, 0xE4, 0xF5,
                                           0xF8, 0xFF, 0xF0, 0xFC, 0xC4, 0xF5, 0x2F, 0xF6};
  const std::vector<uint8_t> straight = counting(true, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // NOPs, no loop
  const HandshakeCase cases[] = {
      {"DEC X loop", byte_handshake, dec_x, 0, 10, true},
      {"DEC Y loop", byte_handshake, dec_y, 0, 5, true},
      {"DEC X loop, word reads", word_handshake, dec_x_word, 0, 10, true},
      {"DBNZ Y loop, echo elsewhere", byte_handshake, dbnz_y, 0x40, 10, true},
      // The echo writes wipe the program before long.
      {"DEC X loop under the echo buffer", byte_handshake, dec_x, 0x02, 0, false},
      {"timer wait", byte_handshake, timer_wait, 0, 10, true},
      {"no loop", word_handshake, straight, 0, 5, false},
      {"boot program waiting on port 0", byte_handshake, {}, 0, 0, true},
  };
  for (const HandshakeCase &c : cases) {
    SCOPED_TRACE(c.name);
    const HandshakeOutcome each = run_handshake(c, false);
    const HandshakeOutcome quiet = run_handshake(c, true);
    EXPECT_EQ(each.quiet_reads, 0u);
    if (c.quiet) {
      EXPECT_GT(quiet.quiet_reads, 1000u);
    }
    EXPECT_GE(each.handshakes, c.handshakes);
    EXPECT_GT(each.apu.samples, 500u);
    EXPECT_EQ(quiet.master, each.master);
    EXPECT_EQ(quiet.cycles, each.cycles);
    EXPECT_EQ(quiet.a, each.a);
    EXPECT_EQ(quiet.x, each.x);
    EXPECT_EQ(quiet.y, each.y);
    EXPECT_EQ(quiet.count, each.count);
    EXPECT_EQ(quiet.handshakes, each.handshakes);
    EXPECT_TRUE(quiet.polls == each.polls);
    expect_same_apu_timeline(quiet.apu, each.apu);
    EXPECT_EQ(quiet.cycles_left, each.cycles_left);
    EXPECT_EQ(quiet.cycle_counter, each.cycle_counter);
    EXPECT_EQ(0, std::memcmp(quiet.spc, each.spc, 8));
    EXPECT_TRUE(quiet.dsp_state == each.dsp_state);
    EXPECT_TRUE(quiet.timers == each.timers);
  }
}

namespace {

// What a quiescent run leaves in the beam and in the guest's notes of it.
struct BeamOutcome {
  uint64_t master, cycles, snes_master;
  uint16_t hpos, vpos, joypad_busy;
  uint8_t vblank, irq_flag, nmi_flag, site;
  uint32_t irqs_raised, late_checks, irqless_frames;
  std::vector<uint8_t> notes;
};

// A loop of plain work-RAM steps that every eighth time round latches the H
// and V counters and reads the H counter, HVBJOY and TIMEUP into a ring at
// $7E:2000, with NMITIMEN set to `nmitimen` (H-IRQ at H $40, V-IRQ at line 5,
// auto joypad), run for two frames. With the PC hook installed every step
// moves the beam; without it the steps between the reads leave it behind.
BeamOutcome run_beam_reader(uint8_t nmitimen, bool hook) {
  BridgeRig rig;
  rig.code(0xC08000, {
                         0xE2, 0x30,              // SEP #$30
                         0xA9, nmitimen,          // LDA #nmitimen
                         0x8D, 0x00, 0x42,        // STA $4200
                         0xA9, 0x40,              // LDA #$40
                         0x8D, 0x07, 0x42,        // STA $4207
                         0x9C, 0x08, 0x42,        // STZ $4208
                         0xA9, 0x05,              // LDA #$05
                         0x8D, 0x09, 0x42,        // STA $4209
                         0x9C, 0x0A, 0x42,        // STZ $420A
                         0xA2, 0x00,              // LDX #0
                         0xE6, 0x10,              // loop: INC $10
                         0xA5, 0x10,              // LDA $10
                         0x29, 0x07,              // AND #7
                         0xD0, 0xF8,              // BNE loop
                         0xAD, 0x37, 0x21,        // LDA $2137
                         0xAD, 0x3C, 0x21,        // LDA $213C
                         0x9F, 0x00, 0x20, 0x7E,  // STA $7E2000,X
                         0xE8,                    // INX
                         0xAD, 0x12, 0x42,        // LDA $4212
                         0x9F, 0x00, 0x20, 0x7E,  // STA $7E2000,X
                         0xE8,                    // INX
                         0xAD, 0x11, 0x42,        // LDA $4211
                         0x9F, 0x00, 0x20, 0x7E,  // STA $7E2000,X
                         0xE8,                    // INX
                         0x80, 0xDB,              // BRA loop
                     });
  g_cpu.i = 1;
  g_interp_bridge_pc_hook = hook ? note_pc : nullptr;
  interp_bridge_set_master_deadline(g_cpu.master_clock + 2 * kMasterClocksPerFrame);
  interp_bridge_run_until_quiescent(&g_cpu, 0xC08000);
  g_interp_bridge_pc_hook = nullptr;
  const Snes *snes = rig.m.snes;
  BeamOutcome o{};
  o.master = g_cpu.master_clock;
  o.cycles = g_cpu.cycles;
  o.snes_master = snes->master_clock;
  o.hpos = snes->hpos;
  o.vpos = snes->vpos;
  o.joypad_busy = snes->auto_joypad_busy;
  o.vblank = snes->vblank;
  o.irq_flag = snes->irq_flag;
  o.nmi_flag = snes->beam_nmi_flag;
  ResumeRingEntry e{};
  interp_bridge_resume_get(interp_bridge_resume_total() - 1, &e);
  o.site = e.site;
  o.irqs_raised = snes->irq_diag.irqs_raised;
  o.late_checks = snes->irq_diag.late_checks;
  o.irqless_frames = snes->irq_diag.irqless_frames;
  o.notes.assign(g_ram + 0x2000, g_ram + 0x2100);
  o.notes.push_back(g_ram[0x10]);
  return o;
}

}  // namespace

TEST(BridgeBeamLag, StepsThatLeaveTheBeamBehindShowItWhereMovingItAtEveryStepWould) {
  for (uint8_t nmitimen : {0x31, 0x11, 0x21, 0x01, 0x00}) {
    SCOPED_TRACE(nmitimen);
    const BeamOutcome each = run_beam_reader(nmitimen, true);
    const BeamOutcome lagged = run_beam_reader(nmitimen, false);
    EXPECT_GT(lagged.master, 2 * kMasterClocksPerFrame - 100);
    EXPECT_EQ(lagged.master, each.master);
    EXPECT_EQ(lagged.cycles, each.cycles);
    EXPECT_EQ(lagged.snes_master, lagged.master);
    EXPECT_EQ(lagged.snes_master, each.snes_master);
    EXPECT_EQ(lagged.hpos, each.hpos);
    EXPECT_EQ(lagged.vpos, each.vpos);
    EXPECT_EQ(lagged.joypad_busy, each.joypad_busy);
    EXPECT_EQ(lagged.vblank, each.vblank);
    EXPECT_EQ(lagged.irq_flag, each.irq_flag);
    EXPECT_EQ(lagged.nmi_flag, each.nmi_flag);
    EXPECT_EQ(lagged.site, each.site);
    EXPECT_EQ(lagged.irqs_raised, each.irqs_raised);
    EXPECT_EQ(lagged.late_checks, each.late_checks);
    EXPECT_EQ(lagged.irqless_frames, each.irqless_frames);
    EXPECT_TRUE(lagged.notes == each.notes);
    if (nmitimen & 0x30) {
      EXPECT_GT(lagged.irqs_raised, 0u);
    }
  }
}
