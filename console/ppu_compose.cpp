// Visible-line composition: sprites into the object line, then either the
// per-pixel renderer or the background renderers with the colour window,
// clipping, colour math and brightness resolved span by span.
#include <cstring>

#include "console/console_hooks.h"
#include "console/ppu.h"
#include "console/ppu_internal.h"
#include "console/ppu_math.h"

// Entries 0-3 mask the colour window's span bits and entries 4-7 flip them, so a two-bit setting s
// gives (mask & [s]) ^ [s+4]: 0 selects every span, 1 the spans whose bit is set, 2 those whose
// bit is clear, 3 none.
static const uint8_t kCwBitsMod[8] = {0, 0xFF, 0xFF, 0, 0xFF, 0, 0xFF, 0};

// Rebuilds the tables only when the 4-bit brightness changes. Each 5-bit component c is scaled by
// b, then widened to 8 bits by repeating its top bits: c=31, b=15 gives t=503, c8=31, entry 255;
// b=0 gives 0 for every c.
void ppu_update_brightness(Ppu *ppu) {
  uint8_t b = ppu->inidisp & 0x0F;
  if (b == ppu->brightness_cache) return;
  ppu->brightness_cache = b;
  for (int c = 0; c < 32; c++) {
    uint32_t t = ((uint32_t)(2 * c * b + 14) * 34953u) >> 16;
    uint32_t c8 = t >> 4;
    ppu->bright_table[c] = (uint8_t)((c8 << 3) | (c8 >> 2));
  }
  // Entries 32-62 take sums of two components, so they saturate at entry 31.
  for (int c = 32; c < 63; c++) ppu->bright_table[c] = ppu->bright_table[31];
  // Halving table: a sum s is halved before brightness, e.g. s=50 reads entry 25.
  for (int s = 0; s < 64; s++) ppu->half_table[s] = ppu->bright_table[s >> 1];
}

void ppu_math_table(const Ppu *ppu, uint8_t *table) {
  std::memcpy(table, ppu->bright_table, 63);
  // Entry 63 is never a sum (31+31=62); it repeats entry 62 so the first half fills 64 bytes.
  table[63] = ppu->bright_table[62];
  std::memcpy(table + 64, ppu->half_table, 64);
}

// Picture column x lives at buffer index x+272; the filled range widens by the margin, capped at
// kPpuMarginMax, and is rounded outward to multiples of 4.
static int ppu_fill_first(const Ppu *ppu) {
  int m = ppu->extraSpace < (int)kPpuMarginMax ? ppu->extraSpace : (int)kPpuMarginMax;
  return (272 - m) & ~3;
}
// 531 is 272+256+3, so 272+256+m is rounded up: m=10 gives first 260 and end 540, m=0 gives 272
// and 528.
static int ppu_fill_end(const Ppu *ppu) {
  int m = ppu->extraSpace < (int)kPpuMarginMax ? ppu->extraSpace : (int)kPpuMarginMax;
  int end = (m + 531) & ~3;
  return end < kPpuLineColumns ? end : kPpuLineColumns;
}

void ppu_fill_line(const Ppu *ppu, uint16_t *buffer) {
  int i = ppu_fill_first(ppu);
  const int e = ppu_fill_end(ppu);
#if PPU_MATH_SSE2
  // Every line starts with it: 16 columns a step.
  const __m128i empty = _mm_set1_epi16((short)kPpuEmptyCode);
  for (; i + 16 <= e; i += 16) {
    _mm_storeu_si128((__m128i *)(buffer + i), empty);
    _mm_storeu_si128((__m128i *)(buffer + i + 8), empty);
  }
#endif
  // Finishes the columns left after the 16-wide steps, or does all of them without SSE2.
  for (; i < e; i++) buffer[i] = kPpuEmptyCode;
}

