#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "console/cart.h"
#include "console/dma.h"
#include "console/snes.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/bridge/bridge_idle_slots.h"
#include "runtime/recomp/tier_dispatch.h"
#include "support/bridge_rig.h"

namespace {

std::vector<std::pair<uint32_t, uint64_t>> g_seen;  // (PC, master clock) before each instruction
void note_pc(uint32_t pc, uint8_t, uint8_t) { g_seen.push_back({pc, g_cpu.master_clock}); }

struct BridgeQuiesceTest : ::testing::Test {
  BridgeRig rig;
  void SetUp() override {
    g_seen.clear();
    g_interp_bridge_pc_hook = note_pc;
  }
  static ResumeRingEntry last_resume() {
    ResumeRingEntry e{};
    interp_bridge_resume_get(interp_bridge_resume_total() - 1, &e);
    return e;
  }
  static const char *last_site() { return interp_bridge_resume_site_name(last_resume().site); }
  uint64_t first_master_at(uint32_t pc) {
    for (auto &s : g_seen)
      if (s.first == pc) return s.second;
    return ~0ull;
  }
};

TEST_F(BridgeQuiesceTest, IdleCheckEndsASpinAtTheStepTheRingWrapsOn) {
  struct Case {
    int prelude_nops;
    std::vector<uint8_t> loop;
    uint64_t executions;
    uint32_t resume;
  } cases[] = {
      {0, {0x80, 0xFE}, 65, 0xC08000},          // BRA -2
      {0, {0xEA, 0x80, 0xFD}, 66, 0xC08000},    // NOP / BRA -3
      {100, {0x80, 0xFE}, 129, 0xC08064},       // the spin first reached at step 100
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.executions);
    uint32_t at = 0xC08000;
    for (int k = 0; k < c.prelude_nops; k++) at = rig.code(at, {0xEA});
    for (uint8_t b : c.loop) at = rig.code(at, {b});
    interp_bridge_set_master_deadline(g_cpu.master_clock + 10000000);
    uint64_t steps = g_interp_bridge_steps;
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC08000), 1);
    EXPECT_EQ(g_interp_bridge_steps - steps, c.executions);
    EXPECT_STREQ(last_site(), "quiescent");
    EXPECT_EQ(interp_bridge_lle_resume_pc(), c.resume);
    EXPECT_EQ(interp_bridge_lle_took_quiescent(), 1);
    EXPECT_EQ(interp_bridge_lle_took_quiescent(), 0);
  }
}

TEST_F(BridgeQuiesceTest, APollOfADynamicRegisterIsNeverQuiescent) {
  rig.code(0xC08000, {0xAD, 0x12, 0x42, 0x80, 0xFB});  // LDA $4212 / BRA -5
  uint64_t deadline = g_cpu.master_clock + 30000;
  interp_bridge_set_master_deadline(deadline);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC08000), 1);
  EXPECT_STREQ(last_site(), "deadline");
  EXPECT_GE(g_cpu.master_clock, deadline);
}

TEST_F(BridgeQuiesceTest, RegisteredIdlePollReplaysTheLoopCostsUpToTheDeadline) {
  rig.code(0xC08000, {0x80, 0xFE});  // BRA -2: 3 cycles, 22 master clocks
  ASSERT_TRUE(interp_bridge_set_idle_poll(0xC08000));
  uint64_t master = g_cpu.master_clock, cycles = g_cpu.cycles, steps = g_interp_bridge_steps;
  uint64_t deadline = master + 100000;
  interp_bridge_set_master_deadline(deadline);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC08000), 1);
  EXPECT_STREQ(last_site(), "deadline");
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC08000u);
  EXPECT_GE(g_cpu.master_clock, deadline);
  EXPECT_LT(g_cpu.master_clock, deadline + 22);
  EXPECT_EQ(g_cpu.master_clock - master, (g_interp_bridge_steps - steps) * 22);
  EXPECT_EQ(g_cpu.cycles - cycles, (g_interp_bridge_steps - steps) * 3);
  EXPECT_EQ(g_seen.size(), 65u);  // executed before the replay took over
  EXPECT_EQ(rig.m.snes->master_clock, g_cpu.master_clock);
}

