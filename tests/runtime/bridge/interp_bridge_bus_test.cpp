/*
 * Drives the bridge's bus entry points directly against the rig's machine. It checks how addresses
 * are classed, what each access adds to the bridge's epoch counters, and how the step-cap and
 * flush-threshold texts parse. The fixture takes a counter snapshot in SetUp and again in
 * start_instruction, and delta subtracts it from the live counters, so each check sees only what
 * happened since the last mark. start_instruction must come before any access whose bus cycles or
 * master clocks a test measures, since accesses outside an open instruction are untimed.
 */
#include <gtest/gtest.h>

#include "console/apu.h"
#include "console/cart.h"
#include "console/snes.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/guest/apu_port_bridge.h"
#include "runtime/guest/register_bus.h"
#include "support/bridge_rig.h"

namespace {

struct BridgeBusTest : ::testing::Test {
  BridgeRig rig;
  // The snapshot delta subtracts from; mark refreshes it, so call mark again before each access
  // whose effect is checked on its own.
  InterpBridgeEpochs before{};
  void SetUp() override { mark(); }
  // bus_timing_active lives in the global g_bridge, so clearing it here keeps one test's open
  // instruction from timing the next test's accesses.
  void TearDown() override { g_bridge.bus.bus_timing_active = 0; }
  void mark() { interp_bridge_get_epochs(&before); }
  InterpBridgeEpochs delta() {
    InterpBridgeEpochs now;
    interp_bridge_get_epochs(&now);
    // The last field is set to zero rather than differenced, so only the seven named counters are
    // meaningful in the result.
    return InterpBridgeEpochs{now.write - before.write,
                              now.volatile_read - before.volatile_read,
                              now.continuous_read - before.continuous_read,
                              now.idle_live - before.idle_live,
                              now.dynamic_progress - before.dynamic_progress,
                              now.bus_master - before.bus_master,
                              now.bus_cycles - before.bus_cycles,
                              0};
  }
  // Opens an instruction's bus timing and takes the epochs from there.
  void start_instruction() {
    // Zeroing both totals before marking makes this instruction's delta equal its absolute bus
    // cost.
    g_bridge.bus.bus_master = 0;
    g_bridge.bus.bus_cycles = 0;
    g_bridge.bus.bus_timing_active = 1;
    mark();
  }
};

TEST_F(BridgeBusTest, AddressClassesFollowTheRegionAndTheCartridge) {
  struct Case {
    uint32_t address;
    bool is_volatile;
    bool dynamic;
  } cases[] = {
      {0x7E0010, false, false},  // work RAM through its own bank
      {0x000010, false, true},   // the same byte through a system bank
      {0x804212, true, true},    // HVBJOY
      {0x002140, true, true},    // an APU port
      {0x002100, true, false},
      {0x004016, true, true},
      {0x003100, true, true},
      {0xC08000, false, false},  // ROM
      {0x408000, false, false},  // ROM through the other mapping
      {0x006000, true, false},   // no ROM behind it
  };
  for (const Case &c : cases) {
    EXPECT_EQ(bridge_addr_volatile(c.address), c.is_volatile) << std::hex << c.address;
    EXPECT_EQ(bridge_addr_dynamic(c.address), c.dynamic) << std::hex << c.address;
  }
}

TEST_F(BridgeBusTest, WordReadInTheIoAreaIsOneTimedPairOfAccesses) {
  struct Case {
    uint32_t low;
    uint64_t master;  // $4000-$41FF cost 12 per access, $4200-$5FFF 6
    uint64_t continuous;
    int cached;
  } cases[] = {
      {0x004016, 24, 1, 2},  // both serial joypad ports are dynamic: one step, both bytes cached
      {0x004218, 12, 0, 0},  // the automatic-read results are plain volatile registers
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.low);
    // Emptying the dynamic cache first makes the first read of each case a change, so
    // dynamic_progress counts every byte the read caches.
    interp_bridge_reset_dynamic_cache();
    start_instruction();
    uint16_t value = 0xFFFF;
    ASSERT_TRUE(bridge_bus_read_word(&g_cpu, c.low, c.low + 1, &value));
    InterpBridgeEpochs d = delta();
    // Two bus cycles but one volatile read: the word counts as a single volatile access, costing 2
    // × 12 = 24 master clocks at $4016 and 2 × 6 = 12 at $4218.
    EXPECT_EQ(d.bus_cycles, 2u);
    EXPECT_EQ(d.bus_master, c.master);
    EXPECT_EQ(d.volatile_read, 1u);
    EXPECT_EQ(d.continuous_read, c.continuous);
    EXPECT_EQ(d.idle_live, 0u);
    EXPECT_EQ(d.dynamic_progress, (uint64_t)c.cached);
    // The rollback block holds 64 eight-byte dynamic-cache entries from offset 72, with byte 5 of
    // each as its valid flag, so summing those bytes counts the cached entries.
    uint8_t block[584];
    interp_bridge_rb_state_save(block);
    int cached = 0;
    for (int k = 0; k < 64; k++) cached += block[72 + 8 * k + 5];
    EXPECT_EQ(cached, c.cached);
    mark();
    // Rereading unchanged values must leave dynamic_progress where it was; only a changed value
    // advances it.
    ASSERT_TRUE(bridge_bus_read_word(&g_cpu, c.low, c.low + 1, &value));
    EXPECT_EQ(delta().dynamic_progress, 0u);
  }
  uint16_t value;
  // Outside the I/O area, or across a wrap, the interpreter reads two bytes.
  EXPECT_FALSE(bridge_bus_read_word(&g_cpu, 0x7E0010, 0x7E0011, &value));
  // Bank $40 does not reach the I/O registers, so this pair is declined.
  EXPECT_FALSE(bridge_bus_read_word(&g_cpu, 0x404218, 0x404219, &value));
  // The high address is not the byte after the low one.
  EXPECT_FALSE(bridge_bus_read_word(&g_cpu, 0x004218, 0x004220, &value));
  // The pair runs off the end of the I/O area at $6000.
  EXPECT_FALSE(bridge_bus_read_word(&g_cpu, 0x005FFF, 0x006000, &value));
}

