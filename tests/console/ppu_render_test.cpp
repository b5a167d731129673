// Rendered lines compared with pixels worked out by hand. Every case runs
// through both picture paths: the per-pixel renderer (render flags 0) and
// the code-buffer composition (render flag bit 0).
#include <gtest/gtest.h>

#include "tests/console/ppu_scene.h"

namespace {

const uint32_t kPaths[] = {0, kPpuRenderFast};

enum {
  kMap1 = 0x0400, kMap2 = 0x0800, kMap3 = 0x0C00,
  kChr1 = 0x1000, kChr2 = 0x2000, kChr3 = 0x3000,
  kObjBase = 0x4000,
};

void distinct_palette(PpuScene &s) {
  for (int i = 0; i < 256; i++) s.ppu->cgram[i] = (uint16_t)((i * 37 + 5) & 0x7FFF);
}

void standard_layout(PpuScene &s) {
  s.ppu->bgsc[0] = kMap1 >> 8;
  s.ppu->bgsc[1] = kMap2 >> 8;
  s.ppu->bgsc[2] = kMap3 >> 8;
  s.ppu->bg12nba = 0x21;
  s.ppu->bg34nba = 0x03;
  s.ppu->obsel = kObjBase >> 13;
}

int pattern(int tile, int row, int col, int bpp) {
  return (tile * 5 + row * 8 + col) % ((1 << bpp) - 1) + 1;
}

void pattern_tile(PpuScene &s, int chr, int tile, int bpp) {
  uint8_t px[8][8];
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++) px[r][c] = (uint8_t)pattern(tile, r, c, bpp);
  s.tile(chr + tile * bpp * 4, bpp, px);
}

struct ModeCase {
  int mode;
  int bpp;
  bool hires;
};

// BG1 of each mode: tile 1 plain, horizontally flipped and vertically
// flipped in map columns 0-2, scrolled 3 right (8x8 modes) and 5 down.
TEST(PpuRender, OneTilePerModeAtAKnownScroll) {
  const ModeCase cases[] = {{0, 2, false}, {1, 4, false}, {2, 4, false}, {3, 8, false},
                            {4, 8, false}, {5, 4, true},  {6, 4, true}};
  for (const ModeCase &c : cases) {
    for (uint32_t path : kPaths) {
      PpuScene s;
      distinct_palette(s);
      standard_layout(s);
      pattern_tile(s, kChr1, 1, c.bpp);
      pattern_tile(s, kChr1, 2, c.bpp);
      const int pal = 2;
      s.map(kMap1, 0, 0, (uint16_t)(0x0001 | pal << 10));
      s.map(kMap1, 1, 0, (uint16_t)(0x4001 | pal << 10));
      s.map(kMap1, 2, 0, (uint16_t)(0x8001 | pal << 10));
      s.ppu->bgmode = (uint8_t)c.mode;
      s.ppu->tm = 0x01;
      const int hofs = c.hires ? 0 : 3;
      s.ppu->bghofs[0] = (uint16_t)hofs;
      s.ppu->bgvofs[0] = 5;
      auto row = s.render(2, path);  // line 2 + 5 = tile row 7
      for (int x = 0; x < 256; x++) {
        int xp = c.hires ? 2 * x + 1 : x + hofs;
        int width = c.hires ? 16 : 8;
        int entry = (xp / width) & 31, within = xp % width;  // the map wraps at 32 tiles
        int color = 0, tile = 1;
        if (entry == 0 || entry == 1) {
          if (entry == 1) within = width - 1 - within;
          tile += within / 8;
          color = pattern(tile, 7, within % 8, c.bpp);
        } else if (entry == 2) {
          tile += within / 8;
          color = pattern(tile, 0, within % 8, c.bpp);
        } else if (within >= 8) {
          color = pattern(1, 7, within % 8, c.bpp);  // right half of an empty wide tile
        }
        int entry_pal = entry <= 2 ? pal : 0;
        int index = color == 0 ? 0 : c.bpp == 8 ? color : color + (entry_pal << c.bpp);
        ASSERT_EQ(row[x], ppu_rgb_of(s.ppu->cgram[index]))
            << "mode " << c.mode << " path " << path << " x " << x;
      }
    }
  }
}