TEST_F(BridgeQuiesceTest, ReplayIsRefusedForLongCyclesIrqsAndCoprocessorsAndHdmaToThePortArea) {
  EXPECT_TRUE(bridge_idle_replay_allowed(1, 1));
  EXPECT_TRUE(bridge_idle_replay_allowed(1, 32));
  EXPECT_FALSE(bridge_idle_replay_allowed(1, 33));
  EXPECT_FALSE(bridge_idle_replay_allowed(1, 0));
  rig.m.snes->v_irq_enabled = 1;
  EXPECT_FALSE(bridge_idle_replay_allowed(0, 4));
  EXPECT_TRUE(bridge_idle_replay_allowed(1, 4));
  rig.m.snes->v_irq_enabled = 0;
  int dummy = 0;
  rig.m.snes->cart->superfx = reinterpret_cast<SuperFx *>(&dummy);
  EXPECT_FALSE(bridge_idle_replay_allowed(1, 4));
  rig.m.snes->cart->superfx = nullptr;
  DmaChannel &ch = rig.m.snes->dma->channel[3];
  ch.hdma_active = 1;
  ch.terminated = 0;
  ch.b_adr = 0x80;
  EXPECT_FALSE(bridge_idle_replay_allowed(1, 4));
  ch.b_adr = 0x18;
  EXPECT_TRUE(bridge_idle_replay_allowed(1, 4));
  ch.hdma_active = 0;
}

struct D9Case {
  uint16_t vtime;
  uint64_t deadline_after;
  uint8_t irq_flag;
  const char *site;
  uint32_t resume;
  bool skipped;
  uint64_t master;
};

TEST_F(BridgeQuiesceTest, DpD9SpinIsSkippedOnlyUnderItsOwnIrqSetting) {
  const D9Case cases[] = {
      {216, 3600, 0, "d9_deadline", 0xC084B2, true, 3600},  // 100 iterations of 36 clocks
      {216, 3590, 0, "d9_deadline", 0xC084B2, true, 3600},  // the 100th LDA ends at 3582, its BEQ at 3600
      {216, 3600, 1, "d9_irq", 0xC084B2, true, 0},
      {215, 3600, 0, "deadline", 0, false, 0},              // interpreted instruction by instruction
  };
  for (const D9Case &c : cases) {
    SCOPED_TRACE(c.site);
    rig.code(0xC084B2, {0xA5, 0xD9, 0xF0, 0xFC, 0xCB});  // LDA $D9 / BEQ -4 / WAI
    g_ram[0xD9] = 0;
    rig.m.snes->v_irq_enabled = 1;
    rig.m.snes->vtime = c.vtime;
    rig.m.snes->irq_flag = c.irq_flag;
    g_cpu.D = 0;
    g_cpu.i = 0;
    uint64_t master = g_cpu.master_clock, cycles = g_cpu.cycles, steps = g_interp_bridge_steps;
    interp_bridge_set_master_deadline(master + c.deadline_after);
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC084B2), 1);
    EXPECT_STREQ(last_site(), c.site);
    if (c.skipped) {
      EXPECT_EQ(interp_bridge_lle_resume_pc(), c.resume);
      EXPECT_EQ(g_interp_bridge_steps - steps, 0u);
      EXPECT_EQ(g_cpu.master_clock - master, c.master);
      EXPECT_EQ(g_cpu.cycles - cycles, c.master / 6);
      EXPECT_EQ(rig.m.snes->master_clock, g_cpu.master_clock);
    } else {
      EXPECT_GT(g_interp_bridge_steps - steps, 100u);
    }
    rig.m.snes->irq_flag = 0;
  }
  // A set flag leaves the loop through its fall-through path, behind the
  // branch's offset byte.
  g_ram[0xD9] = 1;
  rig.m.snes->vtime = 216;
  interp_bridge_set_master_deadline(g_cpu.master_clock + 3600);
  uint64_t master = g_cpu.master_clock;
  g_seen.clear();
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC084B2), 1);
  EXPECT_STREQ(last_site(), "wai");
  EXPECT_EQ(g_cpu.A & 0xFF, 1);
  EXPECT_EQ(first_master_at(0xC084B6), master + 18 + 12);
  EXPECT_EQ(g_seen.size(), 1u);
}

struct VffCase {
  uint32_t frame;
  uint8_t v_irq;
  uint16_t vtime;
};

