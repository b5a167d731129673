/*
 * Tests the software renderer for HD frames. Scene builds a one-line, 16-column frame directly
 * from an SnesHdLine, and each case checks one output pixel for native passthrough, the visible
 * range, mode 7 wrapping and transparency, tilemap addressing, colour math, sprites, direct
 * colour, brightness and the overlay. Further tests check region arguments, the floor division in
 * SnesHdCoordinate, and a captured mode 7 frame rendered at 2x against the native picture and a
 * golden image.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "console/console_hooks.h"
#include "console/ppu.h"
#include "support/game_harness.h"
#include "support/png_writer.h"
#include "support/rom_image.h"
#include "video/hd/hd_capture.h"
#include "video/hd/hd_frame.h"
#include "video/hd/hd_render.h"

namespace {

struct FrameDeleter {
  void operator()(SnesHdFrame *f) const { SnesHdFrameDestroy(f); }
};
using FramePtr = std::unique_ptr<SnesHdFrame, FrameDeleter>;

// Packs 5-bit channels as 15-bit colour with red in the low bits.
uint16_t bgr(int r, int g, int b) { return (uint16_t)(r | g << 5 | b << 10); }
uint32_t rgb8(int r, int g, int b) {
  // Widens 5 bits to 8 by repeating the top bits: 31 gives 248|7 = 255, and 10 gives 80|2 = 82.
  auto e = [](int c) { return (uint32_t)((c << 3) | (c >> 2)); };
  return e(r) << 16 | e(g) << 8 | e(b);
}

// A one-line frame 16 columns wide whose line is fixed-point affine: texel
// (x0 + column, y0), so each case names its texel exactly.
struct Scene {
  std::vector<uint16_t> vram = std::vector<uint16_t>(32768, 0);
  std::unique_ptr<SnesHdLine> line{new SnesHdLine()};
  std::vector<uint8_t> tilemap;
  uint32_t sampling = 1;
  Scene(int x0 = 0, int y0 = 0) {
    std::memset(line.get(), 0, sizeof(SnesHdLine));
    SnesHdLine &l = *line;
    l.kind = 2;
    // Origin and steps are fixed point with 8 fraction bits, so a column step of 256 moves one
    // texel per column and the line step stays 0.
    l.fixed_origin[0] = x0 * 256;
    l.fixed_origin[1] = y0 * 256;
    l.fixed_column_step[0] = 256;
    l.visible_left = 0;
    l.visible_right = 16;
    l.brightness = 15;
    // Sets 0x01 in every column's window mask; cases that set 0x03 or 0x05 instead add the sub
    // screen or a sprite.
    std::memset(l.window_mask, 0x01, sizeof(l.window_mask));
    for (auto &o : l.obj_pixel) o = 0x0500;
    l.line = 1;
  }
  // Tile t's pixel (px, py) gets colour index c.
  void pixel(int t, int px, int py, uint8_t c) {
    // In each word the high byte is pixel data and the low byte is a map cell. Tile t's 64 pixels
    // start at t*64, and the index wraps at 15 bits.
    uint16_t &w = vram[(t * 64 + py * 8 + px) & 0x7FFF];
    w = (uint16_t)((w & 0xFF) | c << 8);
  }
  void map(int col, int row, uint8_t t) {
    // The map is 128 cells per row.
    uint16_t &w = vram[row * 128 + col];
    w = (uint16_t)((w & 0xFF00) | t);
  }
  // Sampling is set before the picture and line are added. When a tilemap is present it becomes
  // index 0 and the line refers to it as 1.
  FramePtr seal() {
    FramePtr f(SnesHdFrameCreate(16, 1));
    SnesHdFrameSetSampling(f.get(), sampling);
    SnesHdFrameAddPicture(f.get(), vram.data());
    if (!tilemap.empty()) {
      int idx = SnesHdFrameAddTilemap(f.get(), tilemap.data(), 256, 64);
      EXPECT_EQ(idx, 0);
      line->tilemap = 1;
    }
    EXPECT_TRUE(SnesHdFrameSetLine(f.get(), 0, line.get()));
    EXPECT_TRUE(SnesHdFrameSeal(f.get()));
    return f;
  }
};

// Renders 16*scale by 1 pixels into a buffer 64 pixels wide (stride 256 bytes) and returns the
// first output pixel of the column.
uint32_t render_pixel(const SnesHdFrame *f, uint32_t scale, uint32_t column) {
  std::vector<uint32_t> out(16 * 64);
  EXPECT_TRUE(SnesHdFrameRenderRegion(f, scale, 0, 0, 16 * scale, 1, out.data(), 16 * 64 * 4));
  return out[column * scale];
}

TEST(HdRender, InvariantsOfTheSoftwareComposite) {
  const struct {
    const char *name;
    std::function<void(Scene &)> setup;
    uint32_t scale, column, want;
  } cases[] = {
      {"native at scale 1", [](Scene &s) { s.line->native[3] = 0x123456; s.line->cgram[0] = bgr(31, 0, 0); },
       1, 3, 0x123456},
      {"native-only column", [](Scene &s) { s.line->native[3] = 0x654321; s.line->native_only[3] = 1; },
       2, 3, 0x654321},
      {"kind 1 scaled", [](Scene &s) { s.line->kind = 1; s.line->native[3] = 0xABCDEF; }, 4, 3, 0xABCDEF},
      {"black outside the visible range", [](Scene &s) { s.line->visible_left = 4; s.line->cgram[0] = bgr(31, 31, 31); },
       2, 3, 0},
      {"black outside also at scale 1 with sampling 2",
       [](Scene &s) { s.sampling = 2; s.line->visible_left = 4; s.line->cgram[0] = bgr(31, 31, 31); }, 1, 3, 0},
      {"plane repeats with M7SEL bit 7 clear",
       [](Scene &s) {
         *s.line = *Scene(-8, 0).line;
         // Column 0 reads texel -8, which wraps to map cell 127 of the 128-cell row.
         s.map(127, 0, 5);
         s.pixel(5, 0, 0, 9);
         s.line->cgram[9] = bgr(0, 31, 0);
       },
       2, 0, rgb8(0, 31, 0)},
      {"outside is transparent with bit 7",
       [](Scene &s) {
         *s.line = *Scene(-8, 0).line;
         // With bit 7 set, texel -8 is outside the plane and transparent, so the backdrop cgram[0]
         // shows instead of tile 0.
         s.line->m7sel = 0x80;
         s.pixel(0, 0, 0, 9);
         s.line->cgram[0] = bgr(1, 2, 3);
         s.line->cgram[9] = bgr(0, 31, 0);
       },
       2, 0, rgb8(1, 2, 3)},
      {"outside shows tile 0 with bits 7 and 6",
       [](Scene &s) {
         *s.line = *Scene(-8, 0).line;
         // Bits 7 and 6 fill the outside with tile 0, not with map cell 127.
         s.line->m7sel = 0xC0;
         s.map(127, 0, 5);
         s.pixel(0, 0, 0, 9);
         s.line->cgram[9] = bgr(0, 31, 0);
       },
       2, 0, rgb8(0, 31, 0)},
      {"tilemap with offset 8 reads one cell right",
       [](Scene &s) {
         s.tilemap.assign(256 * 64, 0);
         s.tilemap[1] = 3;
         // An offset of 8 texels moves the read to tilemap cell 1.
         s.line->tile_offset[0] = 8;
         s.pixel(3, 0, 0, 7);
         s.line->cgram[7] = bgr(0, 0, 31);
       },
       2, 0, rgb8(0, 0, 31)},
      {"tilemap wraps at 256 columns",
       [](Scene &s) {
         *s.line = *Scene(255 * 8, 0).line;
         // 255*8 + 8 = 2048 texels is 256 cells, which wraps to cell 0.
         s.tilemap.assign(256 * 64, 0);
         s.tilemap[0] = 3;
         s.line->tile_offset[0] = 8;
         s.pixel(3, 0, 0, 7);
         s.line->cgram[7] = bgr(0, 0, 31);
       },
       2, 0, rgb8(0, 0, 31)},
      {"transparent sub screen adds the fixed colour unhalved",
       [](Scene &s) {
         s.pixel(0, 0, 0, 4);
         s.line->cgram[4] = bgr(10, 0, 0);
         // Red becomes 10 + 5 = 15 with no halving, because the sub screen is transparent.
         s.line->cgwsel = 0x02;
         s.line->cgadsub = 0x41;
         s.line->fixed_color = bgr(5, 5, 5);
       },
       2, 0, rgb8(15, 5, 5)},
      {"sub screen pixel is added and halved",
       [](Scene &s) {
         s.pixel(0, 0, 0, 4);
         // The same pixel sits on both screens, so (10+10)/2 = 10 and (2+2)/2 = 2.
         std::memset(s.line->window_mask, 0x03, sizeof(s.line->window_mask));
         s.line->cgram[4] = bgr(10, 2, 0);
         s.line->cgwsel = 0x02;
         s.line->cgadsub = 0x41;
       },
       2, 0, rgb8(10, 2, 0)},
      {"forced black with colour math adds to black",
       [](Scene &s) {
         s.pixel(0, 0, 0, 4);
         s.line->cgram[4] = bgr(31, 31, 31);
         // cgwsel 0xC0 forces the main screen black, so only the fixed colour remains.
         s.line->cgwsel = 0xC0;
         s.line->cgadsub = 0x41;
         s.line->fixed_color = bgr(3, 4, 5);
       },
       2, 0, rgb8(3, 4, 5)},
      {"sprite above BG1 on the main screen",
       [](Scene &s) {
         s.pixel(0, 0, 0, 4);
         std::memset(s.line->window_mask, 0x05, sizeof(s.line->window_mask));
         // The sprite's colour comes from obj_color, not from cgram.
         s.line->obj_pixel[0] = 0x6412;
         s.line->obj_color[0] = bgr(0, 9, 0);
       },
       2, 0, rgb8(0, 9, 0)},
      {"direct colour", [](Scene &s) { s.pixel(0, 0, 0, 0xFF); s.line->color_flags = 1; }, 2, 0, rgb8(28, 28, 24)},
      {"brightness 0 is black",
       [](Scene &s) { s.line->brightness = 0; s.line->cgram[0] = bgr(31, 31, 31); }, 2, 0, 0},
      {"brightness 15 keeps 31", [](Scene &s) { s.line->cgram[0] = bgr(31, 0, 0); }, 2, 0, 0xFF0000},
      {"overlay blends over the result",
       [](Scene &s) { s.line->cgram[0] = bgr(0, 0, 0); s.line->overlay[0] = 0x80400000; }, 2, 0, 0x400000},
  };
  // Each case starts from a fresh Scene.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    c.setup(s);
    FramePtr f = s.seal();
    EXPECT_EQ(render_pixel(f.get(), c.scale, c.column), c.want);
  }
}

TEST(HdRender, RegionArgumentsAndCoordinate) {
  Scene s;
  FramePtr f = s.seal();
  std::vector<uint32_t> out(64 * 64);
  // Scale must be 1..64. The region must fit in 16*scale by 1 pixels and within the stride, and
  // the x + width overflow is checked.
  EXPECT_FALSE(SnesHdFrameRenderRegion(f.get(), 0, 0, 0, 1, 1, out.data(), 64));
  EXPECT_FALSE(SnesHdFrameRenderRegion(f.get(), 65, 0, 0, 1, 1, out.data(), 64));
  EXPECT_FALSE(SnesHdFrameRenderRegion(f.get(), 2, 31, 0, 2, 1, out.data(), 64));
  EXPECT_FALSE(SnesHdFrameRenderRegion(f.get(), 2, 0, 1, 1, 2, out.data(), 64));
  EXPECT_FALSE(SnesHdFrameRenderRegion(f.get(), 2, 0, 0, 17, 1, out.data(), 64));
  EXPECT_FALSE(SnesHdFrameRenderRegion(f.get(), 2, 0xFFFFFFF0u, 0, 32, 1, out.data(), 256));
  EXPECT_TRUE(SnesHdFrameRenderRegion(f.get(), 2, 30, 1, 2, 1, out.data(), 64));
  // Exact floor division, also for negative positions and large values.
  const struct {
    int32_t o, cs, ls, x, sc, sr, s, want;
  } cases[] = {{0, 256, 0, 5, 0, 0, 1, 5},     {-1, 0, 0, 0, 0, 0, 1, -1},
               {0, 128, 0, 1, 1, 0, 2, 0},     {0, 128, 0, 1, 0, 0, 2, 0},
               {0, 256, 0, -1, 1, 0, 2, -1},   {0, 0, 256, 0, 0, 1, 2, 0},
               {2000000000, 2000000000, 0, 1, 0, 0, 1, 15625000},
               {-2000000000, -2000000000, -2000000000, 1, 1, 1, 2, -23437500}};
  for (const auto &c : cases)
    EXPECT_EQ(SnesHdCoordinate(c.o, c.cs, c.ls, c.x, c.sc, c.sr, c.s), c.want) << c.o << " " << c.x;
}

TEST(HdRender, CapturedFloorAtTwiceTheSizeWithSupersampling) {
  GameHarness h;
  // The hooks must be installed before boot, so the PPU feeds its lines to the capture.
  g_console_hooks.hd_capture_line = SnesHdCaptureFeedLine;
  g_console_hooks.hd_capture_drop = SnesHdCaptureForgetPpu;
  ASSERT_TRUE(h.boot(read_file_bytes(test_rom_path("mode7_program_lorom")), game_harness_beam_game()));
  SnesHdCapture *cap = SnesHdCaptureCreate();
  SnesHdCaptureSetSampling(cap, 2);
  ASSERT_TRUE(SnesHdCaptureBind(cap, g_ppu, 224));
  h.frames(3);
  const SnesHdFrame *f = SnesHdCaptureFrame(cap);
  ASSERT_NE(f, nullptr);
  std::vector<uint32_t> out(512 * 448);
  ASSERT_TRUE(SnesHdFrameRenderRegion(f, 2, 0, 0, 512, 448, out.data(), 512 * 4));
  // The sky above the floor is the native picture, scaled.
  EXPECT_EQ(out[20 * 512 + 40], h.pixel(20, 10));
  // The golden keeps the middle of the horizon: the last sky lines and the
  // far floor, where resampling changes the most.
  EXPECT_EQ(png_golden_check("video/golden/hd_mode7_floor_2x.png", out.data() + 192 * 512 + 128, 256, 160, 512, true),
            "");
  // At scale 1 and sampling 1 the frame is its native picture.
  FramePtr copy(SnesHdFrameCreate(256, 224));
  ASSERT_TRUE(SnesHdFrameCopyRows(copy.get(), 0, f));
  ASSERT_TRUE(SnesHdFrameSeal(copy.get()));
  std::vector<uint32_t> native(256 * 224);
  // Stride of 1024 bytes, one 256-pixel row.
  ASSERT_TRUE(SnesHdFrameRenderRegion(copy.get(), 1, 0, 0, 256, 224, native.data(), 1024));
  EXPECT_EQ(native, h.picture);
  SnesHdCaptureDestroy(cap);
}

}  // namespace