static uint32_t *ppu_target_row(const Ppu *ppu, int line) {
  return (uint32_t *)((uint8_t *)ppu->render_pixels + (size_t)(line - 1) * ppu->render_pitch);
}

static bool ppu_overlay_bound(const Ppu *ppu, int k) {
  return ppu->overlayPixels[k] && ppu->overlayPitch[k];
}

// Turns overlay k's line of CGRAM indexes into opaque 32-bit pixels in its surface row; index 0
// becomes a fully clear pixel. Rows follow the same line-1 rule as the target.
void PpuWriteOverlayRenderLine(Ppu *ppu, int k, int line) {
  if (line == 0 || !ppu_overlay_bound(ppu, k)) return;
  const OverlayCapture &rc = ppu->overlayCapture[k];
  if (rc.x1 <= rc.x0 || rc.y1 <= rc.y0 || !(rc.y0 < line && line <= rc.y1)) return;
  int width = (int)(ppu->overlayPitch[k] / 4);
  // The surface holds the 256-wide picture with h columns on each side, so picture x goes to
  // row[x+h]: a pitch of 1280 gives width 320, h=32 and x limited to [-32, 288).
  int h = (width - 256) / 2 > 0 ? (width - 256) / 2 : 0;
  int x0 = rc.x0 > -h ? rc.x0 : -h;
  int x1 = rc.x1 < width - h ? rc.x1 : width - h;
  // Keeps every index x+272 into the overlay line within [0, 800).
  if (x1 > 528 || x0 < -272) return;
  uint32_t *row = (uint32_t *)((uint8_t *)ppu->overlayPixels[k] +
                               (size_t)(line - 1) * ppu->overlayPitch[k]);
  for (int x = x0; x < x1; x++) {
    // Only the code's low byte, the CGRAM index, is kept; its layer bits are dropped.
    uint8_t index = (uint8_t)ppu->overlay_line[k][x + 272];
    if (!index) {
      row[x + h] = 0;
      continue;
    }
    uint16_t c = ppu->cgram[index];
    row[x + h] = 0xFF000000u | (uint32_t)ppu->bright_table[c & 0x1F] << 16 |
                 (uint32_t)ppu->bright_table[(c >> 5) & 0x1F] << 8 |
                 ppu->bright_table[(c >> 10) & 0x1F];
  }
}

// Decides whether a code's layer (bits 8-11) may show outside the visible columns on this line:
// layer 2 under a HUD widen, the line's anchor layer, or layers 4 and 6 in an OAM HUD band.
static bool ppu_margin_shows(const Ppu *ppu, int line, uint16_t code) {
  int layer = (code >> 8) & 0x0F;
  if (ppu_hud_widen(ppu, line) && layer == 2) return true;
  int anchor = ppu_anchor_layer(ppu, line);
  if (anchor >= 0 && layer == anchor) return true;
  return ppu_oam_hud_band(ppu, line) && (layer == 4 || layer == 6);
}

// The code buffers cannot express these cases, so they go to the per-pixel renderer: no fast flag,
// modes 4-6, or mode 7 with setini bit 6 or cgwsel bit 0.
static bool ppu_uses_per_pixel(const Ppu *ppu) {
  int mode = ppu->bgmode & 7;
  if (!(ppu->render_flags & kPpuRenderFast)) return true;
  if (mode == 4 || mode == 5 || mode == 6) return true;
  if (mode == 7 && ((ppu->setini & 0x40) || (ppu->cgwsel & 1))) return true;
  // Direct colour reaches mode 3's 8 bpp layer too; the code buffers hold
  // CGRAM indexes only, so that case needs the per-pixel renderer as well.
  if (mode == 3 && (ppu->cgwsel & 1)) return true;
  return false;
}