TEST_F(BridgeQuiesceTest, VblankPollJumpsToTheFirstPassThatCanSeeTheState) {
  rig.code(0xC0849E, {0xAD, 0x12, 0x42, 0x10, 0xFB, 0xCB});  // LDA $4212 / BPL -5 / WAI
  const uint64_t start = 100 * 1364 + 50;                     // line 100 of the frame
  const uint64_t to_vblank = 225 * 1364 - start;
  const uint64_t to_irq_line = 200 * 1364 - start - 1;
  const VffCase cases[] = {{10, 0, 0}, {11, 0, 0}, {11, 1, 200}};
  const uint64_t expected[] = {
      start,                                            // too early in the run of the game
      start + (to_vblank + 41) / 42 * 42,               // whole periods reaching line 225
      start + to_irq_line - to_irq_line % 42,           // short of the IRQ line by less than a period
  };
  for (int k = 0; k < 3; k++) {
    const VffCase &c = cases[k];
    SCOPED_TRACE(k);
    Snes *snes = rig.m.snes;
    snes->master_clock = 0;
    snes->hpos = snes->vpos = 0;
    snes->vblank = 0;
    snes->irq_flag = 0;
    snes->v_irq_enabled = c.v_irq;
    snes->vtime = c.vtime;
    g_cpu.master_clock = start;
    snes_sync_master_clock(snes, start);
    ASSERT_EQ(snes->vpos, 100);
    snes_frame_counter = c.frame;
    g_cpu.i = 0;
    g_seen.clear();
    interp_bridge_set_master_deadline(0);
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC0849E), 1);
    EXPECT_EQ(first_master_at(0xC0849E), expected[k]);
    if (k == 1) {
      EXPECT_EQ(interp_bridge_apu_pending_master() < 188220, true);
      EXPECT_STREQ(last_site(), "wai");
    }
  }
  snes_frame_counter = 0;
}

TEST_F(BridgeQuiesceTest, SchedulerPollGatesYieldFromStablePollsAndJoypadWaits) {
  // LDA $4218 / BNE +5 / LDA $4219 / BEQ back to the first LDA.
  rig.code(0xC08000, {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42, 0xF0, 0xF6});
  EXPECT_EQ(interp_bridge_run_scheduler(&g_cpu, 0xC08000, 0xC0F000, 0x0100), 1);
  EXPECT_STREQ(last_site(), "joypad_wait");
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC08000u);
  EXPECT_STREQ(interp_bridge_resume_kind_name(last_resume().kind), "set");

  rig.code(0xC08100, {0xA5, 0x10, 0xF0, 0xFC});  // LDA $10 / BEQ -4
  g_ram[0x10] = 0;
  g_seen.clear();
  EXPECT_EQ(interp_bridge_run_scheduler(&g_cpu, 0xC08100, 0xC0F000, 0x0100), 1);
  EXPECT_STREQ(last_site(), "stable_poll");
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC08100u);
  EXPECT_EQ(g_seen.size(), 4u);  // two passes: the second head matches the first
  EXPECT_FALSE(interp_bridge_in_lle_scheduler());
}

TEST_F(BridgeQuiesceTest, SchedulerYieldFlagEndsTheRunAtTheYieldPc) {
  // The scheduler's wait loop: LDA $0100 / BNE -5, left when the flag reads 0.
  rig.code(0xC08000, {0xEA, 0xAD, 0x00, 0x01, 0xD0, 0xFB});
  g_ram[0x0100] = 0;
  EXPECT_EQ(interp_bridge_run_loop(&g_cpu, 0xC08000, 0xC08001, 0x0100, 0), 1);
  EXPECT_STREQ(last_site(), "yield_flag");
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC08001u);
  EXPECT_EQ(g_seen.size(), 1u);
}

uint32_t handing_off_body(CpuState *s) {
  // A body calling back into interpreted code that reaches the scheduler's
  // yield point with the flag raised.
  return (uint32_t)interp_tier_dispatch(s, 0xC08800);
}

TEST_F(BridgeQuiesceTest, NestedRunHandsTheYieldToItsScheduler) {
  rig.code(0xC08000, {0x20, 0x00, 0x90, 0xCB});
  rig.code(0xC08800, {0xEA, 0xCB});
  rig.body(0xC09000, handing_off_body);
  g_ram[0x0100] = 1;
  EXPECT_EQ(interp_bridge_run_loop(&g_cpu, 0xC08000, 0xC08800, 0x0100, 1), 1);
  ResumeRingEntry handoff{}, consume{}, exit{};
  uint64_t n = interp_bridge_resume_total();
  interp_bridge_resume_get(n - 3, &handoff);
  interp_bridge_resume_get(n - 2, &consume);
  interp_bridge_resume_get(n - 1, &exit);
  EXPECT_STREQ(interp_bridge_resume_site_name(handoff.site), "nested_handoff");
  EXPECT_EQ(handoff.bridge_depth, 2);
  EXPECT_STREQ(interp_bridge_resume_site_name(consume.site), "yield_unwind");
  EXPECT_STREQ(interp_bridge_resume_site_name(exit.site), "yield_flag");
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC08800u);
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
}

}  // namespace