TEST(PpuRender, SixteenPixelTilesAndFlips) {
  struct Case {
    uint16_t flags;
    int line;
    int left, right;  // sub-tile numbers seen in columns 0-7 and 8-15
  } cases[] = {
      {0x0000, 1, 4, 5}, {0x0000, 9, 20, 21}, {0x4000, 1, 5, 4},
      {0x8000, 1, 20, 21}, {0xC000, 9, 5, 4},
  };
  for (const Case &c : cases)
    for (uint32_t path : kPaths) {
      PpuScene s;
      distinct_palette(s);
      standard_layout(s);
      for (int t : {4, 5, 20, 21}) s.solid_tile(kChr1 + t * 16, 4, t % 15 + 1);
      s.map(kMap1, 0, 0, (uint16_t)(4 | c.flags));
      s.ppu->bgmode = 0x11;  // mode 1, BG1 16x16
      s.ppu->tm = 0x01;
      auto row = s.render(c.line, path);
      EXPECT_EQ(row[3], ppu_rgb_of(s.ppu->cgram[c.left % 15 + 1])) << c.flags << " " << path;
      EXPECT_EQ(row[12], ppu_rgb_of(s.ppu->cgram[c.right % 15 + 1])) << c.flags << " " << path;
      EXPECT_EQ(row[16], ppu_rgb_of(s.ppu->cgram[0]));
    }
}

TEST(PpuRender, OffsetPerTileMode2) {
  for (uint32_t path : kPaths) {
    PpuScene s;
    distinct_palette(s);
    standard_layout(s);
    // BG1 map: tile numbers name their own solid colour.
    const int tiles[][3] = {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 0, 4}, {3, 2, 5}};
    for (const auto &t : tiles) {
      s.solid_tile(kChr1 + t[2] * 16, 4, t[2]);
      s.map(kMap1, t[0], t[1], (uint16_t)t[2]);
    }
    s.map(kMap3, 0, 0, 0x2000 | (2 << 3));  // screen tile 1: horizontal +2 tiles
    s.map(kMap3, 2, 1, 0x2000 | 16);        // screen tile 3: vertical offset 16
    s.map(kMap3, 1, 1, 0x4000 | 16);        // enables BG2 only: no effect on BG1
    s.ppu->bgmode = 2;
    s.ppu->tm = 0x01;
    auto row = s.render(1, path);
    const int expect[4] = {1, 4, 3, 5};  // screen tiles 0-3
    for (int x = 0; x < 32; x++)
      ASSERT_EQ(row[x], ppu_rgb_of(s.ppu->cgram[expect[x / 8]])) << "x " << x << " path " << path;
  }
}

TEST(PpuRender, MosaicBlocks) {
  for (uint32_t path : kPaths) {
    PpuScene s;
    distinct_palette(s);
    standard_layout(s);
    for (int i = 0; i < 4; i++) pattern_tile(s, kChr1, 1 + i, 4);
    for (int col = 0; col < 4; col++) s.map(kMap1, col, 0, (uint16_t)(1 + col));
    s.ppu->bgmode = 1;
    s.ppu->tm = 0x01;
    s.ppu->mosaic = 0x31;  // 4x4 blocks on BG1
    auto row = s.render(3, path);  // lines 1-4 show line 1
    for (int x = 0; x < 32; x++) {
      int bx = x - x % 4;
      int color = pattern(1 + bx / 8, 1, bx % 8, 4);
      ASSERT_EQ(row[x], ppu_rgb_of(s.ppu->cgram[color])) << x << " path " << path;
    }
  }
}

