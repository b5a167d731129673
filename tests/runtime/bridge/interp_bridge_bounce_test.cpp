#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/snes.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/guest/guest_scope.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/coverage/coverage_capture.h"
#include "runtime/callstack/recomp_stack.h"
#include "support/bridge_rig.h"

namespace {

std::vector<uint32_t> g_pcs;
int g_body_calls;
uint8_t g_entry_kind;

void note_pc(uint32_t pc, uint8_t, uint8_t) { g_pcs.push_back(pc); }

// A recompiled routine that returns like its guest code would: it pops the
// return address its caller pushed and leaves a value in A.
uint32_t returning_body(CpuState *s) {
  g_body_calls++;
  g_entry_kind = s->entry_kind;
  s->S = (uint16_t)(s->S + s->entry_kind);
  s->A = 0x42;
  return 0;
}

// Runs past the frame's deadline and hands the rest of the routine back to
// the interpreter, resuming at its guest address $C0:9003.
uint32_t deadline_body(CpuState *s) {
  g_body_calls++;
  s->master_clock = interp_bridge_master_deadline() + 10;
  if (interp_bridge_lle_master_deadline_reached(s)) return interp_bridge_lle_yield_unwind(s, 0xC09003);
  return 0;
}

uint32_t yielding_body(CpuState *s) {
  g_body_calls++;
  return interp_bridge_lle_yield_unwind(s, 0xC09003);
}

struct BridgeBounceTest : ::testing::Test {
  BridgeRig rig;
  void SetUp() override {
    g_pcs.clear();
    g_body_calls = 0;
    g_entry_kind = 0;
    g_interp_bridge_pc_hook = note_pc;
  }
  static ResumeRingEntry resume_at(uint64_t n) {
    ResumeRingEntry e{};
    interp_bridge_resume_get(n, &e);
    return e;
  }
};

TEST_F(BridgeBounceTest, CallsWithABodyContinueBehindTheCallAndItsInlineBytes) {
  struct Case {
    uint32_t call_pc;
    std::vector<uint8_t> call;
    uint32_t target;
    uint8_t inline_bytes;
    uint32_t next;
    uint8_t entry_kind;
  } cases[] = {
      {0xC08000, {0x20, 0x00, 0x90}, 0xC09000, 0, 0xC08003, 2},        // JSR
      {0xC08100, {0x20, 0x10, 0x90}, 0xC09010, 2, 0xC08105, 2},        // JSR with two inline bytes
      {0xC08200, {0x22, 0x00, 0x90, 0xC1}, 0xC19000, 1, 0xC08205, 3},  // JSL
      {0xC0FFFA, {0x22, 0x20, 0x90, 0xC1}, 0xC19020, 2, 0xC10000, 3},  // the sum carries into the bank
      {0xC08300, {0xFC, 0x00, 0xB1}, 0xC09030, 0, 0xC08303, 2},        // JSR ($B100,X)
  };
  rig.code(0xC0B100, {0x30, 0x90});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.call_pc);
    uint32_t end = c.call_pc;
    for (uint8_t b : c.call) end = rig.code(end, {b});
    rig.code(c.next, {0x85, 0x50, 0x60});  // STA $50 / RTS
    rig.body(c.target, returning_body, c.inline_bytes);
    g_pcs.clear();
    g_body_calls = 0;
    g_ram[0x50] = 0;
    g_cpu.X = 0;
    g_cpu.S = 0x01FD;
    uint64_t bounces = g_bridge.bounces;
    EXPECT_EQ(interp_bridge_run(&g_cpu, c.call_pc), 1);
    EXPECT_EQ(g_body_calls, 1);
    EXPECT_EQ(g_entry_kind, c.entry_kind);
    EXPECT_EQ(g_bridge.bounces - bounces, 1u);
    EXPECT_EQ(g_ram[0x50], 0x42);  // the body's A went on with the interpreter
    EXPECT_EQ(g_pcs, (std::vector<uint32_t>{c.call_pc, c.next, c.next + 2}));
    EXPECT_EQ(g_cpu.S, 0x01FF);
  }
}

