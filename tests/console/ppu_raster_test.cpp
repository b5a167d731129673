/*
 * Tests the PPU raster recorder. While a field runs, writes to drawing registers are stored with
 * their line in the field. A field boundary completes the recording. Drawing brackets the 224
 * lines with RenderBegin/RenderEnd, replays the completed field line by line, and then restores
 * the live registers. Further tests cover the capacity limit, writes that are not recorded, the
 * validated state block and the bounded debug dump.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/ppu.h"
#include "console/ppu_raster.h"
#include "console/snes.h"
#include "support/machine_fixture.h"
#include "support/memory_stream.h"

namespace {

struct RasterTest : ::testing::Test {
  MachineFixture m;
  Ppu *ppu() { return m.snes->ppu; }
  // vpos is set before the write because each recorded entry is stamped with the beam line at the
  // moment of the write.
  void write_at(int line, uint16_t reg, uint8_t value) {
    m.snes->vpos = (uint16_t)line;
    snes_write(m.snes, reg, value);
  }
  const PpuRasterField &recording() { return *ppu_rasterField(ppu_rasterCurrent()); }
  // Draws the chosen field, noting BGMODE as each line is drawn and the
  // lines on which a replayed HDMAEN turned up.
  void draw(std::vector<uint8_t> *bgmode, std::vector<int> *hdmaen_lines = nullptr) {
    // ppu_rasterTakeHdmaen reports an HDMAEN write replayed on this line, so a caller can place
    // HDMA restarts.
    ppu_rasterRenderBegin(ppu());
    for (int j = 0; j < 224; j++) {
      ppu_rasterApplyLine(ppu(), j);
      uint8_t mask;
      if (ppu_rasterTakeHdmaen(&mask) && hdmaen_lines) hdmaen_lines->push_back(j);
      if (bgmode) bgmode->push_back(ppu()->bgmode);
    }
    ppu_rasterRenderEnd(ppu());
  }
};

TEST_F(RasterTest, RecordsDrawingRegistersWithTheirFieldLine) {
  ppu_rasterBegin(ppu());
  struct Case { int line; uint16_t reg; bool kept; uint16_t index; } cases[] = {
      {100, 0x2105, true, 137}, {0, 0x2100, true, 37},   {224, 0x2131, true, 261},
      {225, 0x2133, true, 0},   {261, 0x420C, true, 36}, {10, 0x2118, false, 0},
      {10, 0x2122, false, 0},   {10, 0x2104, false, 0},  {10, 0x2116, false, 0},
      {10, 0x2121, false, 0},   {10, 0x4200, false, 0},
  };
  for (const Case &c : cases) {
    uint32_t before = recording().count;
    write_at(c.line, c.reg, 0x5A);
    SCOPED_TRACE(c.reg);
    ASSERT_EQ(recording().count, before + (c.kept ? 1 : 0));
    if (c.kept) {
      EXPECT_EQ(recording().entry[before].line, c.index);
      EXPECT_EQ(recording().entry[before].reg, c.reg);
      EXPECT_EQ(recording().entry[before].value, 0x5A);
    }
  }
}

TEST_F(RasterTest, FullFieldCountsOverflowAndQuietSourcesAreNotRecorded) {
  ppu_rasterBegin(ppu());
  // One write past capacity is dropped and counted in overflow, not stored.
  for (int i = 0; i < kPpuRasterEntries + 1; i++) write_at(5, 0x2105, (uint8_t)i);
  EXPECT_EQ(recording().count, (uint32_t)kPpuRasterEntries);
  EXPECT_EQ(recording().overflow, 1u);

  // After the boundary the new field starts empty. Writes from source 3 and writes made during
  // drawing are not recorded; only the plain write at the end counts.
  ppu_rasterFieldBoundary();
  g_ppu_wlog_src = 3;
  write_at(5, 0x2105, 1);
  g_ppu_wlog_src = 0;
  ppu_rasterRenderBegin(ppu());
  write_at(5, 0x2105, 2);
  ppu_rasterRenderEnd(ppu());
  EXPECT_EQ(recording().count, 0u);
  write_at(5, 0x2105, 3);
  EXPECT_EQ(recording().count, 1u);
}

// The vblank write at 240 (index 52) already holds on the first drawn line. The write at 50 takes
// effect one line later. The write at 224 comes after every drawn line, and the write at 230
// belongs to the next field and only changes the live state, which RenderEnd brings back.
TEST_F(RasterTest, DrawingReplaysTheCompletedFieldLineByLine) {
  ppu()->bgmode = 1;
  ppu_rasterBegin(ppu());
  ppu_rasterFieldBoundary();       // field starts with BGMODE 1
  write_at(240, 0x2105, 2);        // vertical blank: in effect from line 1
  write_at(50, 0x2105, 3);         // drawn from line 51
  write_at(120, 0x420C, 0x04);
  write_at(224, 0x2105, 7);        // after the last drawn line
  ppu_rasterFieldBoundary();
  write_at(230, 0x2105, 5);        // the next field's: not drawn now

  std::vector<uint8_t> modes;
  std::vector<int> hdmaen;
  draw(&modes, &hdmaen);
  EXPECT_EQ(modes[0], 2);
  EXPECT_EQ(modes[49], 2);
  EXPECT_EQ(modes[50], 3);
  EXPECT_EQ(modes[223], 3);
  EXPECT_EQ(hdmaen, std::vector<int>{120});
  EXPECT_EQ(ppu()->bgmode, 5);     // the live state is back
}

TEST_F(RasterTest, AWriteOnLine224StaysInEffectForLaterFrames) {
  ppu()->inidisp = 0x80;
  ppu_rasterBegin(ppu());
  write_at(224, 0x2100, 0x0F);
  ppu_rasterFieldBoundary();
  std::vector<uint8_t> unused;
  draw(&unused);
  EXPECT_EQ(ppu()->inidisp, 0x0F);
  for (int frame = 0; frame < 2; frame++) {
    ppu_rasterFieldBoundary();
    ppu_rasterRenderBegin(ppu());
    ppu_rasterApplyLine(ppu(), 0);
    EXPECT_EQ(ppu()->inidisp, 0x0F) << frame;
    ppu_rasterRenderEnd(ppu());
  }
}

TEST_F(RasterTest, BeforeTheFirstBoundaryTheRecordingFieldIsDrawn) {
  ppu()->bgmode = 1;
  ppu_rasterBegin(ppu());
  write_at(100, 0x2105, 4);
  std::vector<uint8_t> modes;
  draw(&modes);
  EXPECT_EQ(modes[99], 1);
  EXPECT_EQ(modes[100], 4);
}

// Saving during drawing fails and writes nothing. Each corrupted block must fail the check, and
// loading it must leave the recorder unarmed. The corruptions are: a line index of 262, an OAMDATA
// register, a current index of 2, an oversized entry count, and a block one byte short. A good
// load restores the state, and saving it again reproduces the block byte for byte.
TEST_F(RasterTest, StateBlockRoundTripsAndRefusesBadBlocks) {
  ppu_rasterBegin(ppu());
  write_at(10, 0x2105, 3);
  ppu_rasterFieldBoundary();
  write_at(20, 0x2106, 9);

  ppu_rasterRenderBegin(ppu());
  std::vector<uint8_t> during = memory_stream_save([](SaveLoadStream *s) { EXPECT_FALSE(ppu_rasterStateSave(s)); });
  EXPECT_TRUE(during.empty());
  ppu_rasterRenderEnd(ppu());

  std::vector<uint8_t> block = memory_stream_save([](SaveLoadStream *s) { EXPECT_TRUE(ppu_rasterStateSave(s)); });
  ASSERT_EQ(block.size(), ppu_rasterStateSize());
  EXPECT_EQ(std::memcmp(block.data(), "PJR1", 4), 0);
  EXPECT_TRUE(ppu_rasterStateValid(block.data(), block.size()));

  // Entry 0 of field 0 (the completed one) sits at 20 + 76.
  struct Bad { size_t offset; uint8_t lo, hi; } bads[] = {
      {96, 0x06, 0x01},       // line index 262
      {98, 0x04, 0x21},       // OAMDATA
      {8, 2, 0},              // current index 2
      {20 + 68, 0x01, 0x10},  // entry count 4097
  };
  for (const Bad &b : bads) {
    std::vector<uint8_t> bad = block;
    bad[b.offset] = b.lo;
    bad[b.offset + 1] = b.hi;
    EXPECT_FALSE(ppu_rasterStateValid(bad.data(), bad.size())) << b.offset;
    ppu_rasterReset();
    memory_stream_load(bad, [](SaveLoadStream *s) { EXPECT_FALSE(ppu_rasterStateLoad(s)); });
    EXPECT_FALSE(ppu_rasterArmed());
  }
  EXPECT_FALSE(ppu_rasterStateValid(block.data(), block.size() - 1));

  ASSERT_TRUE(memory_stream_load(block, [](SaveLoadStream *s) { EXPECT_TRUE(ppu_rasterStateLoad(s)); }));
  EXPECT_TRUE(ppu_rasterArmed());
  EXPECT_TRUE(ppu_rasterHaveCompleted());
  ASSERT_EQ(recording().count, 1u);
  EXPECT_EQ(recording().entry[0].reg, 0x2106);
  std::vector<uint8_t> again = memory_stream_save([](SaveLoadStream *s) { ppu_rasterStateSave(s); });
  EXPECT_EQ(again, block);
}

// The return value is the string length. With a 280-byte limit, the output stays under 280 and the
// byte just past the limit is never touched.
TEST_F(RasterTest, DebugDumpStaysWithinItsBuffer) {
  ppu_rasterBegin(ppu());
  for (int i = 0; i < 100; i++) write_at(i, 0x2105, (uint8_t)i);
  char big[8192], small[300];
  int n = ppu_rasterDebugDump(big, sizeof big);
  EXPECT_EQ((size_t)n, std::strlen(big));
  EXPECT_NE(std::strstr(big, "\"recording\":{\"count\":100"), nullptr);
  std::memset(small, 'x', sizeof small);
  n = ppu_rasterDebugDump(small, 280);
  EXPECT_LT(n, 280);
  EXPECT_EQ(small[280], 'x');
}

}  // namespace