TEST(PpuRender, BrightnessAndForcedBlank) {
  struct Case {
    uint8_t inidisp;
    uint32_t pixel;
  } cases[] = {
      {0x0F, 0xFF8400},  // 31 -> 255, 16 -> 132, 0 -> 0
      {0x00, 0x000000},
      {0x8F, 0x000000},
  };
  for (const Case &c : cases)
    for (uint32_t path : kPaths) {
      PpuScene s;
      s.color(0, 31, 16, 0);
      s.ppu->inidisp = c.inidisp;
      s.ppu->tm = 0x11;
      s.ppu->range_over = 1;
      auto row = s.render(1, path);
      for (int x = 0; x < 256; x++) ASSERT_EQ(row[x], c.pixel) << x;
    }
  // Forced blank evaluates no sprites, so STAT77 keeps its flags.
  PpuScene s;
  s.ppu->inidisp = 0x80;
  PpuBeginDrawing(s.ppu, s.target.data(), 1024, 0);
  ppu_runLine(s.ppu, 1);
  s.ppu->range_over = 1;
  ppu_runLine(s.ppu, 2);
  EXPECT_EQ(ppu_read(s.ppu, 0x3E) & 0x40, 0x40);
}

// Window logic on BG1 through TMW: window 1 is [10, 19], window 2 [15, 29].
TEST(PpuRender, WindowLogic) {
  struct Case {
    uint8_t w12sel;
    uint8_t wbglog;
    int first, last;   // masked range (inclusive); first < 0 means the
    bool outside;      //   complement when `outside` is set
  } cases[] = {
      {0x02, 0, 10, 19, false},  // window 1 only
      {0x03, 0, 10, 19, true},   // window 1 inverted
      {0x0A, 0, 10, 29, false},  // OR
      {0x0A, 1, 15, 19, false},  // AND
  };
  auto check = [](const std::vector<uint32_t> &row, uint32_t bg, uint32_t backdrop,
                  auto masked) {
    for (int x = 0; x < 256; x++) ASSERT_EQ(row[x], masked(x) ? backdrop : bg) << x;
  };
  for (uint32_t path : kPaths) {
    auto scene = [&](PpuScene &s, uint8_t sel, uint8_t log) {
      standard_layout(s);
      s.color(0, 0, 0, 10);
      s.color(1, 31, 0, 0);
      s.solid_tile(kChr1, 4, 1);  // tile 0 everywhere: solid BG1
      s.ppu->bgmode = 1;
      s.ppu->tm = 0x01;
      s.ppu->tmw = 0x01;
      s.ppu->w12sel = sel;
      s.ppu->wbglog = log;
      s.ppu->wh[0] = 10;
      s.ppu->wh[1] = 19;
      s.ppu->wh[2] = 15;
      s.ppu->wh[3] = 29;
    };
    for (const Case &c : cases) {
      PpuScene s;
      scene(s, c.w12sel, c.wbglog);
      auto row = s.render(1, path);
      check(row, ppu_rgb(31, 0, 0), ppu_rgb(0, 0, 10),
            [&](int x) { return (x >= c.first && x <= c.last) != c.outside; });
    }
    {  // XOR and XNOR
      PpuScene s;
      scene(s, 0x0A, 2);
      check(s.render(1, path), ppu_rgb(31, 0, 0), ppu_rgb(0, 0, 10),
            [](int x) { return (x >= 10 && x <= 14) || (x >= 20 && x <= 29); });
      PpuScene t;
      scene(t, 0x0A, 3);
      check(t.render(1, path), ppu_rgb(31, 0, 0), ppu_rgb(0, 0, 10),
            [](int x) { return !((x >= 10 && x <= 14) || (x >= 20 && x <= 29)); });
    }
    {  // window 2 inverted, window 1 off; main-screen window disabled shows all
      PpuScene s;
      scene(s, 0x0C, 0);
      check(s.render(1, path), ppu_rgb(31, 0, 0), ppu_rgb(0, 0, 10),
            [](int x) { return x < 15 || x > 29; });
      PpuScene t;
      scene(t, 0x02, 0);
      t.ppu->tmw = 0;
      check(t.render(1, path), ppu_rgb(31, 0, 0), ppu_rgb(0, 0, 10), [](int) { return false; });
    }
  }
}

