#include <gtest/gtest.h>

#include "console/snes.h"
#include "support/machine_fixture.h"

namespace {

struct BeamTest : ::testing::Test {
  MachineFixture m;
  Snes *s() { return m.snes; }
};

TEST_F(BeamTest, FullFrameFromOriginWrapsBackWithItsEvents) {
  s()->auto_joypad_enabled = 1;
  s()->hdma_beam_off = 0;
  EXPECT_EQ(snes_advance_beam(s(), kMasterClocksPerFrame, true), (uint32_t)kMasterClocksPerFrame);
  EXPECT_EQ(s()->hpos, 0);
  EXPECT_EQ(s()->vpos, 0);
  EXPECT_EQ(s()->vblank, 0);
  EXPECT_EQ(s()->beam_nmi_flag, 0);  // raised at the end of line 224, cleared by the wrap
}

TEST_F(BeamTest, NmiFlagAndAutoJoypadAtLine225) {
  s()->auto_joypad_enabled = 1;
  uint32_t to225 = snes_master_clocks_until_line(s(), 225);
  EXPECT_EQ(to225, 225u * kMasterClocksPerLine);
  snes_advance_beam(s(), to225, true);
  EXPECT_EQ(s()->vpos, 225);
  EXPECT_EQ(s()->beam_nmi_flag, 1);
  EXPECT_EQ(s()->vblank, 1);
  EXPECT_EQ(s()->auto_joypad_busy, 0);  // starts with the first step on line 225
  snes_advance_beam(s(), 100, true);
  EXPECT_EQ(s()->auto_joypad_busy, 4224 - 100);
  EXPECT_EQ(snes_read(s(), 0x4212) & 0x81, 0x81);
}

TEST_F(BeamTest, HIrqStopsTheAdvanceAtItsPoint) {
  s()->h_irq_enabled = 1;
  s()->htime = 10;
  s()->hpos = 5;
  EXPECT_EQ(snes_advance_beam(s(), 100, true), 36u);
  EXPECT_EQ(s()->hpos, 41);
  EXPECT_EQ(s()->irq_flag, 1);
  EXPECT_EQ(snes_master_clocks_until_irq(s()), 0u);
  EXPECT_EQ(snes_read(s(), 0x4211), 0x80);
  EXPECT_EQ(snes_master_clocks_until_irq(s()), 1363u);
}

TEST_F(BeamTest, HtimeBeyondTheLineNeverFires) {
  s()->h_irq_enabled = 1;
  s()->htime = 341;
  EXPECT_EQ(snes_advance_beam(s(), kMasterClocksPerFrame, true), (uint32_t)kMasterClocksPerFrame);
  EXPECT_EQ(s()->irq_flag, 0);
  EXPECT_EQ(snes_master_clocks_until_irq(s()), 0u);
  uint64_t out = 0;
  EXPECT_FALSE(snes_next_irq_master(s(), 0, &out));
}

TEST_F(BeamTest, VIrqFiresAtItsLineOncePerFrame) {
  s()->v_irq_enabled = 1;
  s()->vtime = 100;
  EXPECT_EQ(snes_master_clocks_until_irq(s()), 100u * kMasterClocksPerLine);
  uint64_t at = 0;
  ASSERT_TRUE(snes_next_irq_master(s(), 1000, &at));
  EXPECT_EQ(at, 1000u + 100u * kMasterClocksPerLine);
  snes_sync_master_clock(s(), s()->master_clock + kMasterClocksPerFrame);
  EXPECT_EQ(s()->irq_flag, 1);
  EXPECT_EQ(s()->vpos, 100);
  EXPECT_EQ(s()->hpos, 1);
  EXPECT_EQ(s()->master_clock, 100u * kMasterClocksPerLine + 1);
  EXPECT_EQ(s()->irq_diag.irqs_raised, 1u);
}

TEST_F(BeamTest, HvIrqAtProgrammedPoint) {
  s()->h_irq_enabled = 1;
  s()->v_irq_enabled = 1;
  s()->htime = 50;
  s()->vtime = 3;
  uint32_t expect = 3 * kMasterClocksPerLine + 200;
  EXPECT_EQ(snes_master_clocks_until_irq(s()), expect);
  snes_sync_master_clock(s(), 10 * kMasterClocksPerLine);
  EXPECT_EQ(s()->irq_flag, 1);
  EXPECT_EQ(s()->master_clock, expect + 1);
}

TEST_F(BeamTest, SyncBackwardsMovesOnlyTheClock) {
  snes_sync_master_clock(s(), 500);
  EXPECT_EQ(s()->hpos, 500);
  snes_sync_master_clock(s(), 490);
  EXPECT_EQ(s()->master_clock, 490u);
  EXPECT_EQ(s()->hpos, 500);
  snes_beam_hold(1);
  snes_sync_master_clock(s(), 5000);
  snes_beam_hold(0);
  EXPECT_EQ(s()->master_clock, 490u);
}

TEST_F(BeamTest, DistanceToLine) {
  s()->vpos = 225;
  s()->hpos = 0;
  EXPECT_EQ(snes_master_clocks_until_line(s(), 225), 0u);
  s()->hpos = 1;
  EXPECT_EQ(snes_master_clocks_until_line(s(), 225), 262u * 1364u - 1u);
  EXPECT_EQ(snes_master_clocks_until_line(s(), 262), 0u);
  EXPECT_EQ(snes_master_clocks_until_line(nullptr, 10), 0u);
}

TEST_F(BeamTest, ApuCatchupCapsAndKeepsFractions) {
  s()->apu_cycles_owed = 25000.7;
  snes_catchupApu(s());
  EXPECT_DOUBLE_EQ(s()->apu_cycles_owed, 0.0);
  s()->apu_cycles_owed = 0.6;
  uint64_t calls0, cycles0, calls1, cycles1;
  snes_catchup_stats(&calls0, &cycles0);
  snes_catchupApu(s());
  snes_catchup_stats(&calls1, &cycles1);
  EXPECT_DOUBLE_EQ(s()->apu_cycles_owed, 0.6);
  EXPECT_EQ(calls1, calls0 + 1);
  EXPECT_EQ(cycles1, cycles0);
}

TEST_F(BeamTest, LateIrqPointIsRecordedOnce) {
  s()->h_irq_enabled = 1;
  s()->htime = 10;
  s()->hpos = 100;  // the point at 40 lies behind the beam
  snes_advance_beam(s(), 10, true);
  snes_advance_beam(s(), 10, true);
  EXPECT_EQ(s()->irq_diag.late_checks, 1u);
  EXPECT_EQ(s()->irq_diag.late_distance, 60);
}

}  // namespace