TEST_F(BridgeBusTest, ReadModifyWriteWordsAreDeclinedAndPlainOnesCountOneWrite) {
  start_instruction();
  // A last argument of 1 marks a read-modify-write, which is declined before any write is counted.
  EXPECT_FALSE(bridge_bus_write_word(&g_cpu, 0x002116, 0x002117, 0x1234, 1));
  EXPECT_EQ(delta().write, 0u);
  EXPECT_TRUE(bridge_bus_write_word(&g_cpu, 0x002116, 0x002117, 0x1234, 0));
  InterpBridgeEpochs d = delta();
  EXPECT_EQ(d.write, 1u);
  EXPECT_EQ(d.bus_cycles, 2u);
  // Work RAM is outside the word-write path, so this word is declined as well.
  EXPECT_FALSE(bridge_bus_write_word(&g_cpu, 0x7E0010, 0x7E0011, 0x1234, 0));
}

TEST_F(BridgeBusTest, UnchangedDynamicValueAdvancesProgressOnce) {
  g_ram[0x0020] = 0x33;
  interp_bridge_reset_dynamic_cache();
  mark();
  // The first read caches $33 and advances progress; the second finds the same value and does not,
  // though both count as continuous and live reads.
  EXPECT_EQ(bridge_bus_read(&g_cpu, 0x000020), 0x33);
  EXPECT_EQ(bridge_bus_read(&g_cpu, 0x000020), 0x33);
  InterpBridgeEpochs d = delta();
  EXPECT_EQ(d.continuous_read, 2u);
  EXPECT_EQ(d.idle_live, 2u);
  EXPECT_EQ(d.dynamic_progress, 1u);
  EXPECT_EQ(d.volatile_read, 0u);
  EXPECT_EQ(d.bus_cycles, 0u);  // no instruction under way: untimed
  // Reads at an idle-poll instruction do not count as live.
  g_bridge.bus.idle_poll_now = 1;
  mark();
  bridge_bus_read(&g_cpu, 0x000020);
  EXPECT_EQ(delta().idle_live, 0u);
  g_bridge.bus.idle_poll_now = 0;
  // Through bank $7E the same byte is plain memory.
  mark();
  bridge_bus_read(&g_cpu, 0x7E0020);
  d = delta();
  EXPECT_EQ(d.continuous_read, 0u);
  EXPECT_EQ(d.volatile_read, 0u);
}

