// Sprites on rendered lines: every size, flips, priorities against the
// backgrounds, the 32-sprite and 34-tile limits, and the line driver's
// variants (sprite evaluation only, detached lines, extra objects).
#include <gtest/gtest.h>

#include <cstdlib>

#include "console/snes.h"
#include "tests/console/ppu_scene.h"

namespace {

const uint32_t kPaths[] = {0, kPpuRenderFast};
enum { kObjBase = 0x4000 };

// All 512 sprite tiles solid colour 1 (palette p shows CGRAM 128 + 16p + 1).
void sprite_scene(PpuScene &s, uint8_t size_row) {
  for (int t = 0; t < 512; t++) s.solid_tile(kObjBase + t * 16, 4, 1);
  for (int p = 0; p < 8; p++) s.color(129 + 16 * p, 3 * p + 1, 31 - p, p);
  s.color(0, 0, 0, 0);
  s.ppu->obsel = (uint8_t)(size_row << 5 | kObjBase >> 13);
  s.ppu->tm = 0x10;
  s.hide_all_sprites();
}

uint32_t obj_color(PpuScene &s, int palette) { return ppu_rgb_of(s.ppu->cgram[129 + 16 * palette]); }

TEST(PpuSprites, EverySizeCoversItsSquare) {
  const int sizes[8][2] = {{8, 16}, {8, 32}, {8, 64}, {16, 32}, {16, 64}, {32, 64}, {16, 32}, {16, 32}};
  for (int size_row = 0; size_row < 8; size_row++)
    for (int large = 0; large < 2; large++)
      for (uint32_t path : kPaths) {
        PpuScene s;
        sprite_scene(s, (uint8_t)size_row);
        const int size = sizes[size_row][large];
        s.sprite(0, 40, 9, 0x0200, large);  // palette 1, rows 10 .. 9 + size
        for (int line : {9, 10, 9 + size, 10 + size}) {
          auto row = s.render(line, path);
          bool visible = line >= 10 && line <= 9 + size;
          ASSERT_EQ(row[39], 0u);
          ASSERT_EQ(row[40], visible ? obj_color(s, 1) : 0u) << size_row << " " << large << " " << line;
          ASSERT_EQ(row[39 + size], visible ? obj_color(s, 1) : 0u) << size_row << " " << large;
          ASSERT_EQ(row[40 + size], 0u) << size_row << " " << large;
        }
      }
}

// One scene drawn again after each change to what decides the lines a
// sprite covers: its y (through the port and by a direct store), its size
// bit, the size setting and the object interlace. Each line must show the
// sprite as the change leaves it, never as it was before.
TEST(PpuSprites, CoveredLinesFollowEveryChangeBetweenLines) {
  for (uint32_t path : kPaths) {
    PpuScene s;
    sprite_scene(s, 0);  // 8x8 and 16x16
    s.sprite(5, 40, 9, 0x0200, false);  // rows 10-17
    struct Step {
      const char *change;
      int line;
      bool visible;
    };
    auto check = [&](const Step &step) {
      auto row = s.render(step.line, path);
      EXPECT_EQ(row[40], step.visible ? obj_color(s, 1) : 0u) << step.change << ", path " << path;
    };
    check({"at rest", 12, true});
    check({"at rest", 18, false});
    s.ppu->oam[2 * 5] = (uint16_t)(40 | 20 << 8);  // direct store: rows 21-28
    check({"moved by a store", 12, false});
    check({"moved by a store", 22, true});
    // Through the port: OAM word 10 (sprite 5) gets y = 30, rows 31-38.
    ppu_write(s.ppu, 0x02, 10);
    ppu_write(s.ppu, 0x03, 0);
    ppu_write(s.ppu, 0x04, 40);
    ppu_write(s.ppu, 0x04, 30);
    check({"moved through the port", 22, false});
    check({"moved through the port", 32, true});
    check({"8x8", 40, false});
    s.sprite(5, 40, 30, 0x0200, true);  // 16x16: rows 31-46
    check({"large", 40, true});
    s.ppu->obsel = (uint8_t)(1 << 5 | kObjBase >> 13);  // 8x8 and 32x32: rows 31-62
    check({"larger size setting", 55, true});
    s.ppu->setini |= 0x02;  // object interlace halves the height: rows 31-46
    check({"object interlace", 55, false});
    check({"object interlace", 45, true});
  }
}

// The rows a sprite covers at the edges of its range: across each 64-row
// boundary, and from row 255 on to the top rows (y near the bottom wraps).
TEST(PpuSprites, CoveredRowsAtWordEdgesAndPastRow255) {
  struct Case {
    int size_row;
    bool large;
    int y, size;
  } cases[] = {
      {0, true, 55, 16},  {1, true, 120, 32}, {2, true, 100, 64}, {5, false, 160, 32},
      {0, false, 63, 8},  {1, true, 240, 32}, {2, true, 250, 64}, {3, false, 252, 16},
  };
  for (const Case &c : cases)
    for (uint32_t path : kPaths) {
      SCOPED_TRACE(::testing::Message() << "y " << c.y << " size " << c.size << " path " << path);
      PpuScene s;
      sprite_scene(s, (uint8_t)c.size_row);
      s.sprite(7, 40, c.y, 0x0200, c.large);
      // Screen line l shows row l - 1; row r is covered when (r - y) & 255 < size.
      for (int line = 1; line <= 224; line++) {
        const bool covered = ((line - 1 - c.y) & 255) < c.size;
        const bool edge = covered != (((line - 2 - c.y) & 255) < c.size);
        if (!edge && line != 1 && line != 224) continue;  // the changes and the ends only
        EXPECT_EQ(s.render(line, path)[40], covered ? obj_color(s, 1) : 0u) << "line " << line;
      }
    }
}

// Colour 9-12 names tiles 0, 1, 16 and 17 of a 16x16 sprite.
int tile_index(int t) { return 9 + (t & 1) + 2 * (t >> 4); }

TEST(PpuSprites, TileFlips) {
  struct Case {
    uint16_t flip;
    int tile_at_left_top;   // 16x16 sprite: tile seen at columns 0-7 on line 1
    int first_column_color; // colour of column 0 inside that tile row
  } cases[] = {{0x0000, 0, 1}, {0x4000, 1, 8}, {0x8000, 16, 1}, {0xC000, 17, 8}};
  for (const Case &c : cases)
    for (uint32_t path : kPaths) {
      PpuScene s;
      sprite_scene(s, 3);  // 16x16 small sprites
      for (int t : {0, 1, 16, 17}) {
        uint8_t px[8][8];
        for (int r = 0; r < 8; r++)
          for (int col = 0; col < 8; col++) px[r][col] = (uint8_t)(r == 0 || r == 7 ? col + 1 : tile_index(t));
        s.tile(kObjBase + t * 16, 4, px);
        s.color(128 + tile_index(t), tile_index(t) + 10, 0, 0);
      }
      for (int i = 1; i <= 8; i++) s.color(128 + i, i, i, i);
      s.sprite(0, 0, 0, c.flip, false);
      auto top = s.render(1, path);
      EXPECT_EQ(top[0], ppu_rgb(c.first_column_color, c.first_column_color, c.first_column_color))
          << c.flip << " " << path;
      auto middle = s.render(4, path);  // rows 1-6 name their tile
      int t = c.tile_at_left_top;
      EXPECT_EQ(middle[2], ppu_rgb(tile_index(t) + 10, 0, 0)) << c.flip;
      EXPECT_EQ(middle[10], ppu_rgb(tile_index(t ^ 1) + 10, 0, 0)) << c.flip;
    }
}

// Mode 1: BG1 tile priority against each sprite priority.
TEST(PpuSprites, PrioritiesAgainstBackgrounds) {
  struct Case {
    uint16_t bg_prio;
    int obj_prio;
    bool sprite_wins;
  } cases[] = {{0, 0, false}, {0, 1, false}, {0x2000, 1, false}, {0x2000, 2, false},
               {0x2000, 3, true}, {0, 2, true}};
  for (const Case &c : cases)
    for (uint32_t path : kPaths) {
      PpuScene s;
      sprite_scene(s, 0);
      s.ppu->bgsc[0] = 0x04;
      s.ppu->bg12nba = 0x01;
      s.solid_tile(0x1000 + 16, 4, 2);
      for (int col = 0; col < 32; col++) s.map(0x0400, col, 0, (uint16_t)(1 | c.bg_prio));
      s.color(2, 5, 5, 5);
      s.ppu->bgmode = 1;
      s.ppu->tm = 0x11;
      s.sprite(0, 16, 0, (uint16_t)(c.obj_prio << 12), false);
      auto row = s.render(1, path);
      EXPECT_EQ(row[16], c.sprite_wins ? obj_color(s, 0) : ppu_rgb(5, 5, 5))
          << c.bg_prio << " " << c.obj_prio << " " << path;
      EXPECT_EQ(row[24], ppu_rgb(5, 5, 5));
    }
}

TEST(PpuSprites, LowerIndexInFrontAndWrapAtX511) {
  for (uint32_t path : kPaths) {
    PpuScene s;
    sprite_scene(s, 3);  // 16/32
    s.sprite(0, 4, 0, 0x0200, false);
    s.sprite(1, 0, 0, 0x0400, false);
    s.sprite(2, 511, 20, 0x0600, false);  // x = -1
    auto row = s.render(5, path);
    EXPECT_EQ(row[3], obj_color(s, 2));
    EXPECT_EQ(row[4], obj_color(s, 1));
    row = s.render(21, path);
    EXPECT_EQ(row[0], obj_color(s, 3));
    EXPECT_EQ(row[14], obj_color(s, 3));
    EXPECT_EQ(row[15], 0u);
  }
}

TEST(PpuSprites, ThirtyThreeSpritesOnALine) {
  for (uint32_t flags : {0u, (uint32_t)kPpuRenderNoSpriteLimit}) {
    PpuScene s;
    sprite_scene(s, 0);
    for (int n = 0; n < 33; n++) s.sprite(n, 7 * n, 0, 0x0200, false);
    auto row = s.render(1, flags);
    bool limited = flags == 0;
    EXPECT_EQ(row[7 * 31], obj_color(s, 1));
    EXPECT_EQ(row[7 * 32 + 1], limited ? 0u : obj_color(s, 1));
    EXPECT_EQ(ppu_read(s.ppu, 0x3E) & 0xC0, limited ? 0x40 : 0x00);
  }
}

TEST(PpuSprites, ThirtyFourTilesOnALine) {
  PpuScene s;
  sprite_scene(s, 2);  // 8/64
  for (int n = 0; n < 8; n++) s.sprite(n, 24 * n, 0, (uint16_t)(n << 9), true);
  auto row = s.render(1, 0);
  // Sprites 7-4 draw 32 tiles, sprite 3 two more; sprites 0-2 lose theirs.
  EXPECT_EQ(row[0], 0u);
  EXPECT_EQ(row[71], 0u);
  EXPECT_EQ(row[72], obj_color(s, 3));
  EXPECT_EQ(row[87], obj_color(s, 3));
  EXPECT_EQ(row[88], 0u);
  EXPECT_EQ(row[96], obj_color(s, 4));
  EXPECT_EQ(ppu_read(s.ppu, 0x3E) & 0xC0, 0x80);
  row = s.render(1, kPpuRenderNoSpriteLimit);
  EXPECT_EQ(row[0], obj_color(s, 0));
  EXPECT_EQ(ppu_read(s.ppu, 0x3E) & 0xC0, 0x00);
}

TEST(PpuSprites, SpriteInterlaceHalvesTheRangeTest) {
  PpuScene s;
  sprite_scene(s, 3);  // 16x16
  s.ppu->setini = 0x02;
  s.sprite(0, 0, 0, 0x0200, false);
  EXPECT_EQ(s.render(8, 0)[0], obj_color(s, 1));
  EXPECT_EQ(s.render(9, 0)[0], 0u);
}

TEST(PpuSprites, EvaluationOnlyAndLineZero) {
  PpuScene s;
  sprite_scene(s, 0);
  for (int n = 0; n < 33; n++) s.sprite(n, 7 * n, 0, 0, false);
  PpuBeginDrawing(s.ppu, s.target.data(), 1024, 0);
  uint8_t field = s.ppu->interlace_field;
  ppu_runLine(s.ppu, 0);
  EXPECT_EQ(s.ppu->interlace_field, field ^ 1);
  EXPECT_EQ(s.target[0], 0xDEADBEEFu);
  ppu_runLineState(s.ppu, 1);
  EXPECT_EQ(ppu_read(s.ppu, 0x3E) & 0x40, 0x40);
  EXPECT_EQ(s.target[0], 0xDEADBEEFu);
  ppu_runLine(s.ppu, 0);
  EXPECT_EQ(ppu_read(s.ppu, 0x3E) & 0x40, 0x00);
}

TEST(PpuSprites, DetachedLines) {
  PpuScene s;
  sprite_scene(s, 0);
  s.sprite(0, 0, 0, 0x0200, false);
  PpuBeginDrawing(s.ppu, s.target.data(), 1024, 0);
  PpuDrawDetachedLine(s.ppu, 241);
  EXPECT_EQ(s.target[0], 0xDEADBEEFu);
  PpuDrawDetachedLine(s.ppu, 1);
  EXPECT_EQ(s.target[0], obj_color(s, 1));
  std::vector<uint32_t> tall(256 * 240, 0xDEADBEEF);
  PpuBeginDrawing(s.ppu, tall.data(), 1024, 0);
  PpuDrawDetachedLine(s.ppu, 240);
  EXPECT_EQ(tall[239 * 256 + 100], 0u);

  Snes *saved = g_snes;
  Snes *snes = (Snes *)std::calloc(1, sizeof(Snes));
  snes->ppu = s.ppu;
  g_snes = snes;
  tall[0] = 0xDEADBEEF;
  PpuDrawDetachedLine(s.ppu, 1);  // the console's own PPU is not drawn apart
  EXPECT_EQ(tall[0], 0xDEADBEEFu);
  g_snes = saved;
  std::free(snes);
}

TEST(PpuSprites, ExtraObjectsComposeWithSprites) {
  static uint16_t pixels[2 * 4];
  for (auto &p : pixels) p = 0x8000 | 31;  // opaque red
  pixels[1] = 0;                           // one transparent pixel
  PpuExtraObject objs[] = {
      {10, 0, 4, 2, 4, 1, 0, 0, 2, pixels},   // visible on lines 1-2
      {12, 0, 4, 2, 4, 1, 0, 0, 1, pixels},   // same depth, smaller key wins
      {30, 0, 4, 0, 4, 1, 0, 0, 1, pixels},   // height 0: never drawn
      {40, 0, 4, 2, 3, 1, 0, 0, 1, pixels},   // pitch below width: never drawn
  };
  for (uint32_t path : kPaths) {
    PpuScene s;
    sprite_scene(s, 0);
    s.sprite(0, 14, 0, 0x0200, false);  // index 0 = depth 0, order 0: wins at 14-15
    PpuSetExtraObjects(s.ppu, objs, 4);
    auto row = s.render(1, path);
    EXPECT_EQ(row[10], ppu_rgb(31, 0, 0));
    EXPECT_EQ(row[11], 0u);
    EXPECT_EQ(row[13], ppu_rgb(31, 0, 0));
    EXPECT_EQ(row[14], obj_color(s, 1));
    EXPECT_EQ(row[30], 0u);
    EXPECT_EQ(row[40], 0u);
    EXPECT_EQ(s.render(3, path)[10], 0u);
  }
  PpuScene s;
  PpuSetExtraObjects(s.ppu, nullptr, 5);
  EXPECT_EQ(s.ppu->extra_object_count, 0u);
}

}  // namespace