// Colour math: BG1 (A) on the main screen everywhere, BG2 (B) on the sub
// screen in columns 0-127 only, the colour window over [64, 191]. Regions:
// sub/outside, sub/inside, backdrop/inside, backdrop/outside.
TEST(PpuRender, ColourMathUnderEachClipMode) {
  struct Rgb {
    int r, g, b;
  };
  const Rgb A = {10, 20, 5}, B = {25, 5, 3}, F = {4, 4, 4}, K = {0, 0, 0};
  struct Case {
    uint8_t cgwsel, cgadsub;
    Rgb region[4];
  } cases[] = {
      {0x02, 0x01, {{31, 25, 8}, {31, 25, 8}, {14, 24, 9}, {14, 24, 9}}},  // add sub
      {0x02, 0x41, {{17, 12, 4}, {17, 12, 4}, {14, 24, 9}, {14, 24, 9}}},  // half: not over backdrop
      {0x02, 0x81, {{0, 15, 2}, {0, 15, 2}, {6, 16, 1}, {6, 16, 1}}},      // subtract
      {0x02, 0xC1, {{0, 7, 1}, {0, 7, 1}, {6, 16, 1}, {6, 16, 1}}},        // subtract half
      {0x00, 0x01, {{14, 24, 9}, {14, 24, 9}, {14, 24, 9}, {14, 24, 9}}},  // fixed colour
      {0x00, 0x41, {{7, 12, 4}, {7, 12, 4}, {7, 12, 4}, {7, 12, 4}}},      // fixed, half
      {0x02, 0x02, {A, A, A, A}},                                           // BG1 not selected
      {0x40, 0x00, {K, A, A, K}},                                           // clip outside
      {0x80, 0x00, {A, K, K, A}},                                           // clip inside
      {0xC2, 0x01, {B, B, F, F}},                                           // clip all, add sub
      {0xC2, 0x41, {B, B, F, F}},                                           // clipped: no halving
      {0xC0, 0x01, {F, F, F, F}},                                           // clip all, add fixed
      {0x12, 0x01, {A, {31, 25, 8}, {14, 24, 9}, A}},                       // math inside only
      {0x22, 0x01, {{31, 25, 8}, A, A, {14, 24, 9}}},                       // math outside only
      {0x32, 0x01, {A, A, A, A}},                                           // math never
  };
  const int probe[4] = {10, 100, 150, 220};
  for (const Case &c : cases)
    for (uint32_t path : kPaths) {
      PpuScene s;
      standard_layout(s);
      s.color(0, 0, 0, 0);
      s.color(1, A.r, A.g, A.b);
      s.color(17, B.r, B.g, B.b);
      s.solid_tile(kChr1, 4, 1);
      s.solid_tile(kChr2 + 16, 4, 1);
      for (int col = 0; col < 16; col++) s.map(kMap2, col, 0, 0x0401);  // tile 1, palette 1
      s.ppu->bgmode = 1;
      s.ppu->tm = 0x01;
      s.ppu->ts = 0x02;
      s.ppu->wobjsel = 0x20;
      s.ppu->wh[0] = 64;
      s.ppu->wh[1] = 191;
      s.ppu->fixed_color = (uint16_t)(F.r | F.g << 5 | F.b << 10);
      s.ppu->cgwsel = c.cgwsel;
      s.ppu->cgadsub = c.cgadsub;
      auto row = s.render(1, path);
      for (int i = 0; i < 4; i++) {
        const Rgb &e = c.region[i];
        EXPECT_EQ(row[probe[i]], ppu_rgb(e.r, e.g, e.b))
            << "cgwsel " << int(c.cgwsel) << " cgadsub " << int(c.cgadsub) << " region " << i
            << " path " << path;
      }
    }
}