// Layers 4 and 6 take an extra object's colour where bit 15 marks the column as written by one;
// PpuDrawVisibleLine clears these colours each line.
static uint16_t ppu_code_color(const Ppu *ppu, uint16_t code, int column_index) {
  int layer = (code >> 8) & 0x0F;
  if ((layer == 4 || layer == 6) && ppu->extra_object_count &&
      (ppu->extra_obj_color[column_index] & 0x8000))
    return ppu->extra_obj_color[column_index];
  return ppu->cgram[code & 0xFF];
}

// What the composition of one line needs for a span of the colour window.
struct PpuComposeLine {
  int line;
  // add_sub is cgwsel bit 1 (sub-screen as second operand), subtract and half are cgadsub bits 7
  // and 6; mode0 enables the BG4 palette rule.
  bool add_sub, subtract, half, mode0;
  bool keep, math;               // of the span being composed
  // Second operand when add_sub is off or the sub-screen column is backdrop.
  uint16_t fixed;
  uint8_t table[128];            // brightness, then halving table
};

// Columns [x0, x1) of a span, each column on its own: margins, where a
// layer may be hidden, and extra-object colours.
static void ppu_compose_run_general(const Ppu *ppu, const PpuComposeLine &k, int x0, int x1,
                                    uint32_t *out) {
  // Outside [vis0, vis1) a column is black unless ppu_margin_shows allows its layer.
  const int vis0 = -ppu->extraLeft, vis1 = 256 + ppu->extraRight;
  for (int x = x0; x < x1; x++) {
    int ci = x + 272;
    uint16_t p = ppu->bg_main[ci];
    if ((x < vis0 || x >= vis1) && !ppu_margin_shows(ppu, k.line, p)) {
      *out++ = 0;
      continue;
    }
    // A clipped span composes from black.
    uint16_t c = k.keep ? ppu_code_color(ppu, p, ci) : 0;
    int r = c & 0x1F, g = (c >> 5) & 0x1F, b = (c >> 10) & 0x1F;
    int layer = (p >> 8) & 0x0F;
    // Mode 0 BG4 codes carry BG2's layer code to stay behind BG3; their
    // palette block (indexes 96-127) tells them apart for colour math.
    if (k.mode0 && layer == 1 && (p & 0xE0) == 0x60) layer = 3;
    const uint8_t *table = k.table;
    // Layer 6 never takes colour math; other layers need their cgadsub bit (0-5).
    if (k.math && layer != 6 && ((ppu->cgadsub >> layer) & 1)) {
      uint16_t second = k.fixed;
      bool sub_backdrop = false;
      if (k.add_sub) {
        uint16_t q = ppu->bg_sub[ci];
        // A sub-screen code with index 0 is backdrop, which the fixed colour replaces.
        if (q & 0xFF) second = ppu_code_color(ppu, q, ci);
        else sub_backdrop = true;
      }
      int r2 = second & 0x1F, g2 = (second >> 5) & 0x1F, b2 = (second >> 10) & 0x1F;
      // Subtraction stops at 0; a sum may reach 62, which the table saturates.
      if (k.subtract) {
        r = r > r2 ? r - r2 : 0;
        g = g > g2 ? g - g2 : 0;
        b = b > b2 ? b - b2 : 0;
      } else {
        r += r2;
        g += g2;
        b += b2;
      }
      // Example: r=20 plus r2=30 is 50, read as entry 31 in full, or as entry 25 through the
      // halving table at +64.
      if (k.keep && k.half && !(k.add_sub && sub_backdrop)) table += 64;
    }
    *out++ = (uint32_t)table[r] << 16 | (uint32_t)table[g] << 8 | table[b];
  }
}