TEST_F(BridgeBounceTest, ExcludedTargetsAndForbiddenSchedulerBouncesAreInterpreted) {
  rig.code(0xC08000, {0x20, 0x00, 0x90, 0x85, 0x50, 0x60});  // JSR $9000 / STA $50 / RTS
  rig.code(0xC09000, {0xA9, 0x24, 0x60});                    // guest body: LDA #$24 / RTS
  rig.body(0xC09000, returning_body);
  const uint32_t excluded[] = {0x409000};  // bit 23 is ignored
  interp_bridge_set_lle_bounce_exclusions(excluded, 1);
  g_cpu.S = 0x01FD;
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0xC08000), 1);
  EXPECT_EQ(g_body_calls, 0);
  EXPECT_EQ(g_ram[0x50], 0x24);

  interp_bridge_set_lle_bounce_exclusions(nullptr, 0);
  EXPECT_EQ(interp_bridge_set_scheduler_aot_policy(-5), -1);
  EXPECT_EQ(interp_bridge_set_scheduler_aot_policy(0), 0);
  rig.code(0xC08006, {0xCB});  // WAI ends the quiescent run after the RTS
  rig.code(0xC08005, {0xEA});
  g_ram[0x50] = 0;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC08000), 1);
  EXPECT_EQ(g_body_calls, 0);
  EXPECT_EQ(g_ram[0x50], 0x24);
  interp_bridge_set_scheduler_aot_policy(-1);
}

// The bridge alone (its calls into recompiled code left null) runs as a
// console without a program: a call into a routine with a body is
// interpreted, through a JSR and through the quiescent run alike.
TEST_F(BridgeBounceTest, WithoutItsCallsIntoRecompiledCodeEveryCallIsInterpreted) {
  rig.code(0xC08000, {0x20, 0x00, 0x90, 0x85, 0x50, 0x60});  // JSR $9000 / STA $50 / RTS
  rig.code(0xC09000, {0xA9, 0x24, 0x60});                    // guest body: LDA #$24 / RTS
  rig.body(0xC09000, returning_body, 2);
  bridge_set_recomp_calls(nullptr);
  const uint64_t bounces = g_bridge.bounces;
  g_cpu.S = 0x01FD;
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0xC08000), 1);
  EXPECT_EQ(g_ram[0x50], 0x24);
  rig.code(0xC08006, {0xCB});  // WAI ends the quiescent run after the RTS
  rig.code(0xC08005, {0xEA});
  g_ram[0x50] = 0;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC08000), 1);
  EXPECT_EQ(g_ram[0x50], 0x24);
  EXPECT_EQ(g_body_calls, 0);
  EXPECT_EQ(g_bridge.bounces, bounces);
}

TEST_F(BridgeBounceTest, DeadlineUnwindFromABodyResumesInTheNextRun) {
  rig.code(0xC08000, {0x20, 0x00, 0x90, 0xCB});                          // JSR $9000 / WAI
  rig.code(0xC09000, {0xEA, 0xEA, 0xEA, 0xA9, 0x55, 0x85, 0x40, 0x60});  // its guest code
  rig.body(0xC09000, deadline_body);
  interp_bridge_set_master_deadline(g_cpu.master_clock + 1000);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC08000), 1);
  ResumeRingEntry e = resume_at(interp_bridge_resume_total() - 1);
  EXPECT_STREQ(interp_bridge_resume_site_name(e.site), "deadline_unwind");
  ResumeRingEntry armed = resume_at(interp_bridge_resume_total() - 2);
  EXPECT_STREQ(interp_bridge_resume_site_name(armed.site), "yield_primitive");
  EXPECT_STREQ(interp_bridge_resume_kind_name(armed.kind), "unwind_arm");
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC09003u);
  EXPECT_EQ(interp_bridge_lle_unwind_pending(), 0);
  EXPECT_EQ(g_ram[0x40], 0);
  EXPECT_EQ(g_cpu.S, 0x01FD);  // the routine's return address is still on the guest stack
  EXPECT_TRUE(interp_bridge_guest_scope_idle());

  // Next frame: the rest of the routine, its return, and the caller's WAI.
  interp_bridge_set_master_deadline(g_cpu.master_clock + 100000);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, interp_bridge_lle_resume_pc()), 1);
  EXPECT_EQ(g_ram[0x40], 0x55);
  EXPECT_EQ(g_cpu.S, 0x01FF);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC08004u);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 1u);
  EXPECT_EQ(g_body_calls, 1);
}

