#include <gtest/gtest.h>

#include "runtime/coverage/coverage_capture.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/callstack/recomp_stack.h"
#include "runtime/recomp/tier_dispatch.h"
#include "support/bridge_rig.h"

namespace {

// What the body at $C0:9000 does: call the tier dispatch form under test
// on $C0:A000 and keep its result.
enum class Form { Dispatch, Interrupt };
Form g_form;
int32_t g_result;
bool g_arm_unwind_first;

uint32_t dispatching_body(CpuState *s) {
  if (g_arm_unwind_first) interp_bridge_lle_yield_unwind(s, 0xC08003);
  if (g_form == Form::Dispatch) {
    g_result = interp_tier_dispatch(s, 0xC0A000);
  } else {
    // The frame an interrupt pushes (PB, PC, P) for the handler's RTI.
    uint16_t sp = s->S;
    const uint8_t frame[4] = {0x30, 0x00, 0xA0, 0xC0};
    for (int k = 0; k < 4; k++) g_ram[sp - 3 + k] = frame[k];
    s->S = (uint16_t)(sp - 4);
    g_result = interp_tier_dispatch_interrupt(s, 0xC0A000);
  }
  s->S = 0x01FD;  // as the routine's own RTS would leave it
  return g_arm_unwind_first ? (uint32_t)kGuestCallUnwindToYield : 0u;
}

// Returns a skip status without touching the stack: not a normal return.
uint32_t skip_three_body(CpuState *) { return 3; }

struct TierDispatchTest : ::testing::Test {
  BridgeRig rig;
  void SetUp() override {
    g_result = -1;
    g_arm_unwind_first = false;
    rig.code(0xC08000, {0x20, 0x00, 0x90, 0x60});  // JSR $9000 (the dispatching body) / RTS
    rig.body(0xC09000, dispatching_body);
    rig.body(0xC0B000, skip_three_body);
  }
  // Runs the outer interpreted caller, whose body makes the fallback.
  void run_outer() {
    g_cpu.S = 0x01FD;
    interp_bridge_run(&g_cpu, 0xC08000);
  }
};

TEST_F(TierDispatchTest, ResultsFollowTheBridgeResultAndTheUnwind) {
  struct Case {
    const char *what;
    Form form;
    std::vector<uint8_t> target_code;
    bool unwind;
    int32_t expected;
  } cases[] = {
      {"returned", Form::Dispatch, {0x60}, false, 0},
      {"nested skip of 3 (result 5)", Form::Dispatch, {0x20, 0x00, 0xB0, 0x60}, false, 3},
      {"unwind active", Form::Dispatch, {0x60}, true, (int32_t)kGuestCallUnwindToYield},
      {"unwind travels through a nested bounce", Form::Dispatch, {0x20, 0x00, 0xB0, 0x60}, true,
       (int32_t)kGuestCallUnwindToYield},
      {"interrupt handler ends at RTI", Form::Interrupt, {0x40}, false, 0},
      {"interrupt: nested skip of 3", Form::Interrupt, {0x20, 0x00, 0xB0, 0x40}, false, 3},
      {"interrupt: unwind active", Form::Interrupt, {0x40}, true, (int32_t)kGuestCallUnwindToYield},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t at = 0xC0A000;
    for (uint8_t b : c.target_code) at = rig.code(at, {b});
    g_form = c.form;
    g_arm_unwind_first = c.unwind;
    g_result = -1;
    run_outer();
    EXPECT_EQ(g_result, c.expected);
    EXPECT_TRUE(interp_bridge_guest_scope_idle());
    EXPECT_FALSE(cpu_interrupt_context_active());
  }
}

TEST_F(TierDispatchTest, RunCallThatBailsLeavesTheReturnAddressPopped) {
  rig.code(0xC0C000, {0x80, 0xFE});
  g_cpu.S = 0x01F0;
  EXPECT_EQ(interp_tier_run_call(&g_cpu, 0xC0C000, 0xC08000), 0);
  EXPECT_EQ(g_cpu.S, 0x01F2);
}

TEST_F(TierDispatchTest, RunCallFrameMapsReturnsToSkips) {
  rig.code(0xC0C000, {0x60});              // RTS: balanced
  rig.code(0xC0C100, {0x68, 0x68, 0x60});  // PLA / PLA / RTS: returns two bytes too high
  g_cpu.S = 0x01F0;
  uint32_t return_pc = 0;
  EXPECT_EQ(interp_tier_run_call_frame(&g_cpu, 0xC0C000, 0xC08000, 2, &return_pc), 0);
  EXPECT_EQ(g_cpu.S, 0x01F2);
  // Nothing on the recompiled-call stack owns the deeper return: one frame.
  g_cpu.S = 0x01F0;
  EXPECT_EQ(interp_tier_run_call_frame(&g_cpu, 0xC0C100, 0xC08000, 2, nullptr), 1);
  EXPECT_EQ(interp_tier_hit_count() >= 2, true);
}

TEST_F(TierDispatchTest, RewrittenReturnUnderADirectBounceYieldsToTheOwner) {
  static int32_t status;
  auto body = [](CpuState *s) -> uint32_t {
    s->S = (uint16_t)(s->S + 2);  // the routine's RTS, rewritten to a known target
    status = interp_tier_dispatch_rewritten_return(s, 0xC08003, 0xC09000);
    return (uint32_t)status;
  };
  rig.rows.clear();
  rig.body(0xC09000, body);
  rig.code(0xC08003, {0xE6, 0x60, 0x60});  // INC $60 / RTS
  g_cpu.S = 0x01FD;
  g_ram[0x60] = 0;
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0xC08000), 1);
  EXPECT_EQ(status, (int32_t)kGuestCallUnwindToYield);
  EXPECT_EQ(g_ram[0x60], 1);  // the bouncing run went on at the rewritten return
  EXPECT_FALSE(interp_bridge_lle_unwind_pending());
}

}  // namespace