// Columns [x0, x1) of a span inside the picture without extra objects,
// 8 at a time. Layers, sub-screen pixels and so colour math vary from column
// to column at random, so every choice is made by masks, not branches.
template <bool kSubtract>
static void ppu_compose_run(const Ppu *ppu, const PpuComposeLine &k, int x0, int x1,
                            uint32_t *out) {
#if PPU_MATH_SSE2
  // Offset by 272 so these are indexed by picture x.
  const uint16_t *main_codes = ppu->bg_main + 272;
  const uint16_t *sub_codes = ppu->bg_sub + 272;
  const uint16_t *cgram = ppu->cgram;
  const PpuMath8 m = ppu_math8_setup(ppu->inidisp);
  const uint32_t math_layers = k.math ? (uint32_t)(ppu->cgadsub & 0x3F) : 0u;  // never layer 6
  // With add_sub off every sub index becomes 0, so each column counts as backdrop and takes the
  // fixed colour.
  const uint16_t sub_index_mask = k.add_sub ? 0xFF : 0;  // else the fixed colour
  const __m128i keep = ppu_mask8(k.keep), half = ppu_mask8(k.keep && k.half);
  const __m128i add_sub = ppu_mask8(k.add_sub), mode0 = ppu_mask8(k.mode0);
  const __m128i fixed = _mm_set1_epi16((short)k.fixed);
  const __m128i zero = _mm_setzero_si128();
  // Codes of 8 columns (from the line, or a copy for a span's last few
  // columns) to 8 pixels.
  auto compose8 = [&](const uint16_t *main8, const uint16_t *sub8, uint32_t *out8) {
    // CGRAM lookups are gathers, done one column at a time into aligned arrays.
    alignas(16) uint16_t main_color[8], sub_index[8], sub_color[8];
    for (int j = 0; j < 8; j++) {
      main_color[j] = cgram[main8[j] & 0xFF];
      uint16_t q = (uint16_t)(sub8[j] & sub_index_mask);
      sub_index[j] = q;
      sub_color[j] = cgram[q];
    }
    const __m128i p = _mm_loadu_si128((const __m128i *)main8);
    __m128i layer = _mm_and_si128(_mm_srli_epi16(p, 8), _mm_set1_epi16(15));
    // Mode 0 BG4 codes carry BG2's layer code; their palette block (indexes
    // 96-127) makes them BG4 for colour math.
    __m128i bg4 = _mm_and_si128(
        mode0, _mm_and_si128(_mm_cmpeq_epi16(layer, _mm_set1_epi16(1)),
                             _mm_cmpeq_epi16(_mm_and_si128(p, _mm_set1_epi16(0xE0)),
                                             _mm_set1_epi16(0x60))));
    // Adds 2 to turn the BG4 columns' layer 1 into 3.
    layer = _mm_add_epi16(layer, _mm_and_si128(bg4, _mm_set1_epi16(2)));
    const __m128i on = ppu_math8_layer_in(layer, math_layers);
    const __m128i backdrop = _mm_cmpeq_epi16(_mm_load_si128((const __m128i *)sub_index), zero);
    const __m128i sub = _mm_load_si128((const __m128i *)sub_color);
    // Zero where math is off, so adding or subtracting it leaves the main colour as it is.
    const __m128i second = _mm_and_si128(on, ppu_select8(backdrop, fixed, sub));
    // No halving where the fixed colour stands in for the sub-screen backdrop.
    const __m128i halve =
        _mm_andnot_si128(_mm_and_si128(backdrop, add_sub), _mm_and_si128(on, half));
    // Clipped spans zero the main colour.
    const __m128i c = _mm_and_si128(_mm_load_si128((const __m128i *)main_color), keep);
    ppu_math8<kSubtract>(m, c, second, halve, out8);
  };
  int x = x0;
  for (; x + 8 <= x1; x += 8, out += 8) compose8(main_codes + x, sub_codes + x, out);
  // A span's last n<8 columns are copied into zero-padded buffers so compose8 reads and writes
  // only its own 8 slots; just n pixels reach out. A 13-column span gives one group of 8 and n=5.
  if (x < x1) {
    const int n = x1 - x;
    alignas(16) uint16_t main8[8] = {}, sub8[8] = {};
    alignas(16) uint32_t out8[8];
    std::memcpy(main8, main_codes + x, (size_t)n * sizeof(uint16_t));
    std::memcpy(sub8, sub_codes + x, (size_t)n * sizeof(uint16_t));
    compose8(main8, sub8, out8);
    std::memcpy(out, out8, (size_t)n * sizeof(uint32_t));
  }
#else
  ppu_compose_run_general(ppu, k, x0, x1, out);
#endif
}

