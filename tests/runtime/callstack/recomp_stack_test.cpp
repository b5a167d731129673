/*
 * Exercises the recompiled-code call stack and the CPU-state helpers that read it: push and pop
 * with a depth cap, ancestor and post-return skip lookups keyed by stack pointer, the tail-call
 * return context, interrupt nesting depth, and the abandonment of unresolved returns. Each test
 * starts from a freshly initialised g_cpu with the guest scope unwound, and unwinds it again on
 * teardown, so frames left by one test cannot leak into the next.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/guest/cpu_state.h"
#include "runtime/callstack/recomp_stack.h"

namespace {

struct RecompStackTest : ::testing::Test {
  void SetUp() override {
    cpu_state_init(&g_cpu, g_ram);
    cpu_guest_scope_unwind();
  }
  void TearDown() override { cpu_guest_scope_unwind(); }
  // Sets S and entry_kind before the push, because the skip lookups below find frames by those two
  // values.
  void push_with(const char *name, uint16_t s, uint8_t kind) {
    g_cpu.S = s;
    g_cpu.entry_kind = kind;
    RecompStackPush(name);
  }
};

// Sixty-five pushes against a cap of 64: the last is dropped and counted once, yet
// g_last_recomp_func still names it.
TEST_F(RecompStackTest, OverflowIsCountedAndPopsStayPaired) {
  static char names[65][8];
  for (int i = 0; i < 65; i++) {
    std::snprintf(names[i], sizeof names[i], "f%d", i);
    RecompStackPush(names[i]);
  }
  EXPECT_EQ(recomp_stack_depth(), 64);
  EXPECT_STREQ(g_last_recomp_func, "f64");
  EXPECT_EQ(recomp_stack_overflow_count(), 1u);
  // The body whose push was dropped has no frame of its own: nothing it
  // does through the top frame reaches its caller's frame.
  EXPECT_EQ(recomp_stack_top(), nullptr);
  // The context is still stored and taken once, but neither take touches frame 63: its tail flag
  // stays 0 and its entry S stays valid, unlike the single-frame case in TailcallContext.
  cpu_tailcall_inherit_return_context(0x01EE, 3);
  uint16_t s = 0;
  EXPECT_EQ(cpu_take_tailcall_return_context(&s, nullptr), 1);
  EXPECT_EQ(recomp_stack_frame(63)->tail, 0);
  EXPECT_EQ(cpu_take_tailcall_return_context(nullptr, nullptr), 0);
  EXPECT_EQ(recomp_stack_frame(63)->entry_s_valid, 1);
  RecompStackPop();  // pairs with the dropped push
  EXPECT_EQ(recomp_stack_depth(), 64);
  EXPECT_STREQ(g_last_recomp_func, "f63");
  RecompStackPop();
  EXPECT_EQ(recomp_stack_depth(), 63);
  EXPECT_STREQ(g_last_recomp_func, "f62");
}

TEST_F(RecompStackTest, PopOfEmptyStackNamesNone) {
  RecompStackPop();
  EXPECT_EQ(recomp_stack_depth(), 0);
  EXPECT_STREQ(g_last_recomp_func, "(none)");
}

// Worked case with outer S=$01F0 kind 2, middle $01E0 kind 3 and inner $01D8: an ancestor lookup
// by entry S finds middle 1 skip down and outer 2 skips down. A post-return lookup matches entry S
// plus kind, so $01E0+3=$01E3 gives 1 and $01F0+2=$01F2 gives 2.
TEST_F(RecompStackTest, AncestorAndPostReturnSkips) {
  push_with("outer", 0x01F0, 2);
  push_with("middle", 0x01E0, 3);
  push_with("inner", 0x01D8, 2);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x01E0), 1);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x01F0), 2);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x01D0), -1);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x01E3), 1);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x01F2), 2);
  // Once the top frame is marked as a tail call, the same outer frame is found one skip closer, so
  // 2 becomes 1.
  recomp_stack_top()->tail = 1;
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x01F0), 1);
}

// The interpreter frame pushed at S=$01E0 is never matched by its S, yet it still counts in the
// distance, so outer is 2 skips away.
TEST_F(RecompStackTest, InterpreterFramesNeverMatch) {
  push_with("outer", 0x01F0, 2);
  g_cpu.S = 0x01E0;
  RecompStackPushInterpreter("interp@$C00000");
  push_with("inner", 0x01D0, 2);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x01E0), -1);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x01F0), 2);
}

TEST_F(RecompStackTest, TailcallContext) {
  push_with("a", 0x01F0, 2);
  // Without a context, a null out S still gives up the frame's entry S.
  EXPECT_EQ(cpu_take_tailcall_return_context(nullptr, nullptr), 0);
  EXPECT_EQ(recomp_stack_top()->entry_s_valid, 0);
  // Inherit stores S=$01EE and frame 3. One take writes them out and marks the top frame as a tail
  // call, a second take finds nothing, and restoring the saved copy makes the context takeable
  // again.
  cpu_tailcall_inherit_return_context(0x01EE, 3);
  TailcallContext saved;
  cpu_tailcall_context_save(&saved);
  uint16_t s = 0x1234;
  uint8_t frame = 2;
  EXPECT_EQ(cpu_take_tailcall_return_context(&s, &frame), 1);
  EXPECT_EQ(s, 0x01EE);
  EXPECT_EQ(frame, 3);
  EXPECT_EQ(recomp_stack_top()->tail, 1);
  EXPECT_EQ(cpu_take_tailcall_return_context(&s, &frame), 0);
  cpu_tailcall_context_restore(&saved);
  EXPECT_EQ(cpu_take_tailcall_return_context(&s, &frame), 1);
}

// Leaving at depth 0 returns 0 and the depth stays at 0. After two enters, a leave returns the
// remaining depth of 1, and unwinding the guest scope clears the rest.
TEST_F(RecompStackTest, InterruptDepthNeverGoesNegative) {
  EXPECT_EQ(cpu_interrupt_context_leave(), 0u);
  cpu_interrupt_context_enter();
  cpu_interrupt_context_enter();
  EXPECT_TRUE(cpu_interrupt_context_active());
  EXPECT_EQ(cpu_interrupt_context_leave(), 1u);
  cpu_guest_scope_unwind();
  EXPECT_FALSE(cpu_interrupt_context_active());
}

// With entry S=$01F0 and a frame of 3, S is set to $01F3 whatever it held before. Only the first
// hit at a site logs "first hit", while the JSON dump counts both hits.
TEST_F(RecompStackTest, AbandonRebalancesAndRecordsSites) {
  g_cpu.S = 0x0100;
  testing::internal::CaptureStderr();
  EXPECT_EQ(cpu_unresolved_abandon_balanced(&g_cpu, 0xC12345, 0x01F0, 3), 0);
  EXPECT_EQ(g_cpu.S, 0x01F3);
  std::string first = testing::internal::GetCapturedStderr();
  EXPECT_NE(first.find("first hit site=$C12345"), std::string::npos);
  testing::internal::CaptureStderr();
  cpu_unresolved_abandon_balanced(&g_cpu, 0xC12345, 0x01F0, 1);  // legacy boolean frame
  // A frame value of 1 adds nothing, so S lands on the entry S itself.
  EXPECT_EQ(g_cpu.S, 0x01F0);
  std::string second = testing::internal::GetCapturedStderr();
  EXPECT_EQ(second.find("first hit"), std::string::npos);
  char buf[4096] = {};
  FILE *f = fmemopen(buf, sizeof buf, "w");
  CpuUnresolvedAbandonDumpJson(f);
  std::fclose(f);
  EXPECT_NE(std::string(buf).find("{\"site\": \"0xC12345\", \"hits\": 2,"), std::string::npos);
}

}  // namespace