namespace {

TEST(PpuSprites, PriorityRotationStartsAtTheOamAddress) {
  for (uint32_t path : kPaths) {
    PpuScene s;
    sprite_scene(s, 0);
    s.sprite(0, 0, 0, 0x0200, false);
    s.sprite(1, 4, 0, 0x0400, false);
    s.ppu->oamaddl = 0x02;  // first sprite 1 with OAMADDH bit 7
    s.ppu->oamaddh = 0x80;
    auto row = s.render(1, path);
    EXPECT_EQ(row[5], obj_color(s, 2));
    EXPECT_EQ(row[3], obj_color(s, 1));
    EXPECT_EQ(row[4], obj_color(s, 2));
  }
}

// The 32-sprite limit counts from the first sprite on, wrapping at 127:
// with 40 sprites on the line and sprite 20 first, sprites 20-39 and 0-11
// draw and 12-19 are dropped.
TEST(PpuSprites, RangeLimitCountsFromTheRotatedFirstSprite) {
  PpuScene s;
  sprite_scene(s, 0);
  for (int n = 0; n < 40; n++) s.sprite(n, 6 * n, 0, 0x0200, false);
  s.ppu->oamaddl = 40;  // first sprite 20
  s.ppu->oamaddh = 0x80;
  auto row = s.render(1, 0);
  EXPECT_EQ(row[6 * 11 + 4], obj_color(s, 1));
  for (int n = 12; n < 20; n++) EXPECT_EQ(row[6 * n + 4], 0u) << "sprite " << n;
  EXPECT_EQ(row[6 * 20 + 4], obj_color(s, 1));
  EXPECT_EQ(row[6 * 39 + 7], obj_color(s, 1));
  EXPECT_EQ(ppu_read(s.ppu, 0x3E) & 0xC0, 0x40);
}

// The margin history keeps a sprite that moves 1-31 columns a frame for 4
// frames after it stops; a jump of 32 or more is not a move.
TEST(PpuSprites, MarginHistoryCountsFrames) {
  PpuScene s;
  s.sprite(3, 100, 50, 0x0010, false);
  auto frame = [&](int x) {
    s.sprite(3, x, 50, 0x0010, false);
    PpuUpdateWidescreenOamHistory(s.ppu, 0);
    PpuUpdateWidescreenOamHistory(s.ppu, 5);  // once per frame: ignored
  };
  frame(100);
  EXPECT_EQ(s.ppu->oam_kept[3], 0);
  frame(98);
  EXPECT_EQ(s.ppu->oam_kept[3], 4);
  const int still[] = {3, 2, 1, 0, 0};
  for (int k : still) {
    frame(98);
    EXPECT_EQ(s.ppu->oam_kept[3], k);
  }
  frame(96);
  frame(60);  // a jump
  EXPECT_EQ(s.ppu->oam_kept[3], 3);
  s.sprite(3, 60, 50, 0x0011, false);  // another tile: seen anew
  PpuUpdateWidescreenOamHistory(s.ppu, 0);
  EXPECT_EQ(s.ppu->oam_kept[3], 0);
}

}  // namespace
