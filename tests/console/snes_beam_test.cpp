#include <gtest/gtest.h>

#include <vector>

#include "console/ppu.h"
#include "console/ppu_raster.h"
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

namespace {

// One whole frame through the machine's registers: HDMA writes one byte per
// line to the work-RAM port, the automatic read latches the pads at line 225
// and the NMI flag rises when line 224 ends.
TEST(BeamFrame, EventsLandOnTheirLines) {
  MachineFixture m;
  Snes *s = m.snes;
  // HDMA table in work RAM: 127 repeat lines, then 98 more, then the end.
  uint32_t t = 0x0100;
  m.wram[t++] = 0xFF;  // repeat, 127 lines
  for (int i = 0; i < 127; i++) m.wram[t++] = (uint8_t)i;
  m.wram[t++] = 0xE2;  // repeat, 98 lines
  for (int i = 0; i < 98; i++) m.wram[t++] = (uint8_t)(200 + i);
  m.wram[t++] = 0x00;
  m.write(0x4300, 0x00);     // direct, one register, A to B
  m.write(0x4301, 0x80);     // $2180
  m.write(0x4302, 0x00);
  m.write(0x4303, 0x01);
  m.write(0x4304, 0x7E);
  m.write(0x420C, 0x01);
  m.write(0x4200, 0x81);     // NMI and automatic read on
  s->pad_word[0] = 0x0801;   // B and R

  // Run into the next frame, whose HDMA is set up by the wrap at the end of
  // line 261; then aim the port.
  snes_advance_master_cycles(s, kMasterClocksPerFrame);
  EXPECT_EQ(s->hpos, 0);
  EXPECT_EQ(s->vpos, 0);
  m.write(0x2181, 0x00);
  m.write(0x2182, 0x00);
  m.write(0x2183, 0x01);  // port at $10000
  uint32_t lines_until_nmi = snes_master_clocks_until_line(s, 225);
  uint64_t start = s->master_clock;
  snes_advance_master_cycles(s, lines_until_nmi);
  EXPECT_EQ(s->beam_nmi_flag, 1);
  EXPECT_EQ(s->wram_port_addr, 0x10000u + 225u);
  EXPECT_EQ(m.wram[0x10000], 0);
  EXPECT_EQ(m.wram[0x1007E], 126);
  EXPECT_EQ(m.wram[0x1007F], 200);
  EXPECT_EQ(m.wram[0x100E0], (uint8_t)(200 + 97));
  snes_advance_master_cycles(s, kMasterClocksPerFrame - lines_until_nmi);
  EXPECT_EQ(s->master_clock - start, (uint64_t)kMasterClocksPerFrame);
  EXPECT_EQ(s->wram_port_addr, 0x10000u + 225u);  // no HDMA in vblank
  // The automatic read at line 225 latched the pad into $4218/$4219.
  uint16_t pad = (uint16_t)(m.read(0x4218) | m.read(0x4219) << 8);
  EXPECT_EQ(pad, SwapInputBits(0x0801));
}

}  // namespace

namespace {

TEST(BeamFromLoadedState, PositionsOutsideTheFrameAreBroughtBack) {
  MachineFixture m;
  m.snes->hpos = 60000;
  m.snes->vpos = 9999;
  EXPECT_LT(snes_master_clocks_until_line(m.snes, 10), (uint32_t)kMasterClocksPerFrame);
  EXPECT_EQ(snes_advance_beam(m.snes, 5000, true), 5000u);
  EXPECT_LT(m.snes->hpos, kMasterClocksPerLine);
  EXPECT_LT(m.snes->vpos, kLinesPerFrame);
}

}  // namespace

namespace {

// HDMA writes BG1HOFS on every line with the line's own number, so each
// recorded write tells the line it belongs to. One move of the beam that
// passes several HDMA points records each write on the line it was made on.
TEST(BeamHdmaLines, EachWriteIsRecordedOnItsOwnLine) {
  struct Case {
    uint32_t dot, clocks, writes;
  } cases[] = {
      {1000, 1, 0}, {1000, kMasterClocksPerLine, 1}, {1000, 3 * kMasterClocksPerLine, 3},
      {1300, 1, 0}, {1300, kMasterClocksPerLine, 1}, {1300, 3 * kMasterClocksPerLine, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "from dot " << c.dot << " by " << c.clocks);
    MachineFixture m;
    Snes *s = m.snes;
    uint32_t t = 0x0100;
    m.wram[t++] = 0xFF;  // repeat: 127 lines, one write each
    for (int i = 0; i < 127; i++) m.wram[t++] = (uint8_t)i;
    m.wram[t++] = 0xE2;  // repeat: 98 more
    for (int i = 127; i < 225; i++) m.wram[t++] = (uint8_t)i;
    m.wram[t] = 0x00;
    m.write(0x4300, 0x00);
    m.write(0x4301, 0x0D);  // BG1HOFS
    m.write(0x4302, 0x00);
    m.write(0x4303, 0x01);
    m.write(0x4304, 0x7E);
    m.write(0x420C, 0x01);
    snes_advance_master_cycles(s, kMasterClocksPerFrame);  // the wrap sets the table up
    snes_advance_master_cycles(s, 40 * kMasterClocksPerLine + c.dot);
    ppu_rasterReset();
    ppu_rasterBegin(s->ppu);
    snes_sync_master_clock(s, s->master_clock + c.clocks);
    const PpuRasterField &f = *ppu_rasterField(ppu_rasterCurrent());
    ASSERT_EQ(f.count, c.writes);
    for (uint32_t i = 0; i < f.count; i++) {
      EXPECT_EQ(f.entry[i].reg, 0x210D);
      EXPECT_EQ(f.entry[i].line, ppu_rasterLineIndex(f.entry[i].value)) << "write " << i;
    }
    ppu_rasterReset();
  }
}

}  // namespace