namespace {

// A spin's counted step goes on as any other.
BridgeHeadResult going_on(BridgeHeadResult h) { return h == kHeadSpinCounted ? kHeadContinue : h; }

// One step's state, written into both runs' registers alike.
void set_both_cpus(Interp816Cpu *a, Interp816Cpu *b, uint16_t pc, uint16_t acc, uint16_t x) {
  for (Interp816Cpu *c : {a, b}) {
    c->PB = 0xC0;
    c->PC = pc;
    c->A = acc;
    c->X = x;
    c->m = 1;
    c->x = 1;
  }
}

// The read epochs put back, as a reset of the epochs does.
void put_back_read_epochs() {
  g_bridge.bus.idle_live_epoch = g_bridge.bus.idle_live_epoch / 2;
  g_bridge.bus.continuous_read_epoch = g_bridge.bus.continuous_read_epoch / 2;
}

}  // namespace

// The idle check skips the slots no state can match through its bucket and
// idle-live lists; walking every slot of the step's list is the reference.
// Both are fed the same seeded sequence of states (a few PCs, registers and
// flags, epochs that move as reads and writes would move them, counter
// resets, and now and then epochs put back as a reset does) and must record
// the same slots and end the run at the same step.
struct IdleSequence {
  std::mt19937 rng;
  // A loop of `period` PCs whose registers change now and then, in a phase
  // that reads nothing dynamic, polls a register or writes.
  int period = 2, at = 0, phase = 0;
  uint16_t acc = 0, x = 0;
  uint8_t z = 0;
  explicit IdleSequence(uint32_t seed) : rng(seed) {}
  uint32_t pick(uint32_t n) { return (uint32_t)(rng() % n); }
  // The state of one step, written into both runs' registers.
  void next_state(Interp816Cpu *a, Interp816Cpu *b) {
    if (pick(100) == 0) period = 1 + (int)pick(4);
    if (pick(40) == 0) acc = (uint16_t)pick(3);
    if (pick(60) == 0) x = (uint16_t)pick(2);
    if (pick(30) == 0) z ^= 1;
    if (pick(150) == 0) phase = (int)pick(3);
    at = (at + 1) % period;
    set_both_cpus(a, b, (uint16_t)(0x8000 + 3 * at), acc, x);
    a->z = b->z = z;
  }
  void move_epochs() {
    if (pick(2048) == 0) put_back_read_epochs();
    switch (phase) {
      case 0:  // an idle loop: now and then a read of a registered poll
        if (pick(50) == 0) g_bridge.bus.continuous_read_epoch++;
        break;
      case 1:  // a poll: a dynamic read at the loop's head, sometimes volatile
        if (at == 0) {
          g_bridge.bus.continuous_read_epoch++;
          g_bridge.bus.idle_live_epoch++;
          if (pick(2)) g_bridge.bus.volatile_read_epoch++;
        }
        break;
      default:  // writes
        if (pick(4) == 0) g_bridge.write_epoch++;
        break;
    }
  }
};

// A quiescent run of the main CPU that no step cap ends.
void start_quiescent_run(BridgeRun &r) {
  r = BridgeRun{};
  r.state = &g_cpu;
  r.mode = kInterpModeQuiescent;
  r.step_cap = 1000000;
}

void expect_same_slots(const BridgeRun &a, const BridgeRun &b) {
  for (int k = 0; k < kBridgeIdleSlots; k++) {
    const BridgeIdleSlot &s = a.idle[k], &t = b.idle[k];
    ASSERT_TRUE(same_regs(s.regs, t.regs)) << k;
    ASSERT_EQ(s.pc, t.pc) << k;
    ASSERT_EQ(s.pc_key, t.pc_key) << k;
    ASSERT_EQ(s.step, t.step) << k;
    ASSERT_EQ(s.repeat, t.repeat) << k;
    ASSERT_EQ(s.replay, t.replay) << k;
    ASSERT_EQ(s.write_epoch, t.write_epoch) << k;
    ASSERT_EQ(s.continuous_epoch, t.continuous_epoch) << k;
    ASSERT_EQ(s.live_epoch, t.live_epoch) << k;
    ASSERT_EQ(s.volatile_epoch, t.volatile_epoch) << k;
  }
  for (int k = 0; k < kBridgePcKeys; k++) ASSERT_EQ(a.pc_slots[k], b.pc_slots[k]) << k;
}