static void ppu_compose_fast(Ppu *ppu, int line) {
  // Each of the five bound overlays has this line's surface row cleared before the backgrounds
  // draw.
  for (int k = 0; k < 5; k++)
    if (ppu_overlay_bound(ppu, k))
      std::memset((uint8_t *)ppu->overlayPixels[k] + (size_t)(line - 1) * ppu->overlayPitch[k], 0,
                  ppu->overlayPitch[k]);
  uint32_t *row = ppu_target_row(ppu, line);
  // Forced blank (inidisp bit 7) outputs a black row of 256+2*extraSpace pixels.
  if (ppu->inidisp & 0x80) {
    std::memset(row, 0, (size_t)(256 + 2 * ppu->extraSpace) * 4);
    return;
  }
  bool margins = ppu->extraLeft || ppu->extraRight;
  ppu_fill_line(ppu, ppu->bg_main);
  PpuDrawBackgrounds(ppu, line, 0);
  if (ppu->lineEnhancer && margins) ppu->lineEnhancer(ppu, line, 0, ppu->lineEnhancerContext);
  bool sub_drawn = false;
  // The sub-screen is needed only when math is not always prevented (cgwsel bits 4-5), add_sub is
  // on and some layer has math; with ts zero it stays filled with empty codes and sub_drawn stays
  // false.
  if ((ppu->cgwsel & 0x30) != 0x30 && (ppu->cgwsel & 2) && (ppu->cgadsub & 0x3F)) {
    ppu_fill_line(ppu, ppu->bg_sub);
    if (ppu->ts) {
      PpuDrawBackgrounds(ppu, line, 1);
      if (ppu->lineEnhancer && margins) ppu->lineEnhancer(ppu, line, 1, ppu->lineEnhancerContext);
      sub_drawn = true;
    }
  }

  PpuWindows cw;
  int m = ppu->extraSpace;
  // On these lines windows span both full margins; elsewhere only the actual extraLeft and
  // extraRight.
  if (ppu_hud_widen(ppu, line) || ppu_oam_hud_band(ppu, line) || ppu_anchor_layer(ppu, line) >= 0) {
    PpuWindows_CalcWithExtra(&cw, ppu, 5, line, m, m);
  } else {
    PpuWindows_CalcWithExtra(&cw, ppu, 5, line, ppu->extraLeft, ppu->extraRight);
    int h = ppu->hudSplit & 0x7F;
    // An unwindowed single span on a line above the HUD split or in a repeat or stretch band is
    // widened to the full margins.
    if (cw.nspan == 1 && !cw.mask && m &&
        ((h && line < h) || ppu_any_repeat_or_stretch_band(ppu, line))) {
      cw.edge[0] = (int16_t)-m;
      cw.edge[1] = (int16_t)(256 + m);
    }
  }

  // Clipping uses cgwsel bits 6-7 and math prevention bits 4-5; bit i of each mask below answers
  // for span i.
  const uint8_t clip = ppu->cgwsel >> 6, prevent = (ppu->cgwsel >> 4) & 3;
  const uint8_t keep_mask = (cw.mask & kCwBitsMod[clip]) ^ kCwBitsMod[clip + 4];
  const uint8_t math_mask = (cw.mask & kCwBitsMod[prevent]) ^ kCwBitsMod[prevent + 4];
  PpuComposeLine k;
  k.line = line;
  k.add_sub = (ppu->cgwsel & 2) != 0;
  k.subtract = (ppu->cgadsub & 0x80) != 0;
  k.half = (ppu->cgadsub & 0x40) != 0;
  k.fixed = ppu->fixed_color;
  k.mode0 = (ppu->bgmode & 7) == 0;
  ppu_math_table(ppu, k.table);
  const int vis0 = -ppu->extraLeft, vis1 = 256 + ppu->extraRight;
  // Extra objects need the per-column colour rule, so they rule out the vector path.
  const bool plain = ppu->extra_object_count == 0;
  // Row column 0 is picture x=-m.
  uint32_t *out = row + cw.edge[0] + m;
  for (int i = 0; i < cw.nspan; i++) {
    const int x0 = cw.edge[i], x1 = cw.edge[i + 1];
    if (x1 <= x0) continue;
    k.keep = (keep_mask >> i) & 1;
    // Math also needs something to change: a drawn sub-screen, halving, or a nonzero fixed colour.
    k.math = ((math_mask >> i) & 1) && (ppu->cgadsub & 0x3F) && (sub_drawn || k.half || k.fixed);
    // Margin columns and extra-object colours take the general path.
    const int a = x0 < vis0 ? (vis0 < x1 ? vis0 : x1) : x0;
    const int b = x1 > vis1 ? (vis1 > a ? vis1 : a) : x1;
    if (!plain) {
      ppu_compose_run_general(ppu, k, x0, x1, out);
    } else {
      ppu_compose_run_general(ppu, k, x0, a, out);
      if (k.subtract) ppu_compose_run<true>(ppu, k, a, b, out + (a - x0));
      else ppu_compose_run<false>(ppu, k, a, b, out + (a - x0));
      ppu_compose_run_general(ppu, k, b, x1, out + (b - x0));
    }
    out += x1 - x0;
  }
  // Overlay 4, whose line PpuDrawVisibleLine clears before sprites, is written after the picture;
  // other overlays go through ppu_bg_overlay_end.
  PpuWriteOverlayRenderLine(ppu, 4, line);
}