TEST_F(BridgeBounceTest, UnwindOwnedByTheBouncingRunIsConsumedInPlace) {
  rig.code(0xC08000, {0x20, 0x00, 0x90, 0x60});                          // JSR $9000 / RTS
  rig.code(0xC09000, {0xEA, 0xEA, 0xEA, 0xA9, 0x55, 0x85, 0x40, 0x60});
  rig.body(0xC09000, yielding_body);
  g_cpu.S = 0x01FB;
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0xC08000), 1);
  EXPECT_EQ(g_ram[0x40], 0x55);
  EXPECT_EQ(g_cpu.S, 0x01FD);
  EXPECT_EQ(interp_bridge_lle_unwind_pending(), 0);
  ResumeRingEntry e = resume_at(interp_bridge_resume_total() - 1);
  EXPECT_STREQ(interp_bridge_resume_site_name(e.site), "yield_unwind");
  EXPECT_STREQ(interp_bridge_resume_kind_name(e.kind), "unwind_consume");
  EXPECT_EQ(e.old_pc24, 0xC08000u);
  EXPECT_EQ(e.new_pc24, 0xC09003u);
  EXPECT_EQ(g_pcs, (std::vector<uint32_t>{0xC08000, 0xC09003, 0xC09005, 0xC09007, 0xC08003}));
}

TEST_F(BridgeBounceTest, AbandonedRunIsPutBackToIdleByTheScopeUnwind) {
  // A budgeted guest scope leaves the run by a non-local jump at a step head.
  rig.code(0xC08000, {0xE6, 0x10, 0x80, 0xFC});
  std::jmp_buf buffer;
  rtl_guest_scope_enter(3, &buffer);
  if (setjmp(buffer) == 0) {
    interp_bridge_run_until_quiescent(&g_cpu, 0xC08000);
    ADD_FAILURE() << "the run ended by itself";
  }
  rtl_guest_scope_leave();
  EXPECT_FALSE(interp_bridge_guest_scope_idle());
  EXPECT_EQ(g_interp_apu_driving, 1);
  interp_bridge_guest_scope_unwind();
  cpu_guest_scope_unwind();
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
  EXPECT_FALSE(interp_bridge_in_lle_scheduler());
  EXPECT_EQ(g_interp_apu_driving, 0);
  EXPECT_EQ(g_bridge.wlog_pc24, 0u);
  // A fresh run behaves as usual.
  rig.code(0xC0A000, {0xCB});
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC0A000), 1);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC0A001u);
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
}

TEST_F(BridgeBounceTest, ScopeLeavingRightAfterAnInterpretedCallOrJumpFindsTheRegistersAsItLeftThem) {
  // A budgeted guest scope leaves the run at the head of the step after the
  // call or jump: CpuState must hold what that instruction left, although
  // the target has no body and nothing is recorded.
  g_interp_bridge_pc_hook = nullptr;
  tier2_capture_enabled();        // the switch is worked out (off) ...
  interp_bounce_excluded(0);      // ... and the exclusion switches are read,
  ASSERT_TRUE(tier2_capture_known_off());  // as in a long-running game
  struct Case {
    const char *what;
    std::initializer_list<uint8_t> code;
    uint16_t s;
    uint8_t pb;
  } cases[] = {
      {"JSR", {0x20, 0x00, 0x90}, 0x01FD, 0xC0},
      {"JSL", {0x22, 0x00, 0x90, 0xC1}, 0x01FC, 0xC1},
      {"JML [$10]", {0xDC, 0x10, 0x00}, 0x01FF, 0xC1},
  };
  g_ram[0x10] = 0x00;
  g_ram[0x11] = 0x91;
  g_ram[0x12] = 0xC1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    rig.code(0xC08000, c.code);
    g_cpu.S = 0x01FF;
    g_cpu.PB = 0;
    std::jmp_buf buffer;
    rtl_guest_scope_enter(2, &buffer);
    if (setjmp(buffer) == 0) {
      interp_bridge_run(&g_cpu, 0xC08000);
      ADD_FAILURE() << "the run ended by itself";
    }
    rtl_guest_scope_leave();
    interp_bridge_guest_scope_unwind();
    cpu_guest_scope_unwind();
    EXPECT_EQ(g_cpu.S, c.s);
    EXPECT_EQ(g_cpu.PB, c.pb);
  }
}