TEST(PpuRender, DirectColourIgnoresCgram) {
  for (uint32_t path : kPaths) {
    PpuScene s;
    standard_layout(s);
    s.solid_tile(kChr1 + 32, 8, 0xFF);
    s.map(kMap1, 0, 0, 0x0001);
    s.map(kMap1, 1, 0, 0x1C01);  // palette 7 adds the low bits
    s.ppu->bgmode = 3;
    s.ppu->tm = 0x01;
    s.ppu->cgwsel = 0x01;
    auto row = s.render(1, path);
    EXPECT_EQ(row[0], ppu_rgb(28, 28, 24));
    EXPECT_EQ(row[8], ppu_rgb(30, 30, 28));
    s.ppu->cgwsel = 0;
    s.color(0xFF, 1, 2, 3);
    EXPECT_EQ(s.render(1, path)[0], ppu_rgb(1, 2, 3));
  }
}

void mode7_texels(PpuScene &s) {
  // Tile 1: texel (px, py) = 1 + px + 8 py; tile 2: 0x40 + px + 8 py.
  for (int py = 0; py < 8; py++)
    for (int px = 0; px < 8; px++) {
      s.ppu->vram[1 * 64 + py * 8 + px] = (uint16_t)((1 + px + 8 * py) << 8);
      s.ppu->vram[2 * 64 + py * 8 + px] = (uint16_t)((0x40 + px + 8 * py) << 8);
    }
}

void mode7_identity(PpuScene &s) {
  s.ppu->bgmode = 7;
  s.ppu->tm = 0x01;
  s.ppu->m7a = 0x100;
  s.ppu->m7d = 0x100;
}

TEST(PpuRender, Mode7IdentityAndRotation) {
  for (uint32_t path : kPaths) {
    PpuScene s;
    distinct_palette(s);
    mode7_texels(s);
    s.ppu->vram[0] |= 1;  // map (0, 0) = tile 1
    mode7_identity(s);
    auto row = s.render(3, path);
    for (int x = 0; x < 8; x++) ASSERT_EQ(row[x], ppu_rgb_of(s.ppu->cgram[1 + x + 24])) << x;
    EXPECT_EQ(row[8], ppu_rgb_of(s.ppu->cgram[0]));

    // Horizontal flip of the screen: column x shows texel 255 - x.
    s.ppu->m7sel = 0x01;
    s.ppu->vram[31] |= 1;  // map (0, 31) = tile 1: texels 248-255
    row = s.render(3, path);
    EXPECT_EQ(row[0], ppu_rgb_of(s.ppu->cgram[1 + 7 + 24]));
    EXPECT_EQ(row[7], ppu_rgb_of(s.ppu->cgram[1 + 0 + 24]));

    // A quarter turn: column x of line y shows texel (y, -x mod 1024).
    PpuScene t;
    distinct_palette(t);
    mode7_texels(t);
    t.ppu->vram[0] |= 1;              // map (row 0, col 0) = tile 1
    t.ppu->vram[127 * 128] |= 2;      // map (row 127, col 0) = tile 2
    t.ppu->bgmode = 7;
    t.ppu->tm = 0x01;
    t.ppu->m7b = 0x100;
    t.ppu->m7c = -0x100;
    row = t.render(3, path);
    EXPECT_EQ(row[0], ppu_rgb_of(t.ppu->cgram[1 + 3]));
    for (int x = 1; x <= 8; x++)
      ASSERT_EQ(row[x], ppu_rgb_of(t.ppu->cgram[0x40 + 3 + 8 * (8 - x)])) << x;
    EXPECT_EQ(row[9], ppu_rgb_of(t.ppu->cgram[0]));
  }
}

