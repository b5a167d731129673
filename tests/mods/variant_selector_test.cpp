// The variant selector: input tables over a group of three and pixel
// probes of its overlay at widths 256 and 512.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "mods/variant/variant_selector.h"
#include "support/png_writer.h"

namespace {

// Stand-ins for the host's overlay primitives with the same clipping rule:
// rectangles exactly, each character of a text as a hollow 7k x 7k box.
void fill(uint32_t *c, int pitch, int height, int x, int y, int w, int h, uint32_t colour) {
  // Writes only the pixels of the rectangle that fall inside pitch x height. Here pitch counts
  // pixels, not bytes.
  for (int j = y; j < y + h; j++)
    for (int i = x; i < x + w; i++)
      if (i >= 0 && i < pitch && j >= 0 && j < height) c[j * pitch + i] = colour;
}
// Advances 8k pixels per character, and spaces advance without drawing. Each box has four bars k
// thick: top, bottom at 6k, left, and right at 6k.
void text(uint32_t *c, int pitch, int height, int x, int y, const char *t, uint32_t colour, int k) {
  for (int n = 0; t && t[n]; n++, x += 8 * k) {
    if (t[n] == ' ') continue;
    fill(c, pitch, height, x, y, 7 * k, k, colour);
    fill(c, pitch, height, x, y + 6 * k, 7 * k, k, colour);
    fill(c, pitch, height, x, y, k, 7 * k, colour);
    fill(c, pitch, height, x + 6 * k, y, k, 7 * k, colour);
  }
}

struct Selector : ::testing::Test {
  std::vector<uint8_t> wram = std::vector<uint8_t>(0x20000, 0);
  SnesVariant *a, *b, *c;
  void SetUp() override {
    snes_variant_registry_reset();
    g_variant_ovl_fill_rect = fill;
    g_variant_ovl_draw_text = text;
    // Registered out of order: the group sorts by selector order.
    c = snes_variant_register_builtin("c", "Gamma", "", "g", 5, 1, 0x100, 0x42);
    a = snes_variant_register_builtin("a", "Alpha", "", "g", 1, 1, 0x100, 0x42);
    b = snes_variant_register_builtin("b", "Beta", "", "g", 3, 1, 0x100, 0x42);
    // A variant in another group, which must not count among the three markers.
    snes_variant_register_builtin("other", "Other", "", "elsewhere", 0, 1, 0x100, 0x42);
    // Gamma is made unavailable, with a status, for the A-press row and for the overlay's second
    // line.
    c->available = 0;
    std::snprintf(c->status, sizeof c->status, "select the required ROM in Mods");
    // Alpha is active at profile 2. sync runs afterwards so the selector starts from Alpha at
    // profile 2, as in the first rows.
    snes_variant_set_active(a, 2);
    snes_variant_selector_sync();
  }
  void TearDown() override { snes_variant_registry_reset(); }
};

enum : uint16_t { B = 1, Y = 2, SEL = 4, ST = 8, UP = 16, DN = 32, LF = 64, RT = 128, A = 256, X = 512, L = 1024 };

TEST_F(Selector, InputTable) {
  struct Step {
    const char *what;
    uint16_t buttons;
    bool trigger;
    uint16_t game_sees;
    int visible, highlight, profile;
  } steps[] = {
      {"trigger off: all pass", LF, false, LF, 0, 0, 2},
      {"released", 0, false, 0, 0, 0, 2},
      {"Left wraps to the last", LF, true, 0, 1, 2, 1},
      {"held Left acts once", LF, true, 0, 1, 2, 1},
      {"A on an unavailable variant", A, true, 0, 1, 2, 1},
      {"A stays withheld while held", A, true, 0, 1, 2, 1},
      {"Select, L and high bits pass", SEL | L | 0x8000, true, SEL | L | 0x8000, 1, 2, 1},
      {"Right wraps to the active one", RT, true, 0, 1, 0, 2},
      {"on the active one the game plays", B | DN, true, B | DN, 1, 0, 2},
      {"Right to Beta", RT, true, 0, 1, 1, 1},
      {"Up wraps 1 to 3", UP, true, 0, 1, 1, 3},
      {"Down wraps 3 to 1", DN, true, 0, 1, 1, 1},
      {"Down again", 0, true, 0, 1, 1, 1},
      {"Down to 2", DN, true, 0, 1, 1, 2},
      {"Start asks for a switch", ST, true, 0, 1, 1, 2},
      {"trigger gone: guarded Start still withheld", ST | Y, false, Y, 0, 0, 2},
      {"released", 0, false, 0, 0, 0, 2},
      {"Right then B returns", RT, true, 0, 1, 1, 1},
      {"B returns to the active one", B, true, 0, 1, 0, 2},
      {"B held is still guarded", B, true, 0, 1, 0, 2},
      {"B released and pressed again reaches the game", 0, true, 0, 1, 0, 2},
      {"", B, true, B, 1, 0, 2},
  };
  int pending_at = -1;
  for (int i = 0; i < (int)(sizeof steps / sizeof *steps); i++) {
    const Step &s = steps[i];
    // Byte 0x100 equal to 0x42, the trigger value registered above, turns the selector on, and
    // 0x41 turns it off.
    wram[0x100] = s.trigger ? 0x42 : 0x41;
    // Each row is one frame of input, and the return value is what the game receives.
    EXPECT_EQ(snes_variant_selector_filter_input(s.buttons, wram.data()), s.game_sees) << i << " " << s.what;
    EXPECT_EQ(snes_variant_selector_visible(), s.visible) << i << " " << s.what;
    EXPECT_EQ(snes_variant_selector_highlight_index(), s.highlight) << i << " " << s.what;
    EXPECT_EQ(snes_variant_selector_highlight_profile(), s.profile) << i << " " << s.what;
    SnesVariant *v = nullptr;
    int32_t p = 0;
    // A queued switch is handed over by at most one call.
    if (snes_variant_selector_take_switch(&v, &p)) {
      EXPECT_EQ(pending_at, -1);
      pending_at = i;
      EXPECT_EQ(v, b);
      EXPECT_EQ(p, 2);
    }
  }
  EXPECT_EQ(pending_at, 14);  // only Start on Beta queued one; A on Gamma did not
  EXPECT_EQ(snes_variant_selector_take_switch(nullptr, nullptr), 0);
}

TEST_F(Selector, NoSelectorWithoutATriggerOrAGroup) {
  wram[0x100] = 0x42;
  a->selector_enabled = 0;
  EXPECT_EQ(snes_variant_selector_filter_input(LF, wram.data()), LF);
  EXPECT_EQ(snes_variant_selector_visible(), 0);
  a->selector_enabled = 1;
  // Address 0x20000 lies just past the 0x20000-byte WRAM, so no selector appears and input passes
  // through.
  a->selector_wram_address = 0x20000;
  EXPECT_EQ(snes_variant_selector_filter_input(0, wram.data()), 0);
  EXPECT_EQ(snes_variant_selector_filter_input(LF, wram.data()), LF);
  a->selector_wram_address = 0x100;
  // With no WRAM at all, input also passes through unchanged.
  EXPECT_EQ(snes_variant_selector_filter_input(LF, nullptr), LF);
}

// Draws over a grey game frame and probes band, title, arrows, second
// line and markers, then writes the frame as a picture to look at.
void probe(int width, int k, const std::string &picture) {
  const int height = 224;
  std::vector<uint32_t> frame((size_t)width * height, 0xFF404850u);
  // The pitch is given in bytes, width * 4.
  snes_variant_selector_draw(frame.data(), width * 4, width, height);
  auto at = [&](int x, int y) { return frame[(size_t)y * width + x]; };
  // The band covers rows 4k to 29k across the full width, and the rows just outside it keep the
  // game's grey.
  EXPECT_EQ(at(0, 4 * k), 0xC0101018u);
  EXPECT_EQ(at(width - 1, 29 * k), 0xC0101018u);
  EXPECT_EQ(at(0, 4 * k - 1), 0xFF404850u);
  EXPECT_EQ(at(0, 30 * k), 0xFF404850u);
  // Title "GAMMA" (5 characters), not the active variant: light grey.
  const int title_x = (width - 8 * k * 5) / 2;
  EXPECT_EQ(at(title_x, 7 * k), 0xFFF0F0F0u);
  // The arrows sit 16k left of the title and one character past its end.
  EXPECT_EQ(at(title_x - 16 * k, 7 * k), 0xFFFFD24Du);         // "<"
  EXPECT_EQ(at(title_x + 8 * k * 5 + 8 * k, 7 * k), 0xFFFFD24Du);  // ">"
  // Second line: the status, upper-cased, in the unavailable colour.
  const int line_x = (width - 8 * k * 31) / 2 < 0 ? 0 : (width - 8 * k * 31) / 2;
  EXPECT_EQ(at(line_x, 17 * k), 0xFFFF8A6Bu);
  // Markers: three, the third highlighted.
  const int first = (width - 6 * k * 3) / 2;
  EXPECT_EQ(at(first, 27 * k), 0xFF8A8A96u);
  EXPECT_EQ(at(first + 12 * k, 27 * k), 0xFFFFD24Du);
  // The last pixel of the highlighted marker: 4k wide, on row 29k - 1.
  EXPECT_EQ(at(first + 12 * k + 4 * k - 1, 28 * k + k - 1), 0xFFFFD24Du);
  // The PNG is written only for looking at; nothing reads it back.
  const std::vector<uint8_t> png = png_encode(frame.data(), width, height, width, false);
  std::ofstream(picture, std::ios::binary).write((const char *)png.data(), (std::streamsize)png.size());
}

TEST_F(Selector, OverlayPixelsAtBothWidths) {
  wram[0x100] = 0x42;
  snes_variant_selector_filter_input(0, wram.data());   // nothing held from earlier tests
  snes_variant_selector_filter_input(LF, wram.data());  // highlight Gamma (unavailable)
  ASSERT_EQ(snes_variant_selector_highlight_index(), 2);
  const std::string dir = ::testing::TempDir();
  probe(256, 1, dir + "variant_selector_256.png");
  probe(512, 2, dir + "variant_selector_512.png");

  // Not visible: nothing is drawn.
  wram[0x100] = 0;
  // Trigger byte 0 hides the selector, so draw must leave every pixel at 7.
  snes_variant_selector_filter_input(0, wram.data());
  std::vector<uint32_t> frame(256 * 224, 7);
  // The pitch is 1024 bytes, which is 256 pixels of 4 bytes each.
  snes_variant_selector_draw(frame.data(), 1024, 256, 224);
  for (uint32_t p : frame) ASSERT_EQ(p, 7u);
}

}  // namespace