TEST_F(BridgeBusTest, ApuPortReadCatchesTheApuUpFirst) {
  Apu *apu = rig.m.snes->apu;
  uint64_t apu_cycles = apu->apu_cycles;
  g_cpu.master_clock = 50000;
  // 3000 master clocks are pending, and the port read must run the APU through all of them and
  // record the CPU's clock as the last sync point.
  interp_bridge_set_apu_pending_master(3000);
  g_interp_apu_driving = 1;  // as in a run: the bridge alone feeds the APU
  bridge_bus_read(&g_cpu, 0x002140);
  g_interp_apu_driving = 0;
  EXPECT_EQ(interp_bridge_apu_pending_master(), 0u);
  EXPECT_EQ(g_apu_last_sync_master, 50000u);
  // 3000 master clocks are about 143 APU cycles.
  EXPECT_GE(apu->apu_cycles - apu_cycles, 140u);
  EXPECT_LE(apu->apu_cycles - apu_cycles, 160u);
}

TEST_F(BridgeBusTest, ByteWritesCountAndTimeEachAccess) {
  start_instruction();
  bridge_bus_write(&g_cpu, 0x7E0030, 9);
  bridge_bus_write(&g_cpu, 0x002100, 0x80);
  InterpBridgeEpochs d = delta();
  EXPECT_EQ(g_ram[0x30], 9);
  EXPECT_EQ(d.write, 2u);
  EXPECT_EQ(d.bus_cycles, 2u);
  // A work-RAM write costs 8 master clocks and a $2100 write 6, so the pair adds 14 over two bus
  // cycles.
  EXPECT_EQ(d.bus_master, 8u + 6u);
}

TEST_F(BridgeBusTest, WorkRamWritesThroughEveryWindowStoreNoteAndTimeAlike) {
  const struct {
    uint32_t address;
    uint32_t ram_offset;
  } cases[] = {{0x7E0031, 0x00031}, {0x7F0031, 0x10031}, {0x001FFF, 0x01FFF}, {0xBF0040, 0x00040}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.address);
    start_instruction();
    // Each case writes its own value, e.g. $7E0031 ^ $5A truncates to $6B.
    const uint8_t value = (uint8_t)(c.address ^ 0x5A);
    bridge_bus_write(&g_cpu, c.address, value);
    InterpBridgeEpochs d = delta();
    EXPECT_EQ(g_ram[c.ram_offset], value);
    // Every window also drives open bus and the cartridge's last CPU bus address, and costs the
    // same 8 master clocks.
    EXPECT_EQ(g_cpu.open_bus, value);
    EXPECT_EQ(rig.m.snes->cart->cpu_bus_address, c.address);
    EXPECT_EQ(d.write, 1u);
    EXPECT_EQ(d.bus_cycles, 1u);
    EXPECT_EQ(d.bus_master, 8u);
  }
}

TEST(BridgeSwitches, StepCapAndFlushThresholdTexts) {
  struct Cap {
    const char *text;
    int64_t cap;
  } caps[] = {{nullptr, 2000000}, {"5", 1000}, {"1000", 1000}, {"1001", 1001}, {"x", 1000}, {"300000", 300000}};
  // An unset text gives 2000000; any other text, even one that is not a number, gives at least
  // 1000.
  for (const Cap &c : caps) EXPECT_EQ(bridge_parse_step_cap(c.text), c.cap) << (c.text ? c.text : "unset");
  struct Thresh {
    const char *text;
    uint64_t clocks;
  } thresholds[] = {{nullptr, 1024}, {"", 1024}, {"0x100", 256}, {"010", 8}, {"77", 77}, {"0", 0}, {"-4", 0}};
  // Unset or empty gives 1024; hex and octal prefixes are honoured, so "0x100" is 256 and "010" is
  // 8, and a negative text gives 0.
  for (const Thresh &t : thresholds)
    EXPECT_EQ(bridge_parse_flush_thresh(t.text), t.clocks) << (t.text ? t.text : "unset");
}

}  // namespace