TEST(PpuRender, Mode7OutsideTheMap) {
  struct Case {
    uint8_t m7sel;
    int kind;  // 0 wrap to tile 1, 1 transparent, 2 tile 0 fill
  } cases[] = {{0x00, 0}, {0x80, 1}, {0xC0, 2}};
  for (const Case &c : cases)
    for (uint32_t path : kPaths) {
      PpuScene s;
      distinct_palette(s);
      mode7_texels(s);
      for (int py = 0; py < 8; py++)
        for (int px = 0; px < 8; px++) s.ppu->vram[py * 8 + px] = (uint16_t)((0x80 + px + 8 * py) << 8);
      s.ppu->vram[0] = (uint16_t)((s.ppu->vram[0] & 0xFF00) | 1);  // map (0, 0) = tile 1
      mode7_identity(s);
      s.ppu->m7sel = c.m7sel;
      s.ppu->m7hofs = 1020;  // columns 4+ lie past the map's right edge
      auto row = s.render(2, path);
      for (int x = 4; x < 12; x++) {
        int tx = (1020 + x) & 7;
        int texel = c.kind == 0 ? 1 + (x - 4) + 8 * 2 : c.kind == 1 ? 0 : 0x80 + tx + 8 * 2;
        ASSERT_EQ(row[x], ppu_rgb_of(s.ppu->cgram[texel])) << "m7sel " << int(c.m7sel) << " x " << x;
      }
    }
}

// Mode 7 EXTBG: BG2 texels with bit 7 sit in front of priority-1 sprites and
// behind priority-2 sprites.
TEST(PpuRender, Mode7ExtBg) {
  PpuScene s;
  distinct_palette(s);
  s.ppu->obsel = kObjBase >> 13;
  s.hide_all_sprites();
  for (int i = 0; i < 64; i++) s.ppu->vram[64 + i] = 0x8100;  // tile 1 all texel 0x81
  s.ppu->vram[0] = 1;
  s.solid_tile(kObjBase + 16, 4, 3);
  s.sprite(0, 0, 0, 0x1001, false);  // priority 1 at columns 0-7
  s.sprite(1, 8, 0, 0x2001, false);  // priority 2 at columns 8-15
  mode7_identity(s);
  s.ppu->setini = 0x40;
  s.ppu->tm = 0x12;
  for (uint32_t path : kPaths) {
    auto row = s.render(2, path);
    EXPECT_EQ(row[0], ppu_rgb_of(s.ppu->cgram[0x01]));
    EXPECT_EQ(row[8], ppu_rgb_of(s.ppu->cgram[0x83]));
    s.ppu->tm = 0x11;  // BG1 takes the whole 8-bit texel, behind both sprites
    row = s.render(2, path);
    EXPECT_EQ(row[0], ppu_rgb_of(s.ppu->cgram[0x83]));
    s.ppu->tm = 0x12;
  }
}

}  // namespace

