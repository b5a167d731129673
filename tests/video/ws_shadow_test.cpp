#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "console/ppu.h"
#include "console/snes.h"
#include "video/ws_shadow.h"
#include "video/ws_shadow_internal.h"

namespace {

// A PPU whose BG1 tilemap sits at VRAM word $1000 (32 wide, 8-pixel tiles),
// and a shadow as a new machine finds it; the next test finds it so too.
struct ShadowTest : ::testing::Test {
  Ppu *ppu = nullptr;
  void SetUp() override {
    ppu = ppu_init();
    ppu->bgsc[0] = 0x10;  // base $1000, 32 x 32
    ppu->bgsc[1] = 0x21;  // base $2000, 64 x 32
    WsShadowRestart();
    snes_frame_counter = 0;
  }
  void TearDown() override {
    WsShadowRestart();
    ppu_free(ppu);
  }
  void frame(int layer, int x, int y) {
    WsShadowSetWorld(layer, x, y);
    WsShadowFrame(ppu);
  }
  uint64_t stat(int layer, int k) {
    uint64_t s[kWsShadowMarginStats];
    WsShadowGetMarginStats(layer, s);
    return s[k];
  }
};

TEST_F(ShadowTest, AnUnusedLayerGivesTheHardwareEntry) {
  WsShadowFrame(ppu);
  EXPECT_FALSE(WsShadowLayerActive(0));
  EXPECT_EQ(WsShadowTile(0, -8, 0, 0, 0x1000, 0x1234), 0x1234);
  EXPECT_FALSE(WsShadowLayerActive(2));
  EXPECT_EQ(WsShadowTile(3, -8, 0, 0, 0x1000, 0x1234), 0x1234);
  EXPECT_EQ(WsShadowWorldX(5), 0);
}

// The view's tilemap window goes to the world where the view lies; margin
// queries then find it, counting hits and misses per side.
TEST_F(ShadowTest, MarginQueriesReadTheWorldOnTheirSide) {
  for (int col = 0; col < 32; col++) ppu->vram[0x1000 + col] = (uint16_t)(0x100 + col);
  frame(0, 256, 0);  // the view starts at world column 32
  ASSERT_TRUE(WsShadowLayerActive(0));
  uint16_t entry = 0;
  ASSERT_TRUE(WsShadowLookupWorldTile(0, 33, 0, &entry));
  EXPECT_EQ(entry, 0x101);
  // Column -8 is a left query; world column 31 was never seen: a miss.
  EXPECT_EQ(WsShadowTile(0, -8, 0, 0, 0x1000, 0xAAAA), 0xAAAA);
  EXPECT_EQ(stat(0, 1), 1u);
  EXPECT_EQ(WsShadowTile(0, 248, 0, 0, 0x1000, 0xAAAA), 0xAAAA);
  EXPECT_EQ(stat(0, 2) + stat(0, 3), 0u);  // on screen: nothing counted
  // 250 + 8 > 256: a right query, at world pixel 506, column 63.
  EXPECT_EQ(WsShadowTile(0, 250, 0, 0, 0x1000, 0xAAAA), 0x11F);
  EXPECT_EQ(stat(0, 2), 1u);  // world hit right
  // The next frame the view moved 8 pixels east: the old first column is
  // now a left-margin hit.
  frame(0, 264, 0);
  EXPECT_EQ(WsShadowTile(0, -8, 0, 0, 0x1000, 0xAAAA), 0x100);
  EXPECT_EQ(stat(0, 0), 1u);
}

TEST_F(ShadowTest, FoldRepeatsTheRowPeriodIntoTheMargin) {
  for (int col = 0; col < 32; col++) {
    ppu->vram[0x1000 + col] = (uint16_t)(0x10 + col % 4);       // row 0: period 4
    ppu->vram[0x1020 + col] = (uint16_t)(0x20 + col % 8);       // row 1: period 8
    ppu->vram[0x1040 + col] = (uint16_t)(0x30 + col);           // row 2: no period
  }
  WsShadowSetPeriodicFold(0);
  WsShadowSetBlankTile(0, 0x0777);
  WsShadowFrame(ppu);
  ASSERT_TRUE(WsShadowLayerActive(0));
  // A right-margin tile at tilemap column 34 (wrapped to 2 of the next page):
  // l = 34, folded to h + 34 mod p.
  EXPECT_EQ(WsShadowTile(0, 272, 0, 0, 0x1000 + 1024 + 2, 0xAAAA), 0x10 + 34 % 4);
  EXPECT_EQ(WsShadowTile(0, 272, 8, 0, 0x1020 + 1024 + 2, 0xAAAA), 0x20 + 34 % 8);
  EXPECT_EQ(WsShadowTile(0, 272, 16, 0, 0x1040 + 1024 + 2, 0xAAAA), 0x0777);  // blank entry
  EXPECT_EQ(stat(0, 7), 2u);
  EXPECT_EQ(stat(0, 9), 1u);
  // 0x10000 removes the blank entry: the hardware entry comes back.
  WsShadowSetBlankTile(0, 0x10000);
  EXPECT_EQ(WsShadowTile(0, 272, 16, 0, 0x1040 + 1024 + 2, 0xAAAA), 0xAAAA);
  EXPECT_EQ(stat(0, 11), 1u);
}

// A VRAM write inside the active tilemap lands in the world cell it stands
// for, on the view's page or the neighbour in the direction of travel; a
// cell west of world column 0 is dropped.
TEST_F(ShadowTest, VramWritesLandInTheirWorldCell) {
  frame(1, 512, 16);  // 64-wide BG2, world page 2, first row 2
  WsShadowOnVramWrite(0x2000 + 3 * 32 + 5, 0x4321);  // tilemap row 3, column 5, page 0
  uint16_t e = 0;
  EXPECT_TRUE(WsShadowLookupWorldTile(1, 2 * 32 + 5, 3, &e));
  EXPECT_EQ(e, 0x4321);
  WsShadowOnVramWrite(0x2000 + 1024 + 32 * 1 + 7, 0x5555);  // page bit 1: the next page east
  EXPECT_TRUE(WsShadowLookupWorldTile(1, 3 * 32 + 7, 33, &e)) << "row 1 is the first at or below row 2: 33";
  EXPECT_EQ(e, 0x5555);
  // Moving west from page 0: the odd page would be world page -1.
  frame(1, 8, 0);
  frame(1, 0, 0);
  WsShadowOnVramWrite(0x2000 + 1024 + 4, 0x6666);
  for (unsigned x = 0; x < 4096; x += 32) EXPECT_FALSE(WsShadowLookupWorldTile(1, x + 4, 0, &e) && e == 0x6666);
  // Writes outside the tilemap window change nothing.
  WsShadowOnVramWrite(0x2000 + 2048, 0x7777);
  EXPECT_FALSE(WsShadowLookupWorldTile(1, 0, 0, &e) && e == 0x7777);
}

TEST_F(ShadowTest, SettersClampAndGameWritesAreRespected) {
  WsShadowSetWestKeep(0, 40);
  EXPECT_EQ(g_ws_layers[0].westKeep, 32);
  WsShadowSetWestKeep(0, -3);
  EXPECT_EQ(g_ws_layers[0].westKeep, 0);
  WsShadowSetRespectGameWrites(0, 900);
  EXPECT_EQ(g_ws_layers[0].respectGameWrites, 250);

  WsShadowSetRespectGameWrites(0, 3);
  auto game_writes = [&](uint32_t frame_number, unsigned column, uint16_t value) {
    snes_frame_counter = frame_number;
    frame(0, 0, 0);
    ppu->vram[0x1000 + column] = value;  // the game's write, then the console's notice
    WsShadowOnVramWrite((uint16_t)(0x1000 + column), value);
  };
  auto forced = [&](uint32_t frame_number, unsigned column) {
    snes_frame_counter = frame_number;
    frame(0, 0, 0);
    WsShadowForceTile(0, column, 0, 0x9999);
    uint16_t e = 0;
    return WsShadowLookupWorldTile(0, column, 0, &e) && e == 0x9999;
  };
  game_writes(300, 4, 0x1111);
  EXPECT_FALSE(forced(302, 4)) << "written 2 frames ago";
  EXPECT_TRUE(forced(304, 4)) << "written 4 frames ago";
  // A write in a frame whose low byte is 0 still counts as written.
  game_writes(512, 6, 0x2222);
  EXPECT_FALSE(forced(513, 6));
}

TEST_F(ShadowTest, PrefillGuessesUntilSeen) {
  frame(0, 0, 0);
  WsShadowPrefillTile(0, 100, 10, 0x0101);
  uint16_t e = 0;
  EXPECT_EQ(WsShadowDebugCell(0, 100, 10, &e), 2);
  WsShadowPrefillTile(0, 100, 10, 0x0101);  // same entry: not counted
  WsShadowPrefillTile(0, 100, 10, 0x0202);  // another guess replaces it
  WsShadowPrefillTile(0, 5000, 10, 0x0303); // out of range: counted only
  EXPECT_EQ(stat(0, 4), 3u);
  EXPECT_EQ(stat(0, 5), 1u);
  WsShadowForceTile(0, 100, 10, 0x0404);    // seen from now on
  WsShadowPrefillTile(0, 100, 10, 0x0505);
  EXPECT_EQ(WsShadowDebugCell(0, 100, 10, &e), 1);
  EXPECT_EQ(e, 0x0404);
  WsShadowInvalidateTile(0, 100, 10);
  EXPECT_EQ(WsShadowDebugCell(0, 100, 10, &e), 0);
}

}  // namespace