// Sprites are evaluated on every non-blank line even when draw is false, then the line is rendered
// only with a bound target; it always returns true.
bool PpuDrawVisibleLine(Ppu *ppu, int line, bool draw, bool hd_capture) {
  ppu_update_mosaic(ppu);
  ppu_update_brightness(ppu);
  // Most lines draw no sprite: their object line is still as filled.
  const uint16_t empty_for = (uint16_t)(1 + (ppu->extraSpace < (int)kPpuMarginMax ? ppu->extraSpace : (int)kPpuMarginMax));
  if (ppu->obj_line_empty_for != empty_for) {
    ppu_fill_line(ppu, ppu->obj_line);
    ppu->obj_line_empty_for = empty_for;
  }
  if (ppu_overlay_bound(ppu, 4)) std::memset(ppu->overlay_line[4], 0, sizeof(ppu->overlay_line[4]));
  const bool blank = (ppu->inidisp & 0x80) != 0;
  // Colour 0 leaves bit 15 clear, so ppu_code_color uses CGRAM until an extra object writes the
  // column.
  if (ppu->extra_object_count && !blank) {
    std::memset(ppu->extra_obj_color, 0, sizeof(ppu->extra_obj_color));
    std::memset(ppu->extra_obj_depth, 0xFF, sizeof(ppu->extra_obj_depth));
  }
  // Forced blank draws no sprites and reports none on the line.
  if (blank) ppu->sprites_on_line = 0;
  else ppu_evaluate_and_draw_sprites(ppu, line);
  if (!draw) return true;
  if (ppu->render_pixels) {
    if (ppu_uses_per_pixel(ppu)) ppu_draw_whole_line_legacy(ppu, line);
    else ppu_compose_fast(ppu, line);
  }
  if ((ppu->hd_frame || ppu->hd_capture) && g_console_hooks.hd_capture_line)
    g_console_hooks.hd_capture_line(ppu, line, hd_capture);
  return true;
}