namespace {

// Mode 0 BG4 follows its own CGADSUB bit in both paths.
TEST(PpuRender, Mode0Bg4ColourMath) {
  struct Case {
    uint8_t cgadsub;
    bool math;
  } cases[] = {{0x08, true}, {0x02, false}, {0x04, false}};
  for (const Case &c : cases)
    for (uint32_t path : kPaths) {
      PpuScene s;
      s.ppu->bgsc[3] = 0x10;      // BG4 map at 0x1000
      s.ppu->bg34nba = 0x20;      // BG4 characters at 0x2000
      s.solid_tile(0x2000, 2, 1);  // tile 0 everywhere: BG4 colour 1 = CGRAM 97
      s.color(97, 8, 8, 8);
      s.ppu->bgmode = 0;
      s.ppu->tm = 0x08;
      s.ppu->fixed_color = 2 | 2 << 5 | 2 << 10;
      s.ppu->cgadsub = c.cgadsub;
      auto row = s.render(1, path);
      EXPECT_EQ(row[50], c.math ? ppu_rgb(10, 10, 10) : ppu_rgb(8, 8, 8))
          << int(c.cgadsub) << " path " << path;
    }
}

// Vertical mosaic in mode 7 counts blocks from the restart line (1 after
// line 0), and from line 0 again after a MOSAIC write.
TEST(PpuRender, Mode7MosaicBlocks) {
  for (uint32_t path : kPaths) {
    PpuScene s;
    distinct_palette(s);
    mode7_texels(s);
    s.ppu->vram[0] |= 1;
    mode7_identity(s);
    s.ppu->mosaic = 0x31;
    PpuBeginDrawing(s.ppu, s.target.data(), 1024, path);
    for (int line = 0; line <= 8; line++) ppu_runLine(s.ppu, line);
    // Lines 1-4 show texel row 1, lines 5-8 row 5; columns in blocks of 4.
    for (int line : {1, 4, 5, 8}) {
      int texel_row = line <= 4 ? 1 : 5;
      for (int x : {0, 3, 4, 7})
        EXPECT_EQ(s.target[(line - 1) * 256 + x],
                  ppu_rgb_of(s.ppu->cgram[1 + (x - x % 4) + 8 * texel_row]))
            << line << " " << x << " path " << path;
    }
    ppu_write(s.ppu, 0x06, 0x31);  // clears the restart flag: blocks at multiples of 4
    ppu_runLine(s.ppu, 6);
    EXPECT_EQ(s.target[5 * 256], ppu_rgb_of(s.ppu->cgram[1 + 8 * 4]));
  }
}

// Widescreen margins: line column x lands at pixel x + margin; a window
// touching a screen edge reaches over the margin; forced blank clears the
// whole row.
TEST(PpuRender, MarginsPlaceColumnsAndExtendWindows) {
  for (uint32_t path : kPaths) {
    PpuScene s;
    std::vector<uint32_t> wide(272 * 224, 0xDEADBEEF);
    standard_layout(s);
    s.color(0, 0, 0, 10);
    s.color(1, 31, 0, 0);
    s.solid_tile(kChr1, 4, 1);
    s.ppu->extraLeft = s.ppu->extraRight = s.ppu->extraSpace = 8;
    s.ppu->bgmode = 1;
    s.ppu->tm = 0x01;
    s.ppu->tmw = 0x01;
    s.ppu->w12sel = 0x02;
    s.ppu->wh[0] = 0;
    s.ppu->wh[1] = 3;
    PpuBeginDrawing(s.ppu, wide.data(), 272 * 4, path);
    ppu_runLine(s.ppu, 0);
    ppu_runLine(s.ppu, 1);
    // A window that touches the picture's edge extends over the margin, on
    // both paths.
    EXPECT_EQ(wide[0], ppu_rgb(0, 0, 10)) << path;
    EXPECT_EQ(wide[8 + 3], ppu_rgb(0, 0, 10));
    EXPECT_EQ(wide[8 + 4], ppu_rgb(31, 0, 0));
    EXPECT_EQ(wide[271], ppu_rgb(31, 0, 0));
    s.ppu->inidisp = 0x8F;
    ppu_runLine(s.ppu, 2);
    for (int i = 0; i < 272; i++) ASSERT_EQ(wide[272 + i], 0u) << i;
  }
  PpuWindows spans;
  PpuScene s;
  s.ppu->extraLeft = s.ppu->extraRight = 8;
  s.ppu->wobjsel = 0x02;
  s.ppu->wh[0] = 100;
  s.ppu->wh[1] = 255;
  PpuWindows_CalcWithExtra(&spans, s.ppu, 4, 1, 8, 8);
  ASSERT_EQ(spans.nspan, 2);
  EXPECT_EQ(spans.edge[0], -8);
  EXPECT_EQ(spans.edge[1], 100);
  EXPECT_EQ(spans.edge[2], 264);
  EXPECT_EQ(spans.mask, 2);
}

}  // namespace
