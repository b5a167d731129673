/*
 * Checks the bridge's control surface: the ring of resume-PC changes and its dump, the rollback
 * block's save, load and validation, the limits of the pre-opcode hook and idle-poll tables, and
 * the deadline and owner queries that answer only inside a bounce. Several tests place a small
 * guest program in ROM that reaches a native body at $C09000 through JSR, so a query can be made
 * from inside a run. Bridge state is global, so tests put back what they set, such as the master
 * deadline and the hook and idle-poll tables.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/guest/cpu_state.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/callstack/recomp_stack.h"
#include "support/bridge_rig.h"

namespace {

struct BridgeControlTest : ::testing::Test {
  BridgeRig rig;
};

// Runs a dump into a temporary file and reads it back whole, so its lines can be counted and its
// text searched.
std::string capture(void (*dump)(int, FILE *), int n) {
  FILE *f = std::tmpfile();
  dump(n, f);
  std::rewind(f);
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
  std::fclose(f);
  return text;
}

size_t lines_of(const std::string &text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST_F(BridgeControlTest, ResumeRingKeepsTheLast1024WritesInOrder) {
  uint64_t base = interp_bridge_resume_total();
  // 1030 writes into a ring of 1024 drop the first six, so indices base to base+5 are gone and
  // base+6 is the oldest kept.
  for (uint32_t k = 1; k <= 1030; k++) interp_bridge_set_lle_resume_pc(0xFF000000u | k);
  ResumeRingEntry e;
  EXPECT_FALSE(interp_bridge_resume_get(base + 5, &e));
  // Index base+6 is the seventh write, so its new PC is 7 and its old PC is the sixth write's 6.
  ASSERT_TRUE(interp_bridge_resume_get(base + 6, &e));
  EXPECT_EQ(e.new_pc24, 7u);  // masked to 24 bits in the ring
  EXPECT_EQ(e.old_pc24, 6u);
  EXPECT_STREQ(interp_bridge_resume_site_name(e.site), "external");
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xFF000000u | 1030);  // kept unmasked
  // base+1030 has not been written yet, and a null output pointer is refused even for a kept
  // index.
  EXPECT_FALSE(interp_bridge_resume_get(base + 1030, &e));
  EXPECT_FALSE(interp_bridge_resume_get(base + 1029, nullptr));
  EXPECT_STREQ(interp_bridge_resume_site_name(16), "?");
  EXPECT_STREQ(interp_bridge_resume_kind_name(4), "?");
  std::string all = capture(interp_bridge_dump_resume_ring, 0);
  // An argument of 0 dumps every kept entry after one header line, which also gives the running
  // total; 3 dumps three entries.
  EXPECT_EQ(lines_of(all), 1u + 1024u);
  EXPECT_NE(all.find("of " + std::to_string(base + 1030) + " total"), std::string::npos);
  EXPECT_EQ(lines_of(capture(interp_bridge_dump_resume_ring, 3)), 4u);
}

TEST_F(BridgeControlTest, RollbackBlockRoundTripsAndRejectsBadBlocks) {
  // Put something in every field: a dynamic read, a write, pending APU time.
  rig.code(0xC08000, {0xA5, 0x10, 0x85, 0x11, 0xCB});  // LDA $10 / STA $11 / WAI
  g_ram[0x10] = 0x5A;
  interp_bridge_set_master_deadline(g_cpu.master_clock + 99999);
  // The run goes quiescent at WAI with the resume PC after it, $C08005, which the block records.
  ASSERT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC08000), 1);
  interp_bridge_set_apu_pending_master(777);
  std::vector<uint8_t> saved(interp_bridge_rb_state_size());
  ASSERT_EQ(saved.size(), 584u);
  interp_bridge_rb_state_save(saved.data());
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "SRBI");
  EXPECT_TRUE(interp_bridge_rb_state_valid(saved.data(), saved.size()));

  // Every field is changed before loading, so a second save that matches the first shows the load
  // restored each of them.
  interp_bridge_set_lle_resume_pc(0x123456);
  interp_bridge_set_master_deadline(5);
  interp_bridge_reset_dynamic_cache();
  interp_bridge_set_apu_pending_master(0);
  uint64_t ring = interp_bridge_resume_total();
  interp_bridge_rb_state_load(saved.data());
  // Restoring a different resume PC adds one ring entry with site rollback and kind restore.
  EXPECT_EQ(interp_bridge_resume_total(), ring + 1);
  ResumeRingEntry e;
  ASSERT_TRUE(interp_bridge_resume_get(ring, &e));
  EXPECT_STREQ(interp_bridge_resume_site_name(e.site), "rollback");
  EXPECT_STREQ(interp_bridge_resume_kind_name(e.kind), "restore");
  std::vector<uint8_t> again(584);
  interp_bridge_rb_state_save(again.data());
  EXPECT_EQ(again, saved);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC08005u);
  EXPECT_EQ(interp_bridge_apu_pending_master(), 777u);
  // Loading the same resume PC again writes no ring entry.
  interp_bridge_rb_state_load(saved.data());
  EXPECT_EQ(interp_bridge_resume_total(), ring + 1);

  struct Bad {
    const char *what;
    size_t offset;
    uint8_t value;
  } bad[] = {
      {"magic", 0, 'X'},
      {"pending APU clocks of 2^32", 12, 1},
      {"bus accesses above 65535", 50, 1},
      {"bus timing flag 2", 52, 2},
      {"WAI flag 2", 60, 2},
      {"resume PC $01000000", 59, 1},
      {"dynamic entry valid byte 2", 72 + 8 * 5 + 5, 2},
  };
  // Each bad case corrupts one byte of a copy of the good block, chosen so the field it lands in
  // goes out of range.
  for (const Bad &b : bad) {
    std::vector<uint8_t> block = saved;
    block[b.offset] = b.value;
    EXPECT_FALSE(interp_bridge_rb_state_valid(block.data(), block.size())) << b.what;
  }
  // A block one byte short, or a null one, fails as well.
  EXPECT_FALSE(interp_bridge_rb_state_valid(saved.data(), 583));
  EXPECT_FALSE(interp_bridge_rb_state_valid(nullptr, 584));
  std::vector<uint8_t> wide = saved;
  wide[72 + 4 * 8 + 5] = 1;  // a valid entry
  wide[72 + 4 * 8 + 3] = 1;  // whose address is above $FFFFFF
  EXPECT_FALSE(interp_bridge_rb_state_valid(wide.data(), wide.size()));
  // Clears the deadline this test set, since it outlives the test.
  interp_bridge_set_master_deadline(0);
}

TEST_F(BridgeControlTest, HooksIdlePollsAndExclusionsKeepTheirLimits) {
  auto hook_a = [](CpuState *, uint32_t) {};
  auto hook_b = [](CpuState *, uint32_t) {};
  EXPECT_FALSE(interp_bridge_add_pre_opcode_hook(0x8000, nullptr));
  // $808000 differs from $008000 only in bit 23.
  EXPECT_TRUE(interp_bridge_add_pre_opcode_hook(0x808000, hook_a));
  EXPECT_TRUE(interp_bridge_add_pre_opcode_hook(0x008000, hook_a));  // the same entry
  EXPECT_TRUE(interp_bridge_add_pre_opcode_hook(0x008000, hook_b));
  // Fills the table with distinct addresses, so the next new one, $20000, is refused.
  for (uint32_t k = 2; k < 256; k++) EXPECT_TRUE(interp_bridge_add_pre_opcode_hook(0x10000 + k, hook_a));
  EXPECT_FALSE(interp_bridge_add_pre_opcode_hook(0x20000, hook_a));
  EXPECT_TRUE(interp_bridge_add_pre_opcode_hook(0x10002, hook_a));  // present: still true when full
  interp_bridge_set_pre_opcode_hook(0, nullptr);                   // a null hook clears the table
  EXPECT_TRUE(interp_bridge_add_pre_opcode_hook(0x20000, hook_a));
  interp_bridge_set_pre_opcode_hook(0, nullptr);

  // The idle-poll table takes eight addresses; $408003 matches $C08003 already present, and
  // $C09000 would be a ninth, refused until the table is cleared.
  for (uint32_t k = 0; k < 8; k++) EXPECT_TRUE(interp_bridge_set_idle_poll(0xC08000 + k));
  EXPECT_TRUE(interp_bridge_set_idle_poll(0x408003));  // bit 23 is ignored
  EXPECT_FALSE(interp_bridge_set_idle_poll(0xC09000));
  interp_bridge_clear_idle_polls();
  EXPECT_TRUE(interp_bridge_set_idle_poll(0xC09000));
  interp_bridge_clear_idle_polls();
}

TEST_F(BridgeControlTest, DeadlineQueryFiresOnlyForABounceInsideAScheduler) {
  // A deadline of 0 disables the query; at the deadline it fires, one clock short it does not, and
  // outside a run it stays false even past the deadline.
  struct Case {
    uint64_t deadline;
    int64_t clock_past;  // clock minus deadline
    bool in_bounce;
    bool fires;
  } cases[] = {
      {0, 1000, true, false},  // no deadline: never
      {5000, 0, true, true},
      {5000, -1, true, false},
      {5000, 10, false, false},  // past, but no bounce owner
  };
  // The lambda captures nothing, so the current case and the result pass through statics.
  static bool fired;
  static const Case *current;
  // Sets the clock to deadline plus offset, asks the query from inside the bounce, then adds 2 to
  // S to drop the JSR return address, as an RTS would.
  auto body = [](CpuState *s) -> uint32_t {
    s->master_clock = (uint64_t)((int64_t)current->deadline + current->clock_past);
    fired = interp_bridge_lle_master_deadline_reached(s);
    s->S = (uint16_t)(s->S + 2);
    return 0;
  };
  // JSR $9000 / WAI: the JSR enters the body, and WAI makes the run quiescent afterwards.
  rig.code(0xC08000, {0x20, 0x00, 0x90, 0xCB});
  rig.body(0xC09000, body);
  for (const Case &c : cases) {
    current = &c;
    fired = false;
    g_cpu.master_clock = 0;
    if (c.in_bounce) {
      interp_bridge_set_master_deadline(c.deadline);
      interp_bridge_run_until_quiescent(&g_cpu, 0xC08000);
      EXPECT_EQ(fired, c.fires) << c.deadline << " " << c.clock_past;
    } else {
      // Queried directly, with no run under way and so no bounce owner.
      interp_bridge_set_master_deadline(c.deadline);
      g_cpu.master_clock = c.deadline + (uint64_t)c.clock_past;
      EXPECT_FALSE(interp_bridge_lle_master_deadline_reached(&g_cpu));
    }
  }
  interp_bridge_set_master_deadline(0);
  // Clears the deadline; a null state is answered false.
  EXPECT_FALSE(interp_bridge_lle_master_deadline_reached(nullptr));
}

TEST_F(BridgeControlTest, OwnerQueriesNeedABounceAndReadTheStackAboveIt) {
  // Before any run there is no bounce, so both queries answer false.
  EXPECT_FALSE(interp_bridge_has_direct_paired_bounce());
  EXPECT_FALSE(interp_bridge_return_targets_owner(0x1FF, 0x1FF));
  static bool paired, owner_above, owner_past_exit, owner_below, tail_paired;
  auto body = [](CpuState *s) -> uint32_t {
    // One body on the stack above the bounce, entered with S = $01FA.
    RecompStackPush("body");
    paired = interp_bridge_has_direct_paired_bounce();
    owner_above = interp_bridge_return_targets_owner(0x01FC, 0x01FC);
    owner_past_exit = interp_bridge_return_targets_owner(0x01FC, 0x01FE);
    owner_below = interp_bridge_return_targets_owner(0x01FA, 0x01FC);
    RecompStackPush("tail with another S");
    // A second frame whose entry S differs from the bounce's must not count as directly paired.
    recomp_stack_top()->entry_s = 0x01F0;
    tail_paired = interp_bridge_has_direct_paired_bounce();
    // Both pops put the recomp stack back, and adding 2 to S drops the JSR return address so S is
    // $01FC again when the RTS runs.
    RecompStackPop();
    RecompStackPop();
    s->S = (uint16_t)(s->S + 2);
    return 0;
  };
  // JSR $9000 / RTS.
  rig.code(0xC08000, {0x20, 0x00, 0x90, 0x60});
  rig.body(0xC09000, body);
  g_cpu.S = 0x01FC;  // JSR leaves $01FA; the run's exit S is $01FC
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0xC08000), 1);
  EXPECT_TRUE(paired);
  EXPECT_TRUE(owner_above);       // the pop lands above the body's entry S, S at the exit S
  EXPECT_FALSE(owner_past_exit);  // a plain owner: S must not pass its exit S
  EXPECT_FALSE(owner_below);  // no higher than the body's own entry S
  EXPECT_FALSE(tail_paired);
}

}  // namespace
