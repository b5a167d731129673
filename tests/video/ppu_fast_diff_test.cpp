// The tile-batched background renderers against the per-pixel renderer:
// random PPU states (memories, registers, mid-frame register writes) drawn
// both ways must give the same frame, pixel for pixel. The per-pixel
// renderer's own vector and specialised loops are held to its general
// column-by-column loops the same way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "console/ppu.h"
#include "console/ppu_internal.h"
#include "video/hd/ppu_ws_settings.h"

namespace {

struct PpuDeleter {
  void operator()(Ppu *p) const { ppu_free(p); }
};
using PpuPtr = std::unique_ptr<Ppu, PpuDeleter>;

using Rng = std::mt19937;

uint32_t pick(Rng &rng, uint32_t n) { return (uint32_t)(rng() % n); }
bool chance(Rng &rng, int percent) { return (int)pick(rng, 100) < percent; }

// A plane byte with many zero bits, so tiles have transparent pixels and
// the layers behind show through.
uint8_t sparse_byte(Rng &rng) { return (uint8_t)(rng() & rng() & rng()); }

void fill_memories(Ppu *ppu, Rng &rng) {
  for (auto &w : ppu->vram) w = (uint16_t)(sparse_byte(rng) | sparse_byte(rng) << 8);
  // Tilemaps and mode 7 maps need full-range entries; put them where the
  // random registers below point often enough.
  for (int base = 0; base < 0x8000; base += 0x2000)
    for (int i = 0; i < 0x800; i++) ppu->vram[base + i] = (uint16_t)rng();
  for (auto &c : ppu->cgram) c = (uint16_t)(rng() & 0x7FFF);
  for (auto &w : ppu->oam) w = (uint16_t)rng();
  for (auto &b : ppu->oam_high) b = (uint8_t)rng();
}

// Register writes through the ports, as the game would make them.
void write16(Ppu *ppu, uint8_t reg, uint16_t v) {
  ppu_write(ppu, reg, (uint8_t)v);
  ppu_write(ppu, reg, (uint8_t)(v >> 8));
}

// Tilemaps made of runs of a few entries, as games lay out sky, floors and
// blank space, with every layer's map pointed at them (any map size). The
// entries are one tile flipped both ways, in another palette and next to
// its neighbour, and one other: rows that differ in a single bit.
void run_maps(Ppu *ppu, Rng &rng) {
  const uint16_t e0 = (uint16_t)rng();
  const uint16_t entries[7] = {e0, (uint16_t)(e0 ^ 0x4000), (uint16_t)(e0 ^ 0x8000),
                               (uint16_t)(e0 ^ 0xC000), (uint16_t)(e0 ^ 0x0400),
                               (uint16_t)((e0 & 0xFC00) | ((e0 + 1) & 0x3FF)), (uint16_t)rng()};
  for (int base = 0; base < 0x8000; base += 0x2000)
    for (int i = 0; i < 0x1000;) {
      const uint16_t e = entries[pick(rng, 7)];
      for (int n = 1 + (int)pick(rng, 12); n > 0 && i < 0x1000; n--, i++) ppu->vram[base + i] = e;
    }
  for (uint8_t reg = 0x07; reg <= 0x0A; reg++)
    ppu_write(ppu, reg, (uint8_t)(pick(rng, 4) << 5 | pick(rng, 4)));
}

void random_scroll(Ppu *ppu, Rng &rng, int layer) {
  write16(ppu, (uint8_t)(0x0D + 2 * layer), (uint16_t)rng());
  write16(ppu, (uint8_t)(0x0E + 2 * layer), (uint16_t)rng());
}

void random_matrix(Ppu *ppu, Rng &rng) {
  // Half the time a rotation-scale matrix, else anything.
  if (chance(rng, 50)) {
    double angle = (rng() % 6283) / 1000.0, scale = 0.25 + (rng() % 300) / 100.0;
    int16_t cs = (int16_t)(std::cos(angle) * 256 * scale), sn = (int16_t)(std::sin(angle) * 256 * scale);
    write16(ppu, 0x1B, (uint16_t)cs);
    write16(ppu, 0x1C, (uint16_t)sn);
    write16(ppu, 0x1D, (uint16_t)-sn);
    write16(ppu, 0x1E, (uint16_t)cs);
  } else {
    for (uint8_t reg = 0x1B; reg <= 0x1E; reg++) write16(ppu, reg, (uint16_t)rng());
  }
  write16(ppu, 0x1F, (uint16_t)rng());
  write16(ppu, 0x20, (uint16_t)rng());
  write16(ppu, 0x0D, (uint16_t)rng());
  write16(ppu, 0x0E, (uint16_t)rng());
}

void random_windows(Ppu *ppu, Rng &rng) {
  for (uint8_t reg = 0x23; reg <= 0x25; reg++) ppu_write(ppu, reg, chance(rng, 40) ? (uint8_t)rng() : 0);
  for (uint8_t reg = 0x26; reg <= 0x2B; reg++) ppu_write(ppu, reg, (uint8_t)rng());
  ppu_write(ppu, 0x2E, chance(rng, 50) ? (uint8_t)rng() : 0);
  ppu_write(ppu, 0x2F, chance(rng, 50) ? (uint8_t)rng() : 0);
}

void random_color_math(Ppu *ppu, Rng &rng) {
  uint8_t cgwsel = (uint8_t)rng();
  // Direct colour sends modes 3 and 7 to the per-pixel renderer; keep it
  // rare so that the fast path is the one under test.
  if (!chance(rng, 10)) cgwsel &= 0xFE;
  ppu_write(ppu, 0x30, cgwsel);
  ppu_write(ppu, 0x31, (uint8_t)rng());
  ppu_write(ppu, 0x32, (uint8_t)rng());
  ppu_write(ppu, 0x32, (uint8_t)rng());
}

void random_registers(Ppu *ppu, Rng &rng, int mode) {
  ppu_write(ppu, 0x00, chance(rng, 3) ? 0x8F : (uint8_t)(1 + pick(rng, 15)));
  ppu_write(ppu, 0x01, (uint8_t)rng());
  ppu_write(ppu, 0x05, (uint8_t)((rng() & 0xF8) | mode));
  ppu_write(ppu, 0x06, chance(rng, 40) ? (uint8_t)rng() : 0);
  for (uint8_t reg = 0x07; reg <= 0x0A; reg++) ppu_write(ppu, reg, (uint8_t)rng());
  ppu_write(ppu, 0x0B, (uint8_t)rng());
  ppu_write(ppu, 0x0C, (uint8_t)rng());
  for (int layer = 0; layer < 4; layer++) random_scroll(ppu, rng, layer);
  uint8_t m7sel = (uint8_t)(rng() & 0xC3);
  ppu_write(ppu, 0x1A, m7sel);
  random_matrix(ppu, rng);
  uint8_t setini = (uint8_t)(rng() & 0x0F);
  if (chance(rng, 10)) setini |= 0x40;
  ppu_write(ppu, 0x33, setini);
  random_windows(ppu, rng);
  ppu_write(ppu, 0x2C, (uint8_t)rng());
  ppu_write(ppu, 0x2D, (uint8_t)rng());
  random_color_math(ppu, rng);
  // Sprite priority rotation now and then.
  ppu_write(ppu, 0x02, (uint8_t)rng());
  ppu_write(ppu, 0x03, chance(rng, 20) ? 0x80 : 0x00);
}

// A write that a game might make between two lines.
void random_line_write(Ppu *ppu, Rng &rng, int mode) {
  switch (pick(rng, 8)) {
    case 0: random_scroll(ppu, rng, (int)pick(rng, 4)); break;
    case 1: ppu_write(ppu, 0x06, (uint8_t)rng()); break;
    case 2: random_windows(ppu, rng); break;
    case 3: random_matrix(ppu, rng); break;
    case 4: random_color_math(ppu, rng); break;
    case 5: ppu_write(ppu, 0x2C, (uint8_t)rng()); ppu_write(ppu, 0x2D, (uint8_t)rng()); break;
    case 6: ppu_write(ppu, 0x05, (uint8_t)((rng() & 0xF8) | mode)); break;
    default: ppu_write(ppu, 0x00, (uint8_t)(1 + pick(rng, 15))); break;
  }
}

struct Frame {
  std::vector<uint32_t> pixels;
  explicit Frame() : pixels(256 * 224, 0xDEADBEEF) {}
};

// Draws one frame of a copy of `state` with the given render flags; the
// same seed gives both copies the same mid-frame writes.
void draw_frame(const Ppu *state, uint32_t flags, uint32_t line_seed, int mode, Frame *frame) {
  PpuPtr ppu(ppu_init());
  std::memcpy(ppu.get(), state, sizeof(Ppu));
  PpuBeginDrawing(ppu.get(), frame->pixels.data(), 256 * 4, flags);
  Rng rng(line_seed);
  ppu_runLine(ppu.get(), 0);
  for (int line = 1; line <= 224; line++) {
    if (chance(rng, 15)) random_line_write(ppu.get(), rng, mode);
    ppu_runLine(ppu.get(), line);
  }
}

::testing::AssertionResult frames_equal(const Frame &fast, const Frame &ref) {
  for (int row = 0; row < 224; row++)
    for (int x = 0; x < 256; x++) {
      uint32_t a = fast.pixels[row * 256 + x], b = ref.pixels[row * 256 + x];
      if (a != b)
        return ::testing::AssertionFailure()
               << "line " << row + 1 << " column " << x << ": fast " << std::hex << a
               << " per-pixel " << b;
    }
  return ::testing::AssertionSuccess();
}

class PpuFastDiff : public ::testing::TestWithParam<int> {};

TEST_P(PpuFastDiff, FastRenderersMatchPerPixelRenderer) {
  const int mode = GetParam();
  for (uint32_t seed = 1; seed <= 60; seed++) {
    Rng rng(seed * 7919u + (uint32_t)mode);
    PpuPtr state(ppu_init());
    fill_memories(state.get(), rng);
    random_registers(state.get(), rng, mode);
    uint32_t line_seed = (uint32_t)rng();
    Frame fast, ref;
    draw_frame(state.get(), kPpuRenderFast, line_seed, mode, &fast);
    draw_frame(state.get(), 0, line_seed, mode, &ref);
    ASSERT_TRUE(frames_equal(fast, ref)) << "mode " << mode << " seed " << seed;
  }
}

// Modes 4-6 go to the per-pixel renderer either way; they ride along to
// show the fast flag does not disturb them.
INSTANTIATE_TEST_SUITE_P(EveryMode, PpuFastDiff, ::testing::Range(0, 8));

// The widescreen margins are composed differently by the two paths, so the
// layers are compared there one by one, as codes: each layer's line from
// the fast renderers against the per-pixel fetch of the same columns, with
// margins, margin mosaic and anchor bands.
TEST(PpuFastDiff, LayerLinesMatchPerPixelFetchIntoTheMargins) {
  // High / low priority codes by mode and layer (0: the layer is absent).
  static const uint16_t kHigh[8][4] = {{0xC000, 0xB100, 0x3200, 0x3100}, {0xC000, 0xB100, 0x3200, 0},
                                       {0xC000, 0x8100, 0, 0}, {0xC000, 0x8100, 0, 0},
                                       {}, {}, {}, {0x5000, 0, 0, 0}};
  static const uint16_t kLow[8][4] = {{0x8000, 0x7100, 0x1200, 0x1100}, {0x8000, 0x7100, 0x1200, 0},
                                      {0x4000, 0x1100, 0, 0}, {0x4000, 0x1100, 0, 0},
                                      {}, {}, {}, {0x5000, 0, 0, 0}};
  static const int kModes[] = {0, 1, 2, 3, 7};
  static uint16_t px[kPpuLineColumns];
  for (uint32_t seed = 1; seed <= 40; seed++) {
    Rng rng(seed * 104729u);
    for (int mode : kModes) {
      PpuPtr ppu(ppu_init());
      Ppu *p = ppu.get();
      fill_memories(p, rng);
      random_registers(p, rng, mode);
      p->bgmode &= 0xF7;  // BG3's front priority code is checked by the frame test
      p->inidisp = 0x0F;
      p->tmw = 0;
      p->extraLeft = (uint16_t)pick(rng, 273);
      p->extraRight = (uint16_t)pick(rng, 273);
      p->extraSpace = p->extraLeft > p->extraRight ? p->extraLeft : p->extraRight;
      p->bg3WidenLine = (uint8_t)pick(rng, 3);
      p->mosaic_restart = (uint8_t)pick(rng, 2);
      // Anchor bands split the margins off the picture's edges.
      if (chance(rng, 60))
        for (int slot = 0; slot < 2; slot++)
          for (int layer = 0; layer < 4; layer++) {
            p->anchorBandStart[slot][layer] = (uint8_t)pick(rng, 200);
            p->anchorBandEnd[slot][layer] = (uint8_t)pick(rng, 226);
            p->anchorLeft[slot][layer] = (uint8_t)pick(rng, 128);
            p->anchorRight[slot][layer] = (uint8_t)(64 + pick(rng, 192));
          }
      for (int layer = 0; layer < 4; layer++) {
        if (!kHigh[mode][layer]) continue;
        p->tm = (uint8_t)(1 << layer);
        int line = 1 + (int)pick(rng, 224);
        ppu_fill_line(p, p->bg_main);
        p->sprites_on_line = 0;
        PpuDrawBackgrounds(p, line, 0);
        PpuWindows spans;
        PpuWindows_Clear(&spans, p, layer, line);
        ppu_fetch_layer_line(p, layer, line, 0, spans.edge[0], spans.edge[1], px);
        for (int x = spans.edge[0]; x < spans.edge[1]; x++) {
          uint16_t v = px[x + 272];
          uint16_t want = !v ? (uint16_t)kPpuEmptyCode
                             : (uint16_t)(((v & kPpuPxPrio) ? kHigh[mode][layer] : kLow[mode][layer]) |
                                          (v & 0xFF));
          ASSERT_EQ(p->bg_main[x + 272], want) << "seed " << seed << " mode " << mode << " layer "
                                               << layer << " line " << line << " column " << x;
        }
      }
    }
  }
}


// Random widescreen settings: margins of random width and every layer
// policy the setters offer, set through the setters as a game module would.
void random_widescreen(Ppu *ppu, Rng &rng) {
  static const uint16_t kWidths[] = {0, 8, 32, 64, 272};
  uint16_t n = chance(rng, 50) ? kWidths[pick(rng, 5)] : (uint16_t)pick(rng, 300);
  if (chance(rng, 15)) PpuSetExtraSpaceCentered(ppu, n);
  else PpuSetExtraSpace(ppu, n);
  if (chance(rng, 20)) PpuSetExtraSideSpace(ppu, (int)pick(rng, 300) - 10, (int)pick(rng, 300) - 10, 0);
  auto band = [&](uint8_t *start, uint8_t *end) {
    *start = (uint8_t)pick(rng, 225);
    *end = (uint8_t)(chance(rng, 80) ? *start + pick(rng, 120) : pick(rng, 256));
  };
  for (int k = 0, count = (int)pick(rng, 6); k < count; k++) {
    uint8_t layer = (uint8_t)pick(rng, 5), a, b;  // layer 4 is ignored
    band(&a, &b);
    switch (pick(rng, 14)) {
      case 0: PpuSetWidescreenLayerClampBand(ppu, layer, a, b); break;
      case 1: PpuSetWidescreenLayerRepeatBand(ppu, layer, a, b); break;
      case 2: PpuSetWidescreenLayerStretchBand(ppu, layer, a, b); break;
      case 3: PpuSetWidescreenLayerMarginGap(ppu, layer, (uint8_t)rng(), (uint8_t)rng()); break;
      case 4:
        PpuSetWidescreenLayerAnchorBandSlot(ppu, (uint8_t)pick(rng, 2), layer, a, b, (uint8_t)pick(rng, 256),
                                            (uint8_t)pick(rng, 256));
        break;
      case 5:
        PpuSetWidescreenLayerWorldMirrorBandSlot(ppu, (uint8_t)pick(rng, 2), layer, a, b, (uint16_t)pick(rng, 1024),
                                                 (uint16_t)pick(rng, 2048));
        break;
      case 6: {
        uint16_t l0 = (uint16_t)pick(rng, 128), l1 = (uint16_t)(l0 + pick(rng, 64));
        uint16_t r0 = (uint16_t)(l1 + pick(rng, 64)), r1 = (uint16_t)(r0 + pick(rng, 128));
        PpuSetWidescreenLayerElasticSplitBandSlot(ppu, (uint8_t)pick(rng, 6), layer, a, b, l0, l1, r0, r1);
        break;
      }
      case 7: PpuSetWidescreenLayerClamp(ppu, (uint8_t)rng()); break;
      case 8: PpuSetWidescreenLayerMirror(ppu, (uint8_t)rng()); break;
      case 9: PpuSetWidescreenLayerRepeat(ppu, (uint8_t)rng()); break;
      case 10: PpuSetWidescreenLayerMask(ppu, (uint8_t)rng()); break;
      case 11: PpuSetWidescreenBg3Widen(ppu, (uint8_t)pick(rng, 225)); break;
      case 12: PpuSetWidescreenWindowExpansion(ppu, (uint8_t)rng(), (uint8_t)rng()); break;
      default: {
        uint8_t hints[16];
        for (auto &h : hints) h = (uint8_t)rng();
        if (chance(rng, 50)) PpuWsSetOamLeftHints(ppu, hints);
        else PpuWsSetOamRightHints(ppu, hints);
        break;
      }
    }
  }
  if (chance(rng, 30)) {
    PpuSetWidescreenHudSplit(ppu, (uint8_t)pick(rng, 100), (uint8_t)pick(rng, 128), (uint8_t)(128 + pick(rng, 128)));
    PpuSetWidescreenHudAlwaysVisible(ppu, chance(rng, 50));
    PpuSetWsHudOamShiftRange(ppu, (uint8_t)pick(rng, 128), (uint8_t)pick(rng, 40));
    if (chance(rng, 50)) PpuSetWsHudOamBand(ppu, (uint8_t)pick(rng, 256), 16, 240);
  }
}

// Both renderers with margins: whole rows of the widened frame, the margins
// included, must agree. The per-pixel renderer applies the margin rules in
// the fast renderers' scope, so the picture does not depend on the path.
// One instance per BG mode, so that the modes run side by side.
class PpuFastDiffWidescreen : public ::testing::TestWithParam<int> {};

TEST_P(PpuFastDiffWidescreen, WidescreenFramesMatchPerPixelRenderer) {
  const int mode = GetParam();
  const size_t kRow = 800;
  for (uint32_t seed = 1; seed <= 40; seed++) {
    Rng rng(seed * 15485863u + (uint32_t)mode);
    PpuPtr state(ppu_init());
    fill_memories(state.get(), rng);
    random_registers(state.get(), rng, mode);
    random_widescreen(state.get(), rng);
    const uint32_t line_seed = (uint32_t)rng();
    std::vector<uint32_t> frames[2];
    const uint32_t flags[2] = {kPpuRenderFast, 0};
    for (int k = 0; k < 2; k++) {
      frames[k].assign(kRow * 224, 0xDEADBEEF);
      PpuPtr ppu(ppu_init());
      std::memcpy(ppu.get(), state.get(), sizeof(Ppu));
      PpuBeginDrawing(ppu.get(), frames[k].data(), kRow * 4, flags[k]);
      Rng lines(line_seed);
      for (int frame = 0; frame < 2; frame++) {  // the sprite history needs a frame
        ppu_runLine(ppu.get(), 0);
        for (int line = 1; line <= 224; line++) {
          if (chance(lines, 15)) random_line_write(ppu.get(), lines, mode);
          ppu_runLine(ppu.get(), line);
        }
      }
    }
    for (size_t row = 0; row < 224; row++) {
      const uint32_t *a = &frames[0][row * kRow], *b = &frames[1][row * kRow];
      for (size_t x = 0; x < kRow; x++)
        ASSERT_EQ(a[x], b[x]) << "mode " << mode << " seed " << seed << " line " << row + 1
                              << " pixel " << x << " (extra " << state->extraSpace << "/"
                              << state->extraLeft << "/" << state->extraRight << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WidescreenModes, PpuFastDiffWidescreen, ::testing::Values(0, 1, 2, 3, 7));

// The per-pixel renderer with its vector and specialised loops against its
// general loops (every column on its own), in every BG mode, plain, with
// widescreen margins, with extra objects, and with lines that mostly have
// no colour math or clipping while CGRAM changes between lines (through
// the ports and by direct stores), and with one background layer alone on
// the main screen (no colour math, window or sub screen) and sprites on a
// few lines only, the lines whose finished pixels come with the fetch; the
// last two variants repeat the latter and the plain one over maps made of
// runs of the same entry, whose repeated tile rows are copied.
// One instance per BG mode (the EveryMode instances), so that the modes run
// side by side.
TEST_P(PpuFastDiff, PerPixelLoopsMatchTheirColumnByColumnReference) {
  const int mode = GetParam();
  static uint16_t object_pixels[48 * 40];
  for (int i = 0; i < 48 * 40; i++)
    object_pixels[i] = (i % 7 < 4) ? (uint16_t)(0x8000 | i * 97) : 0;  // see-through stripes
  const PpuExtraObject objects[2] = {{30, 20, 40, 40, 48, 2, 1, 5, 1, object_pixels},
                                     {50, 40, 48, 30, 48, 3, 0, 0, 2, object_pixels}};
  const size_t kRow = 800;
  for (int variant = 0; variant < 7; variant++)
    for (uint32_t seed = 1; seed <= 12; seed++) {
      Rng rng(seed * 2654435761u + (uint32_t)(mode * 8 + variant));
      PpuPtr state(ppu_init());
      fill_memories(state.get(), rng);
      random_registers(state.get(), rng, mode);
      if (variant == 1) random_widescreen(state.get(), rng);
      if (variant == 3) ppu_write(state.get(), 0x30, (uint8_t)((state->cgwsel & 0x0E) | 0x30));
      if (variant >= 5) run_maps(state.get(), rng);
      if (variant == 4 || variant == 5) {
        ppu_write(state.get(), 0x2C, (uint8_t)((1 << pick(rng, 4)) | (chance(rng, 50) ? 0x10 : 0)));
        ppu_write(state.get(), 0x2D, 0);
        ppu_write(state.get(), 0x2E, 0);
        ppu_write(state.get(), 0x30, 0);
        ppu_write(state.get(), 0x31, 0);
        for (int n = 0; n < 128; n++)  // sprites below the picture, bar a few
          if (!chance(rng, 5)) state->oam[2 * n] = (uint16_t)((state->oam[2 * n] & 0xFF) | 0xF000);
      }
      const uint32_t line_seed = (uint32_t)rng();
      std::vector<uint32_t> frames[2];
      for (int k = 0; k < 2; k++) {
        frames[k].assign(kRow * 224, 0xDEADBEEF);
        PpuPtr ppu(ppu_init());
        std::memcpy(ppu.get(), state.get(), sizeof(Ppu));
        if (variant == 2) PpuSetExtraObjects(ppu.get(), objects, 2);
        PpuBeginDrawing(ppu.get(), frames[k].data(), kRow * 4, 0);
        g_ppu_pixel_reference = k == 1;
        Rng lines(line_seed);
        for (int frame = 0; frame < 2; frame++) {  // the sprite history needs a frame
          ppu_runLine(ppu.get(), 0);
          for (int line = 1; line <= 224; line++) {
            if (chance(lines, 15)) {
              // The one-layer lines keep their set-up; only the scroll moves.
              if (variant == 4 || variant == 5) random_scroll(ppu.get(), lines, (int)pick(lines, 4));
              else random_line_write(ppu.get(), lines, mode);
            }
            if (variant == 3 && chance(lines, 30)) {
              const uint8_t index = (uint8_t)lines();
              const uint16_t color = (uint16_t)lines();
              if (chance(lines, 50)) {
                ppu_write(ppu.get(), 0x21, index);
                ppu_write(ppu.get(), 0x22, (uint8_t)color);
                ppu_write(ppu.get(), 0x22, (uint8_t)(color >> 8));
              } else {
                ppu->cgram[index] = color & 0x7FFF;
              }
            }
            ppu_runLine(ppu.get(), line);
          }
        }
        g_ppu_pixel_reference = false;
      }
      for (size_t row = 0; row < 224; row++) {
        const uint32_t *a = &frames[0][row * kRow], *b = &frames[1][row * kRow];
        for (size_t x = 0; x < kRow; x++)
          ASSERT_EQ(a[x], b[x]) << "variant " << variant << " mode " << mode << " seed " << seed
                                << " line " << row + 1 << " pixel " << x;
      }
    }
}

}  // namespace
