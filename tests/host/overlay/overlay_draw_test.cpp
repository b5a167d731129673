// The overlay primitives, the font and the blits, pixel by pixel, and one
// golden picture that draws every glyph and shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/overlay/overlay_draw.h"
#include "support/png_writer.h"

namespace {

// kInk is opaque and kGuard differs from both kInk and kBg, so count(kInk) sees only painted
// pixels and guards_intact sees any stray write outside the canvas.
constexpr uint32_t kInk = 0xFF112233u, kBg = 0u, kGuard = 0xDEADBEEFu;

// A canvas with a guard band of pixels around it that no primitive may touch.
struct Canvas {
  int w, h;
  std::vector<uint32_t> mem;
  // mem holds the w × h pixels plus 64 guard words on each side, all set to kGuard first; the loop
  // then clears only the inner pixels to kBg. A 16 × 12 canvas therefore has 192 + 128 = 320
  // words, with its pixels at indices 64 to 255.
  Canvas(int w_, int h_) : w(w_), h(h_), mem((size_t)(w_ * h_ + 2 * 64), kGuard) {
    for (int i = 0; i < w * h; i++) px()[i] = kBg;
  }
  // Primitives get this pointer, past the first guard band, so a write just before the first row
  // or past the last row lands in a guard word.
  uint32_t *px() { return mem.data() + 64; }
  // Row-major with stride w and no bounds check; callers keep 0 ≤ x < w and 0 ≤ y < h.
  uint32_t at(int x, int y) { return px()[y * w + x]; }
  int count(uint32_t colour) {
    int n = 0;
    for (int i = 0; i < w * h; i++) n += px()[i] == colour;
    return n;
  }
  // Checks both bands at once, walking 64 words in from the front and from the back of mem.
  bool guards_intact() {
    for (int i = 0; i < 64; i++)
      if (mem[(size_t)i] != kGuard || mem[mem.size() - 1 - (size_t)i] != kGuard) return false;
    return true;
  }
  // The set pixels as rows of '#' and '.'.
  std::string art() {
    std::string s;
    for (int y = 0; y < h; y++) {
      // Any colour but kBg prints '#', so a button face and ink look alike here.
      for (int x = 0; x < w; x++) s += at(x, y) == kBg ? '.' : '#';
      s += '\n';
    }
    return s;
  }
};

// Each case draws on a fresh 16 × 12 canvas. For example, the fill at (-3, -2) of 5 × 4 spans x
// -3..1 and y -2..1, which clips to 2 × 2 = 4 pixels. The clipped stroke spans -1..2, leaving a
// column of 3 and a row of 3 that share a corner, so 5 pixels. The huge cases push sums such as x
// + w, products such as 8 × scale, or a squared radius past the int range, and expect a full
// canvas or nothing.
TEST(OverlayDraw, ShapesClipToTheCanvasAndCountTheirPixels) {
  struct Case {
    const char *name;
    void (*draw)(Canvas &c);
    int pixels;
  } cases[] = {
      {"fill inside", [](Canvas &c) { snes_ovl_fill_rect(c.px(), c.w, c.h, 2, 3, 4, 5, kInk); }, 20},
      {"fill over the corner", [](Canvas &c) { snes_ovl_fill_rect(c.px(), c.w, c.h, -3, -2, 5, 4, kInk); }, 4},
      {"fill far outside", [](Canvas &c) { snes_ovl_fill_rect(c.px(), c.w, c.h, 2000000000, -5, 100, 100, kInk); }, 0},
      {"fill over everything", [](Canvas &c) { snes_ovl_fill_rect(c.px(), c.w, c.h, -2000000000, -2000000000, 2147483647, 2147483647, kInk); }, 16 * 12},
      {"fill w 0", [](Canvas &c) { snes_ovl_fill_rect(c.px(), c.w, c.h, 1, 1, 0, 5, kInk); }, 0},
      {"fill h 0", [](Canvas &c) { snes_ovl_fill_rect(c.px(), c.w, c.h, 1, 1, 5, 0, kInk); }, 0},
      {"stroke", [](Canvas &c) { snes_ovl_stroke_rect(c.px(), c.w, c.h, 1, 1, 5, 4, kInk); }, 14},
      {"stroke h 1 is one row", [](Canvas &c) { snes_ovl_stroke_rect(c.px(), c.w, c.h, 1, 1, 5, 1, kInk); }, 5},
      {"stroke w 1 is one column", [](Canvas &c) { snes_ovl_stroke_rect(c.px(), c.w, c.h, 1, 1, 1, 6, kInk); }, 6},
      {"stroke clipped", [](Canvas &c) { snes_ovl_stroke_rect(c.px(), c.w, c.h, -1, -1, 4, 4, kInk); }, 5},
      {"disc r 0", [](Canvas &c) { snes_ovl_fill_disc(c.px(), c.w, c.h, 5, 5, 0, kInk); }, 1},
      {"disc r 1 is a plus", [](Canvas &c) { snes_ovl_fill_disc(c.px(), c.w, c.h, 5, 5, 1, kInk); }, 5},
      {"disc r 2", [](Canvas &c) { snes_ovl_fill_disc(c.px(), c.w, c.h, 5, 5, 2, kInk); }, 13},
      {"disc r -1", [](Canvas &c) { snes_ovl_fill_disc(c.px(), c.w, c.h, 5, 5, -1, kInk); }, 0},
      {"disc of a huge radius", [](Canvas &c) { snes_ovl_fill_disc(c.px(), c.w, c.h, -1000000000, 5, 2000000000, kInk); }, 16 * 12},
      {"disc far away", [](Canvas &c) { snes_ovl_fill_disc(c.px(), c.w, c.h, 2000000000, -2000000000, 5, kInk); }, 0},
      {"disc at the corner", [](Canvas &c) { snes_ovl_fill_disc(c.px(), c.w, c.h, 0, 0, 1, kInk); }, 3},
      {"char scale 2", [](Canvas &c) { snes_ovl_draw_char(c.px(), c.w, c.h, 0, 0, '-', kInk, 2); }, 6 * 4},
      {"char scale 0", [](Canvas &c) { snes_ovl_draw_char(c.px(), c.w, c.h, 0, 0, 'A', kInk, 0); }, 0},
      {"char half outside", [](Canvas &c) { snes_ovl_draw_char(c.px(), c.w, c.h, -4, 0, '-', kInk, 1); }, 2},
      {"char of a huge scale", [](Canvas &c) { snes_ovl_draw_char(c.px(), c.w, c.h, -8, -8, 'B', kInk, 1000000000); }, 16 * 12},
      {"text null", [](Canvas &c) { snes_ovl_draw_text(c.px(), c.w, c.h, 0, 0, nullptr, kInk, 1); }, 0},
  };
  // The count checks clipping and the guards check that nothing was written outside the canvas;
  // the case name labels any failure.
  for (const Case &k : cases) {
    Canvas c(16, 12);
    k.draw(c);
    EXPECT_EQ(c.count(kInk), k.pixels) << k.name;
    EXPECT_TRUE(c.guards_intact()) << k.name;
  }
}

TEST(OverlayDraw, OutlineAndDiscShapes) {
  Canvas c(7, 5);
  snes_ovl_stroke_rect(c.px(), c.w, c.h, 1, 1, 5, 3, kInk);
  // A 5 × 3 outline at (1, 1) leaves the middle row hollow except for its two ends.
  EXPECT_EQ(c.art(), ".......\n.#####.\n.#...#.\n.#####.\n.......\n");
  Canvas d(7, 7);
  snes_ovl_fill_disc(d.px(), d.w, d.h, 3, 3, 3, kInk);
  // The rows match dx² + dy² ≤ r²: with r = 3, row 0 (dy = 3) holds only the centre, since 1 + 9 >
  // 9, and row 1 (dy = 2) reaches dx = 2, since 4 + 4 ≤ 9.
  EXPECT_EQ(d.art(), "...#...\n.#####.\n.#####.\n#######\n.#####.\n.#####.\n...#...\n");
}

// Glyph rows as bytes, bit 0 the leftmost column.
std::vector<uint8_t> glyph(char c) {
  // The font stores 8 bytes per character starting at code 32, so 'A' (65) begins at offset (65 -
  // 32) × 8 = 264; there is no range check, so callers pass only codes 32 to 126.
  return std::vector<uint8_t>(&kOvlFont8x8[(size_t)(c - 32) * 8], &kOvlFont8x8[(size_t)(c - 32) * 8 + 8]);
}

TEST(OverlayDraw, FontShapesAndCharacterMapping) {
  EXPECT_EQ(glyph('A'), (std::vector<uint8_t>{0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00}));
  EXPECT_EQ(glyph('0'), (std::vector<uint8_t>{0x3E, 0x63, 0x73, 0x7B, 0x6F, 0x67, 0x3E, 0x00}));
  EXPECT_EQ(glyph('?'), (std::vector<uint8_t>{0x1E, 0x33, 0x30, 0x18, 0x0C, 0x00, 0x0C, 0x00}));
  EXPECT_EQ(glyph('a'), (std::vector<uint8_t>{0x00, 0x00, 0x1E, 0x30, 0x3E, 0x33, 0x6E, 0x00}));
  EXPECT_EQ(glyph(' '), std::vector<uint8_t>(8, 0));
  // Every printable glyph but the space has ink, and no two are the same.
  for (int c = 33; c < 127; c++) {
    EXPECT_NE(glyph((char)c), std::vector<uint8_t>(8, 0)) << c;
    for (int d = 33; d < c; d++) EXPECT_NE(glyph((char)c), glyph((char)d)) << c << " " << d;
  }
  // 'a' '[' 'z' draw as A ? Z; a newline and a high byte draw '?'.
  Canvas text(48, 8), expect(48, 8);
  // The expected picture is built from single characters at 8-pixel steps, which is the pen
  // advance at scale 1.
  snes_ovl_draw_text(text.px(), 48, 8, 0, 0, "a[z", kInk, 1);
  snes_ovl_draw_char(expect.px(), 48, 8, 0, 0, 'A', kInk, 1);
  snes_ovl_draw_char(expect.px(), 48, 8, 8, 0, '?', kInk, 1);
  snes_ovl_draw_char(expect.px(), 48, 8, 16, 0, 'Z', kInk, 1);
  EXPECT_EQ(text.art(), expect.art());
  // A control code, a code above 126, '{' and '`' must each produce exactly the pixels of '?'.
  for (uint8_t odd : {(uint8_t)'\n', (uint8_t)'{', (uint8_t)0xC3, (uint8_t)'`'}) {
    Canvas a(8, 8), q(8, 8);
    snes_ovl_draw_char(a.px(), 8, 8, 0, 0, odd, kInk, 1);
    snes_ovl_draw_char(q.px(), 8, 8, 0, 0, '?', kInk, 1);
    EXPECT_EQ(a.art(), q.art()) << (int)odd;
  }
  // Scale 2 paints 2 x 2 blocks; the pen advances 8 x scale, so a text of
  // three characters ends 48 pixels to the right.
  Canvas wide(64, 16);
  // At scale 2 each character takes 16 columns, so 'A' starts at x = 32, and a '-' inked through
  // columns 0 to 11 stops before 12.
  snes_ovl_draw_text(wide.px(), 64, 16, 0, 0, "--A", kInk, 2);
  EXPECT_EQ(wide.at(0, 6), kInk);
  EXPECT_EQ(wide.at(11, 7), kInk);
  EXPECT_EQ(wide.at(12, 6), kBg);
  EXPECT_EQ(wide.at(32 + 4, 0), kInk);  // 'A' row 0 has columns 2-3 inked
  // Three characters of 16 columns end at x = 48, so every column from 48 on stays background.
  for (int y = 0; y < 16; y++)
    for (int x = 48; x < 64; x++) ASSERT_EQ(wide.at(x, y), kBg);
}

TEST(OverlayDraw, ButtonIsARingRoundADarkFaceWithItsLetter) {
  Canvas c(19, 19);
  // The button sits at (0, 0) in a 19 × 19 box with its ring through column 9, and its letter is
  // drawn at offset (5, 5) on the face colour.
  snes_ovl_draw_button(c.px(), 19, 19, 0, 0, 'A', kInk);
  EXPECT_EQ(c.at(9, 0), kInk);                     // ring top
  EXPECT_EQ(c.at(9, 1), (uint32_t)kOvlButtonFace);  // face
  EXPECT_EQ(c.at(0, 0), kBg);                      // outside the disc
  EXPECT_EQ(c.at(5 + 2, 5), kInk);                 // 'A' row 0, column 2
  EXPECT_EQ(c.at(5, 5), (uint32_t)kOvlButtonFace);
}

TEST(OverlayDraw, PanelBlitBlendsByAlpha) {
  uint32_t src[3] = {0x80FF4020u, 0x00FFFFFFu, 0x7F123456u};
  uint32_t dst[3] = {0xFF000000u, 0xFF0A0B0Cu, 0xFF0A0B0Cu};
  // The second argument is the destination pitch in bytes: 12 = 3 pixels × 4.
  snes_ovl_blit_panel_rect(dst, 12, 3, 1, src, 3, 1, 0, 0, 3, 1);
  // Source alpha 0x80 = 128 over black: red = 0xFF × 128 / 255 = 128 and green = 0x40 × 128 / 255
  // = 32; the result alpha is 0xFF.
  EXPECT_EQ(dst[0], 0xFF000000u | (0xFFu * 128 / 255) << 16 | (0x40u * 128 / 255) << 8 | (0x20u * 128 / 255));
  EXPECT_EQ(dst[1], 0xFF0A0B0Cu);
  // Alpha 0 leaves dst[1] untouched; alpha 0x7F mixes 127 parts source with 128 parts destination
  // and still writes an opaque pixel.
  EXPECT_EQ(dst[2] >> 24, 0xFFu);
  EXPECT_EQ((dst[2] >> 16) & 0xFF, (0x12u * 127 + 0x0Au * 128) / 255);
  uint32_t opaque = 0xFF010203u, out = 0;
  snes_ovl_blit_panel_rect(&out, 4, 1, 1, &opaque, 1, 1, 0, 0, 1, 1);
  // Alpha 0xFF copies the source pixel exactly.
  EXPECT_EQ(out, opaque);
  // Anything of size 0 or a null pointer draws nothing.
  out = 5;
  // Null source, zero pitch and zero width are each checked alone against the sentinel 5.
  snes_ovl_blit_panel_rect(&out, 4, 1, 1, nullptr, 1, 1, 0, 0, 1, 1);
  snes_ovl_blit_panel_rect(&out, 0, 1, 1, &opaque, 1, 1, 0, 0, 1, 1);
  snes_ovl_blit_panel_rect(&out, 4, 1, 1, &opaque, 1, 1, 0, 0, 0, 1);
  EXPECT_EQ(out, 5u);
}

TEST(OverlayDraw, PanelFitKeepsTheAspectAndCentres) {
  struct Case {
    int dw, dh, x, y, w, h;
  } cases[] = {{1024, 448, 256, 0, 512, 448}, {512, 896, 0, 224, 512, 448}, {256, 224, 0, 0, 256, 224}};
  std::vector<uint32_t> panel(512 * 448, 0xFFFFFFFFu);
  for (const Case &k : cases) {
    std::vector<uint32_t> dst((size_t)k.dw * k.dh, 0);
    snes_ovl_blit_panel(dst.data(), k.dw * 4, k.dw, k.dh, panel.data(), 512, 448);
    // Starts with an empty bounding box, so the first non-zero pixel sets all four edges.
    int x0 = k.dw, y0 = k.dh, x1 = -1, y1 = -1;
    for (int y = 0; y < k.dh; y++)
      for (int x = 0; x < k.dw; x++)
        if (dst[(size_t)y * k.dw + x]) {
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    EXPECT_EQ(x0, k.x) << k.dw << "x" << k.dh;
    EXPECT_EQ(y0, k.y) << k.dw << "x" << k.dh;
    EXPECT_EQ(x1 - x0 + 1, k.w) << k.dw << "x" << k.dh;
    EXPECT_EQ(y1 - y0 + 1, k.h) << k.dw << "x" << k.dh;
  }
}

TEST(OverlayDraw, UpscaleCopiesNearestPixelsUnchanged) {
  uint32_t src[2 * 2] = {0x01u, 0x02000002u, 0x03u, 0x04u};
  uint32_t dst[4 * 4] = {};
  // Pitches are in bytes (16 = 4 pixels, 8 = 2). Each source pixel fills a 2 × 2 block, and
  // 0x02000002 shows that the top byte comes through unchanged rather than forced opaque.
  snes_ovl_upscale_frame(dst, 16, 4, 4, src, 8, 2, 2);
  const uint32_t want[16] = {1, 1, 0x02000002u, 0x02000002u, 1, 1, 0x02000002u, 0x02000002u,
                             3, 3, 4, 4, 3, 3, 4, 4};
  for (int i = 0; i < 16; i++) EXPECT_EQ(dst[i], want[i]) << i;
}

// Every glyph at scales 1 and 2, the shapes and a button, for looking at.
TEST(OverlayDraw, SamplerGolden) {
  const int W = 400, H = 120;
  std::vector<uint32_t> c((size_t)W * H, 0xFF0F1118u);
  // 95 codes from 32 to 126, laid out 48 per row at 8-pixel steps and 10-pixel row spacing; the
  // second row starts at i = 48, y = 14.
  for (int i = 0; i < 95; i++) {
    ovl_draw_char_full(c.data(), W, H, 4 + (i % 48) * 8, 4 + (i / 48) * 10, (uint8_t)(32 + i), 0xFFFFFFFFu, 1);
  }
  snes_ovl_draw_text(c.data(), W, H, 4, 28, "SAVE STATES 0123456789", 0xFFFFD24Du, 2);
  snes_ovl_draw_text(c.data(), W, H, 4, 48, "lower [maps] to upper", 0xFFE2E5EBu, 1);
  snes_ovl_fill_rect(c.data(), W, H, 4, 64, 60, 40, 0xFF2B2830u);
  snes_ovl_stroke_rect(c.data(), W, H, 4, 64, 60, 40, 0xFFFFD24Du);
  snes_ovl_fill_disc(c.data(), W, H, 100, 84, 18, 0xFF5FA8FFu);
  snes_ovl_draw_button(c.data(), W, H, 130, 74, 'A', 0xFF6BE06Bu);
  snes_ovl_draw_button(c.data(), W, H, 160, 74, 'X', 0xFF5FA8FFu);
  snes_ovl_draw_button(c.data(), W, H, 190, 74, 'B', 0xFFFF6B6Bu);
  // At scale 2, seven characters need 112 columns from x = 380, so the text runs off the 400-wide
  // canvas and the golden picture records the clipping.
  snes_ovl_draw_text(c.data(), W, H, 380, 100, "CLIPPED", 0xFFFFFFFFu, 2);
  EXPECT_EQ(png_golden_check("host/golden/overlay_sampler.png", c.data(), W, H, W, true), "");
}

}  // namespace