TEST_F(BridgeQuiesceTest, IdleCheckDecidesAsAWalkOfEverySlotOnSeededSequences) {
  // A registered poll makes the check count replays; without a deadline it
  // never starts one, so both runs see the same console throughout.
  ASSERT_TRUE(interp_bridge_set_idle_poll(0xC08003));
  interp_bridge_set_master_deadline(0);
  auto fast = std::make_unique<BridgeRun>();
  auto full = std::make_unique<BridgeRun>();
  int exits = 0, repeats = 0, replays = 0;
  for (uint32_t seed = 1; seed <= 24; seed++) {
    SCOPED_TRACE(seed);
    IdleSequence seq(seed);
    for (BridgeRun *r : {fast.get(), full.get()}) {
      start_quiescent_run(*r);
      bridge_idle_reset(*r);
    }
    for (int64_t step = 0; step < 3000; step++) {
      seq.next_state(&fast->cpu, &full->cpu);
      fast->step = full->step = step;
      int32_t result_fast = -1, result_full = -1;
      const BridgeHeadResult h_fast = bridge_idle_check(*fast, &result_fast);
      const BridgeHeadResult h_full = bridge_idle_check_walk_all(*full, &result_full);
      ASSERT_EQ(h_fast, h_full) << "step " << step;
      ASSERT_EQ(result_fast, result_full) << "step " << step;
      expect_same_slots(*fast, *full);
      if (HasFatalFailure()) return;
      const BridgeIdleSlot &recorded = fast->idle[step & 63];
      if (h_fast == kHeadContinue && recorded.step == (int32_t)step) {
        repeats += recorded.repeat > 0;
        replays += recorded.replay > 0;
      }
      if (h_fast == kHeadReturn) {
        exits++;
        for (BridgeRun *r : {fast.get(), full.get()}) bridge_idle_reset(*r);
      }
      seq.move_epochs();
    }
  }
  interp_bridge_clear_idle_polls();
  // The sequences reach every outcome.
  EXPECT_GT(exits, 100);
  EXPECT_GT(repeats, 1000);
  EXPECT_GT(replays, 1000);
}