namespace {

// Retained history keeps the columns that scrolled off the west edge, in
// screen rows, and follows the picture when it moves vertically.
struct RetainedTest : ShadowTest {
  void SetUp() override {
    ShadowTest::SetUp();
    WsShadowSetRetainHistory(0, true);
    WsShadowSetWestKeep(0, 2);
  }
  void fill_row(int row, uint16_t entry) {
    for (int col = 0; col < 32; col++) ppu->vram[0x1000 + row * 32 + col] = entry;
  }
  void view(int x) {
    WsShadowSetWorld(0, x, 0);
    WsShadowSetScroll(0, x, 0);
    WsShadowFrame(ppu);
  }
  uint16_t cell(unsigned x, unsigned y) {
    uint16_t e = 0;
    return WsShadowDebugCell(0, x, y, &e) ? e : 0xFFFF;
  }
};

TEST_F(RetainedTest, WestColumnsAreKeptAndFollowAVerticalStep) {
  fill_row(20, 0x0011);
  ppu->vram[0x1000 + 10 * 32 + 0] = 0x0055;
  view(0);
  EXPECT_EQ(cell(0, 10), 0x0055);
  // The view moves 16 pixels east while the deck row moves one row up.
  fill_row(20, 0);
  fill_row(19, 0x0011);
  setenv("HALVEX_WS_YLOG", "1", 1);
  testing::internal::CaptureStderr();
  view(16);
  const std::string log = testing::internal::GetCapturedStderr();
  unsetenv("HALVEX_WS_YLOG");
  EXPECT_NE(log.find("[ws_ylog] est="), std::string::npos);
  EXPECT_NE(log.find(" deck_d=1 "), std::string::npos) << log;
  EXPECT_NE(log.find(" apply=1 "), std::string::npos) << log;
  // West column 0 moved up one row with the picture.
  EXPECT_EQ(cell(0, 9), 0x0055);
  EXPECT_EQ(cell(0, 19), 0x0011);
  // The view's own columns are this frame's capture.
  EXPECT_EQ(cell(2, 19), 0x0011);
  EXPECT_EQ(cell(2, 20), 0x0000);
  // Further east, columns beyond the two kept ones are forgotten.
  view(64);
  EXPECT_EQ(cell(0, 19), 0xFFFF);
  EXPECT_EQ(cell(6, 19), 0x0011);
  // Moving the tilemap base forgets the history.
  ppu->bgsc[0] = 0x14;
  view(64);
  EXPECT_EQ(cell(6, 19), 0xFFFF);
}

TEST_F(RetainedTest, TheMotionLogStopsAt200Lines) {
  fill_row(20, 0x0011);
  setenv("HALVEX_WS_YLOG", "1", 1);
  testing::internal::CaptureStderr();
  for (int f = 0; f < 260; f++) {
    fill_row(19 + f % 2, 0x0011);  // the deck moves every frame
    fill_row(20 - f % 2, 0);
    view(0);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  unsetenv("HALVEX_WS_YLOG");
  size_t lines = 0;
  for (char c : log) lines += c == '\n';
  EXPECT_EQ(lines, 200u);
}

}  // namespace

namespace {

TEST_F(RetainedTest, AWestKeepOfZeroKeepsTwelveColumns) {
  WsShadowSetWestKeep(0, 0);
  fill_row(20, 0x0011);
  view(0);
  view(128);  // the view's first world column is now 16
  EXPECT_EQ(cell(4, 20), 0x0011) << "16 - 12 is the last kept column";
  EXPECT_EQ(cell(3, 20), 0xFFFF);
}

}  // namespace
