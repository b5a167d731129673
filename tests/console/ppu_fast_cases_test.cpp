// Worked cases of the fast background renderers, read off the main-screen
// code line so that a fault shows where it is: mode 7 wrap, transparent
// outside and tile-0 fill; a 16x16 tile flipped both ways with a tile
// number that wraps at 0x3FF.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "console/ppu.h"

namespace {

struct PpuDeleter {
  void operator()(Ppu *p) const { ppu_free(p); }
};
using PpuPtr = std::unique_ptr<Ppu, PpuDeleter>;

uint16_t code_at(const Ppu *ppu, int x) { return ppu->bg_main[x + 272]; }

void draw_main(Ppu *ppu, int line) {
  ppu_fill_line(ppu, ppu->bg_main);
  ppu->sprites_on_line = 0;
  PpuDrawBackgrounds(ppu, line, 0);
}

// Map (0, 0) holds tile 1 (colour 0x11, one transparent texel at (5, 1)),
// map (127, 0) tile 2 (colour 0x22), tile 0 texel (c, r) has colour
// 0x40 + 8r + c. The unscaled matrix with M7HOFS = 1020 puts map column
// 127 at columns 0-3; column 4 lies 1024 pixels in.
PpuPtr mode7_scene(uint8_t m7sel) {
  PpuPtr ppu(ppu_init());
  Ppu *p = ppu.get();
  p->bgmode = 7;
  p->tm = 1;
  p->m7sel = m7sel;
  p->m7a = p->m7d = 0x100;
  p->m7hofs = 1020;
  p->vram[0] = 1;
  p->vram[127] = 2;
  for (int i = 0; i < 64; i++) {
    p->vram[i] = (uint16_t)((p->vram[i] & 0xFF) | (0x40 + i) << 8);
    p->vram[64 + i] = (uint16_t)(p->vram[64 + i] | 0x11 << 8);
    p->vram[128 + i] = (uint16_t)(p->vram[128 + i] | 0x22 << 8);
  }
  p->vram[64 + 8 + 5] &= 0x00FF;
  return ppu;
}

TEST(PpuFastCases, Mode7OutsideTheMap) {
  struct Case {
    uint8_t m7sel;
    const char *name;
  } cases[] = {{0x00, "wrap"}, {0x80, "transparent"}, {0xC0, "tile 0"}};
  for (const Case &c : cases) {
    PpuPtr ppu = mode7_scene(c.m7sel);
    draw_main(ppu.get(), 1);
    for (int x = 0; x < 4; x++) EXPECT_EQ(code_at(ppu.get(), x), 0x5022) << c.name << " column " << x;
    for (int x = 4; x < 12; x++) {
      uint16_t want;
      if (c.m7sel == 0x00) want = x == 9 ? kPpuEmptyCode : 0x5011;
      else if (c.m7sel == 0x80) want = kPpuEmptyCode;
      else want = (uint16_t)(0x5000 | (0x40 + 8 + ((x - 4) & 7)));
      EXPECT_EQ(code_at(ppu.get(), x), want) << c.name << " column " << x;
    }
  }
}

// Writes row `row` of 4 bpp tile `tile` (character base 0) from 8 colours,
// left to right.
void put_tile_row(Ppu *p, int tile, int row, const uint8_t colors[8]) {
  uint8_t planes[4] = {0, 0, 0, 0};
  for (int i = 0; i < 8; i++)
    for (int k = 0; k < 4; k++) planes[k] |= (uint8_t)(((colors[i] >> k) & 1) << (7 - i));
  p->vram[tile * 16 + row] = (uint16_t)(planes[0] | planes[1] << 8);
  p->vram[tile * 16 + 8 + row] = (uint16_t)(planes[2] | planes[3] << 8);
}

TEST(PpuFastCases, Big16x16TileFlippedBothWaysWrapsItsNumber) {
  PpuPtr ppu(ppu_init());
  Ppu *p = ppu.get();
  p->bgmode = 0x11;        // mode 1, BG1 16x16 tiles
  p->tm = 1;
  p->bgsc[0] = 0x7C;       // tilemap at word 0x7C00
  // Tile 0x3F8 with both flips, palette 2, priority: its lower halves are
  // 0x3F8 + 16 and + 17, which wrap to tiles 8 and 9.
  p->vram[0x7C00] = (uint16_t)(0xC000 | 0x2000 | 2 << 10 | 0x3F8);
  const uint8_t left[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t right[8] = {9, 10, 11, 12, 13, 14, 15, 0};
  put_tile_row(p, 8, 6, left);
  put_tile_row(p, 9, 6, right);
  draw_main(p, 1);
  // Line 1 is layer row 1; flipped, that is row 6 of the lower halves,
  // right half first, each reversed.
  const uint8_t want[16] = {0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  for (int x = 0; x < 16; x++) {
    uint16_t expect = want[x] ? (uint16_t)(0xC000 | (32 + want[x])) : (uint16_t)kPpuEmptyCode;
    EXPECT_EQ(code_at(p, x), expect) << "column " << x;
  }
}

}  // namespace

namespace {

// The margin rules, as a map from each line column to the layer column it
// shows (kNone: nothing drawn there), checked against the same layer drawn
// plainly with the widest margins.
constexpr int kNone = 100000;

struct MarginCase {
  const char *name;
  int layer;               // BG1, or BG3 for the HUD split
  int margin;              // extra-left = extra-right = extra-max
  void (*setup)(Ppu *p);
  int (*source)(int x);
};

PpuPtr margin_scene(int layer) {
  PpuPtr ppu(ppu_init());
  Ppu *p = ppu.get();
  uint32_t s = 12345;
  for (auto &w : p->vram) w = (uint16_t)((s = s * 1103515245u + 12345u) >> 16);
  p->bgmode = 1;
  p->tm = (uint8_t)(1 << layer);
  p->bgsc[layer] = 0x7D;   // two screens side by side at 0x7C00
  return ppu;
}

const MarginCase kMarginCases[] = {
    {"mirror policy", 0, 8, [](Ppu *p) { p->layerMirrorMask = 1; },
     [](int x) { return x < 0 ? -x : x > 255 ? 510 - x : x; }},
    {"repeat policy", 0, 8, [](Ppu *p) { p->layerRepeatMask = 1; },
     [](int x) { return x < 0 ? x + 256 : x > 255 ? x - 256 : x; }},
    {"clamp policy", 0, 8, [](Ppu *p) { p->layerClampMask = 1; },
     [](int x) { return x < 0 || x > 255 ? kNone : x; }},
    {"stretch band", 0, 32, [](Ppu *p) { p->stretchBandStart[0] = 10; p->stretchBandEnd[0] = 90; },
     [](int x) { int s = 256 * (x + 32) / 320; return s < 255 ? s : 255; }},
    {"margin gap", 0, 16, [](Ppu *p) { p->marginGapLeft[0] = 5; p->marginGapRight[0] = 7; },
     [](int x) { return x < 0 ? x - 5 : x > 255 ? x + 7 : x; }},
    {"elastic band", 0, 16,
     [](Ppu *p) {
       p->elasticBandStart[2][0] = 40;
       p->elasticBandEnd[2][0] = 60;
       p->elasticSegmentCount[2][0] = 1;
       p->elasticSegments[2][0][0] = {0, 256, -16, 272};
     },
     [](int x) { return (2 * (x + 16) + 1) * 256 / (2 * 288); }},
    {"world mirror band", 0, 16,
     [](Ppu *p) {
       p->worldMirrorStart[1][0] = 1;
       p->worldMirrorEnd[1][0] = 100;
       p->worldMirrorX0[1][0] = 10;
       p->worldMirrorX1[1][0] = 200;
     },
     [](int x) {
       int k = x < 10 ? 19 - x : x >= 200 ? 399 - x : x;
       return 10 <= k && k < 200 ? k : kNone;
     }},
    {"anchor band with the HUD always visible", 0, 16,
     [](Ppu *p) {
       p->extraLeft = p->extraRight = 8;  // the split still reaches the frame's edges
       p->hudSplit = 0x80;
       p->anchorBandStart[0][0] = 1;
       p->anchorBandEnd[0][0] = 100;
       p->anchorLeft[0][0] = 64;
       p->anchorRight[0][0] = 192;
     },
     [](int x) {
       return x < 48 ? x + 16 : x < 64 ? kNone : x < 192 ? x : x < 208 ? kNone : x - 16;
     }},
    {"BG3 HUD split", 2, 16,
     [](Ppu *p) {
       p->hudSplit = 0x80 | 100;
       p->hudLeftEdge = 64;
       p->hudRightEdge = 192;
     },
     [](int x) {
       return x < 48 ? x + 16 : x < 64 ? kNone : x < 192 ? x : x < 208 ? kNone : x - 16;
     }},
};

TEST(PpuFastCases, MarginRulesRemapTheLayer) {
  const int line = 50;
  for (const MarginCase &c : kMarginCases) {
    PpuPtr plain = margin_scene(c.layer);
    plain->extraLeft = plain->extraRight = plain->extraSpace = 272;
    plain->bg3WidenLine = 1;
    draw_main(plain.get(), line);
    PpuPtr ppu = margin_scene(c.layer);
    Ppu *p = ppu.get();
    p->extraLeft = p->extraRight = p->extraSpace = (uint16_t)c.margin;
    c.setup(p);
    draw_main(p, line);
    for (int x = -c.margin; x < 256 + c.margin; x++) {
      int src = c.source(x);
      uint16_t want = src == kNone ? (uint16_t)kPpuEmptyCode : code_at(plain.get(), src);
      ASSERT_EQ(code_at(p, x), want) << c.name << " column " << x;
    }
  }
}

}  // namespace

namespace {

// The layer capture planes hold palette << 4 | colour of the captured
// layer's pixels (0 where transparent), which is the low byte of the code
// the layer draws; the BG1 palette plane agrees on opaque pixels.
TEST(PpuFastCases, LayerCapturePlanesFollowTheDrawnLayer) {
  for (int mode : {1, 2}) {
    for (int layer = 0; layer < 2; layer++) {
      PpuPtr ppu = margin_scene(layer);
      Ppu *p = ppu.get();
      p->bgmode = (uint8_t)mode;
      p->bghofs[layer] = 13;
      p->bgvofs[layer] = 7;
      p->mode2CaptureLayer = (uint8_t)(layer + 1);
      std::memset(p->mode2CapturePixels, 0xEE, sizeof(p->mode2CapturePixels));
      const int line = 30;
      draw_main(p, line);
      for (int x = 0; x < 256; x++) {
        uint16_t code = code_at(p, x);
        uint8_t want = code == kPpuEmptyCode ? 0 : (uint8_t)code;
        ASSERT_EQ(p->mode2CapturePixels[line - 1][x], want) << "mode " << mode << " layer " << layer
                                                            << " column " << x;
        if (layer == 0 && want) {
          ASSERT_EQ(p->mode2Bg1Palette[line - 1][x], want & 0x70);
        }
      }
    }
  }
}

}  // namespace

namespace {

// A layer under a bound overlay rectangle is drawn into the overlay line,
// written to the overlay surface and merged back into the screen, except
// inside an exclusive rectangle.
TEST(PpuFastCases, OverlayCaptureTakesTheLayer) {
  for (uint8_t exclusive : {0, 1}) {
    PpuPtr plain = margin_scene(0);
    draw_main(plain.get(), 20);
    PpuPtr ppu = margin_scene(0);
    Ppu *p = ppu.get();
    p->inidisp = 0x0F;
    ppu_update_brightness(p);
    static uint32_t surface[224 * 256];
    std::memset(surface, 0xEE, sizeof(surface));
    p->overlayPixels[0] = surface;
    p->overlayPitch[0] = 256 * 4;
    p->overlayCapture[0] = {10, 50, 0, 100, exclusive, 0, 0};
    draw_main(p, 20);
    const uint32_t *row = surface + 19 * 256;
    for (int x = 0; x < 256; x++) {
      const uint16_t code = code_at(plain.get(), x);
      const bool inside = x >= 10 && x < 50;
      const uint16_t want = inside && exclusive ? (uint16_t)kPpuEmptyCode : code;
      ASSERT_EQ(code_at(p, x), want) << "exclusive " << int(exclusive) << " column " << x;
      if (!inside) continue;
      if (code == kPpuEmptyCode) {
        ASSERT_EQ(row[x], 0u) << "column " << x;
      } else {
        ASSERT_EQ(row[x] >> 24, 0xFFu) << "column " << x;
      }
    }
  }
}

}  // namespace