TEST_F(BridgeBounceTest, WatchedRunReportsEveryCallItInterpretsInsteadOfBouncing) {
  // The switches are read once per process: the test reads them again with
  // the watch on, and again without it when it ends.
  struct Watch {
    Watch() {
      setenv("HALVEX_IBRWATCH", "C0C000-C0C000", 1);
      bridge_switches_reload();
      unsetenv("HALVEX_IBRWATCH");
    }
    ~Watch() { bridge_switches_reload(); }
  } watch;
  ASSERT_TRUE(bridge_diag_switches().ibr);
  rig.code(0xC0C000, {0x20, 0x00, 0x90, 0xCB});  // JSR $9000 / WAI
  rig.code(0xC09000, {0x60});
  rig.body(0xC09000, returning_body);
  const uint32_t excluded[] = {0xC09000};
  struct Case {
    const char *why;
    int32_t policy;
    int excluded_count;
  } cases[] = {
      {"bounces forbidden in scheduler contexts", 0, 0},
      {"target excluded", -1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    interp_bridge_set_scheduler_aot_policy(c.policy);
    interp_bridge_set_lle_bounce_exclusions(excluded, c.excluded_count);
    g_cpu.S = 0x01FF;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC0C000), 1);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_body_calls, 0);
    EXPECT_NE(err.find("[ibr] call op=$20 pc=$C0C000 -> $C09000 (interp into target) sp=$01FD"), std::string::npos)
        << err;
  }
  interp_bridge_set_scheduler_aot_policy(-1);
  interp_bridge_set_lle_bounce_exclusions(nullptr, 0);
}

// A quiescent run whose loop calls a routine without a body and leaves
// through a jump table, latching and reading the beam's counters every
// eighth time round; with the PC hook every step moves the beam and hands
// the registers over, without it the calls and jumps leave both for later.
std::vector<uint32_t> run_calling_beam_reader(bool hook) {
  BridgeRig rig;
  tier2_capture_enabled();
  interp_bounce_excluded(0);
  rig.code(0xC08000, {
                         0xE2, 0x30,          // SEP #$30
                         0xA9, 0x31,          // LDA #$31: H and V IRQ, auto joypad
                         0x8D, 0x00, 0x42,    // STA $4200
                         0xA9, 0x40,          // LDA #$40
                         0x8D, 0x07, 0x42,    // STA $4207
                         0xA9, 0x05,          // LDA #$05
                         0x8D, 0x09, 0x42,    // STA $4209
                         0xA2, 0x00,          // LDX #0
                         0x20, 0x00, 0x90,    // $8013 loop: JSR $9000
                         0x6C, 0x00, 0xB1,    // JMP ($B100) -> $8019
                         0xA5, 0x10,          // $8019: LDA $10
                         0x29, 0x07,          // AND #7
                         0xD0, 0xF4,          // BNE loop
                         0xAD, 0x37, 0x21,    // LDA $2137
                         0xAD, 0x3C, 0x21,    // LDA $213C
                         0x95, 0x80,          // STA $80,X
                         0xE8,                // INX
                         0xAD, 0x11, 0x42,    // LDA $4211
                         0x95, 0x80,          // STA $80,X
                         0xE8,                // INX
                         0x80, 0xE3,          // BRA loop
                     });
  rig.code(0xC0B100, {0x19, 0x80});
  rig.code(0xC09000, {0xE6, 0x10, 0x60});  // INC $10 / RTS
  g_cpu.i = 1;
  g_interp_bridge_pc_hook = hook ? note_pc : nullptr;
  interp_bridge_set_master_deadline(g_cpu.master_clock + 2 * kMasterClocksPerFrame);
  interp_bridge_run_until_quiescent(&g_cpu, 0xC08000);
  g_interp_bridge_pc_hook = nullptr;
  const Snes *snes = rig.m.snes;
  std::vector<uint32_t> o = {(uint32_t)g_cpu.master_clock, (uint32_t)snes->master_clock, snes->hpos, snes->vpos,
                             snes->irq_flag, snes->irq_diag.irqs_raised, g_cpu.S, g_cpu.X, g_cpu.P};
  for (int k = 0x10; k < 0x180; k++) o.push_back(g_ram[k]);
  return o;
}

TEST(BridgeBounceLag, CallsAndJumpsIntoCodeWithoutABodyLeaveTheRunAsHandingOverAtEveryStepDoes) {
  const std::vector<uint32_t> each = run_calling_beam_reader(true);
  const std::vector<uint32_t> lagged = run_calling_beam_reader(false);
  EXPECT_GT(each[5], 0u);  // IRQs were raised on the way
  EXPECT_EQ(lagged, each);
}

}  // namespace