// The plain loop's check (no idle poll registered) against the general one
// on the same sequences, step by step: the same outcomes, and the same slots
// once a spin it follows by step and repeat count alone is written out.
TEST_F(BridgeQuiesceTest, PlainIdleCheckDecidesAsTheGeneralOneStepByStep) {
  interp_bridge_clear_idle_polls();
  interp_bridge_set_master_deadline(0);
  auto plain = std::make_unique<BridgeRun>();
  auto general = std::make_unique<BridgeRun>();
  auto settled = std::make_unique<BridgeRun>();
  auto reset = [&](BridgeRun &r, bool general_check) {
    g_bridge_forms.idle_plain_check_off = general_check;
    bridge_idle_reset(r);
    g_bridge_forms.idle_plain_check_off = false;
  };
  int exits = 0, spin_steps = 0, spins_left = 0;
  for (uint32_t seed = 1; seed <= 24; seed++) {
    SCOPED_TRACE(seed);
    IdleSequence seq(seed);
    for (BridgeRun *r : {plain.get(), general.get()}) {
      start_quiescent_run(*r);
    }
    reset(*plain, false);
    reset(*general, true);
    bool spinning = false;
    for (int64_t step = 0; step < 3000; step++) {
      seq.next_state(&plain->cpu, &general->cpu);
      plain->step = general->step = step;
      const uint32_t pc = bridge_run_pc(*plain);
      int32_t result_plain = -1, result_general = -1;
      const BridgeHeadResult h_plain = going_on(bridge_idle_check_step<true>(*plain, pc, &result_plain));
      const BridgeHeadResult h_general = going_on(bridge_idle_check_step<true>(*general, pc, &result_general));
      ASSERT_EQ(h_plain, h_general) << "step " << step;
      ASSERT_EQ(result_plain, result_general) << "step " << step;
      const bool spin = plain->live_plain == kBridgeSpinLive;
      spin_steps += spin;
      spins_left += spinning && !spin && h_plain == kHeadContinue;
      spinning = spin;
      *settled = *plain;
      bridge_idle_settle(*settled);
      // A run's slots; the rest hold what an earlier run left (a spin's
      // slots as far as it wrote them, when a spin ended the run).
      for (int k = 0; k < kBridgeIdleSlots; k++) {
        ASSERT_EQ(settled->idle[k].pc_key, general->idle[k].pc_key) << "step " << step << " slot " << k;
        if (general->idle[k].pc_key == kBridgeNoPcKey) continue;
        const BridgeIdleSlot &s = settled->idle[k], &t = general->idle[k];
        ASSERT_TRUE(same_regs(s.regs, t.regs))
            << "step " << step << " slot " << k;
        ASSERT_EQ(s.pc, t.pc) << k;
        ASSERT_EQ(s.pc_key, t.pc_key) << k;
        ASSERT_EQ(s.step, t.step) << k;
        ASSERT_EQ(s.repeat, t.repeat) << k;
        ASSERT_EQ(s.replay, t.replay) << k;
        ASSERT_EQ(s.write_epoch, t.write_epoch) << k;
        ASSERT_EQ(s.continuous_epoch, t.continuous_epoch) << k;
        ASSERT_EQ(s.live_epoch, t.live_epoch) << k;
        ASSERT_EQ(s.volatile_epoch, t.volatile_epoch) << k;
      }
      for (int k = 0; k < kBridgePcKeys; k++) ASSERT_EQ(settled->pc_slots[k], general->pc_slots[k]) << k;
      ASSERT_EQ(settled->live_slots, general->live_slots) << "step " << step;
      ASSERT_EQ(settled->live_seen, general->live_seen) << "step " << step;
      ASSERT_EQ(settled->live_ordered, general->live_ordered) << "step " << step;
      if (HasFatalFailure()) return;
      if (h_plain == kHeadReturn) {
        exits++;
        reset(*plain, false);
        reset(*general, true);
        spinning = false;
      }
      seq.move_epochs();
    }
  }
  // The sequences end runs, spin, and leave spins for other states.
  EXPECT_GT(exits, 50);
  EXPECT_GT(spin_steps, 1000);
  EXPECT_GT(spins_left, 20);
}

namespace {

// Steps of a guest that spins: a BRA -2 (one state, step after step), or a
// short loop counting down into one, broken now and then by an interrupt's
// few steps, a write, a read of a dynamic register, a step the check does
// not see, or the end of the run at a deadline.
struct SpinSequence {
  std::mt19937 rng;
  int period = 1, at = 0, count_down = 0, irq_left = 0;
  uint16_t acc = 0;
  explicit SpinSequence(uint32_t seed) : rng(seed) {}
  uint32_t pick(uint32_t n) { return (uint32_t)(rng() % n); }
  void next_state(Interp816Cpu *a, Interp816Cpu *b) {
    if (pick(250) == 0) {
      period = 2 + (int)pick(3);
      count_down = (int)pick(30);
    }
    if (pick(180) == 0) irq_left = 2 + (int)pick(6);
    uint16_t pc, x = 0;
    if (irq_left > 0) {
      irq_left--;
      pc = (uint16_t)(0x9000 + 2 * irq_left);
    } else if (count_down > 0) {
      count_down--;
      at = (at + 1) % period;
      pc = (uint16_t)(0x8000 + 2 * at);
      x = (uint16_t)count_down;
    } else {
      pc = 0x8010;  // BRA -2
    }
    if (pick(400) == 0) acc = (uint16_t)pick(3);
    set_both_cpus(a, b, pc, acc, x);
  }
  void move_epochs() {
    if (pick(3000) == 0) put_back_read_epochs();
    if (pick(150) == 0) g_bridge.write_epoch++;
    if (pick(120) == 0) {
      g_bridge.bus.continuous_read_epoch++;
      if (pick(2)) g_bridge.bus.idle_live_epoch++;
      if (pick(2)) g_bridge.bus.volatile_read_epoch++;
    }
  }
};

// A run as the yield probe is shown it.
std::unique_ptr<BridgeRun> g_probed;
void keep_probed(const BridgeRun &r) { *g_probed = r; }

void expect_same_run_state(const BridgeRun &a, const BridgeRun &b) {
  expect_same_slots(a, b);
  ASSERT_EQ(a.live_slots, b.live_slots);
  ASSERT_EQ(a.live_seen, b.live_seen);
  ASSERT_EQ(a.live_ordered, b.live_ordered);
  ASSERT_EQ(a.live_plain, b.live_plain);
  ASSERT_EQ(a.bucket_known, b.bucket_known);
  for (int k = 0; k < kBridgeBuckets; k++) ASSERT_EQ(a.bucket_slots[k], b.bucket_slots[k]) << k;
  ASSERT_EQ(a.walk_step, b.walk_step);
  ASSERT_EQ(a.spin_from, b.spin_from);
  ASSERT_EQ(a.spin_next, b.spin_next);
  ASSERT_EQ(a.spin_end, b.spin_end);
  ASSERT_EQ(a.spin_first, b.spin_first);
}

}  // namespace

// A spin's start works out the step it will end the run at and leaves its
// slots for the settle to write; followed step by step instead, the same
// seeded spins (and the same probes of the run at its end) come out alike:
// the same outcomes at the same steps, and the same slots, lists and spin
// fields once settled, at every step.
TEST_F(BridgeQuiesceTest, SpinEndsTheRunAndSettlesAsWhenFollowedStepByStep) {
  interp_bridge_clear_idle_polls();
  interp_bridge_set_master_deadline(0);
  auto planned = std::make_unique<BridgeRun>();
  auto stepped = std::make_unique<BridgeRun>();
  auto settled_planned = std::make_unique<BridgeRun>();
  auto settled_stepped = std::make_unique<BridgeRun>();
  auto probed_stepped = std::make_unique<BridgeRun>();
  g_probed = std::make_unique<BridgeRun>();
  g_bridge_idle_yield_probe = keep_probed;
  int exits = 0, spin_exits = 0, spin_steps = 0, deadlines = 0;
  for (uint32_t seed = 1; seed <= 16; seed++) {
    SCOPED_TRACE(seed);
    SpinSequence seq(seed);
    auto start = [&] {
      for (BridgeRun *r : {planned.get(), stepped.get()}) {
        start_quiescent_run(*r);
        bridge_idle_reset(*r);
      }
    };
    start();
    int64_t step = 0;
    for (int n = 0; n < 5000; n++, step++) {
      if (seq.pick(300) == 0) step += 1 + seq.pick(3);
      seq.next_state(&planned->cpu, &stepped->cpu);
      planned->step = stepped->step = step;
      const uint32_t pc = bridge_run_pc(*planned);
      const bool spinning = planned->live_plain == kBridgeSpinLive;
      int32_t result_planned = -1, result_stepped = -1;
      g_bridge_forms.idle_spin_plan_off = true;
      const BridgeHeadResult h_stepped = going_on(bridge_idle_check_step<true>(*stepped, pc, &result_stepped));
      std::swap(probed_stepped, g_probed);
      g_bridge_forms.idle_spin_plan_off = false;
      const BridgeHeadResult h_planned = going_on(bridge_idle_check_step<true>(*planned, pc, &result_planned));
      ASSERT_EQ(h_planned, h_stepped) << "step " << step;
      ASSERT_EQ(result_planned, result_stepped) << "step " << step;
      spin_steps += planned->live_plain == kBridgeSpinLive;
      if (h_planned == kHeadReturn) {
        exits++;
        spin_exits += spinning;
        expect_same_run_state(*g_probed, *probed_stepped);
        if (HasFatalFailure()) return;
      }
      *settled_planned = *planned;
      *settled_stepped = *stepped;
      bridge_idle_settle(*settled_planned);
      bridge_idle_settle(*settled_stepped);
      expect_same_run_state(*settled_planned, *settled_stepped);
      if (HasFatalFailure()) return;
      if (h_planned == kHeadReturn || seq.pick(400) == 0) {
        deadlines += h_planned != kHeadReturn;
        start();
        step = -1;
      }
      seq.move_epochs();
    }
  }
  g_bridge_idle_yield_probe = nullptr;
  g_probed.reset();
  // Spins end runs, and spins are cut short by every kind of change.
  EXPECT_GT(spin_exits, 100);
  EXPECT_GT(spin_steps, 10000);
  EXPECT_GT(deadlines, 50);
  EXPECT_GT(exits, spin_exits);
}
