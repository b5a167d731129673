// Tile-batched background renderers of BG modes 0-3: each layer is drawn
// into a screen's code line one tile row (8 pixels) at a time, the pixel
// codes carrying rank and layer so that a plain "larger code wins" merge
// orders layers and sprites. They give the same picture as the per-pixel
// renderer, whose rules they follow where the two could differ (vertical
// mosaic blocks restart with the mosaic restart flag; horizontal mosaic
// blocks of margin columns round toward column 0).
#include <cstring>

#include "console/console_hooks.h"
#include "console/ppu.h"
#include "console/ppu_bg_fast.h"
#include "console/ppu_internal.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PPU_BG_SSE2 1
#endif

static const uint16_t kHigh[4][4] = {{0xC000, 0xB100, 0x3200, 0x3100},
                                     {0xC000, 0xB100, 0x3200, 0},
                                     {0xC000, 0x8100, 0, 0},
                                     {0xC000, 0x8100, 0, 0}};
static const uint16_t kLow[4][4] = {{0x8000, 0x7100, 0x1200, 0x1100},
                                    {0x8000, 0x7100, 0x1200, 0},
                                    {0x4000, 0x1100, 0, 0},
                                    {0x4000, 0x1100, 0, 0}};
static const uint8_t kModeDepth[4][4] = {{2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {8, 4, 0, 0}};

static inline uint16_t ppu_bg_map_entry(const uint16_t *vram, uint8_t sc, int xp, int yy,
                                        int col_shift, int row_shift, uint32_t *word_index) {
  uint32_t addr = (uint32_t)((sc & 0xFC) << 8) + (uint32_t)(((yy >> row_shift) & 31) * 32) +
                  (uint32_t)((xp >> col_shift) & 31);
  if (((xp >> (col_shift + 5)) & 1) && (sc & 1)) addr += 0x400;
  if (((yy >> (row_shift + 5)) & 1) && (sc & 2)) addr += (sc & 1) ? 0x800 : 0x400;
  addr &= 0x7FFF;
  if (word_index) *word_index = addr;
  return vram[addr];
}

void ppu_bg_layer_setup(const Ppu *ppu, int layer, int line, int depth, uint16_t high,
                        uint16_t low, PpuBgLayer *c) {
  const int mode = ppu->bgmode & 7;
  c->vram = ppu_draw_vram(ppu);
  c->layer = layer;
  c->bpp = depth;
  c->big = (ppu->bgmode >> (4 + layer)) & 1;
  c->shift = c->big ? 4 : 3;
  c->sc = ppu->bgsc[layer];
  c->char_base = (((ppu->bg12nba | ppu->bg34nba << 8) >> (4 * layer)) & 7) * 0x1000;
  c->hofs = ppu->bghofs[layer];
  c->vofs = ppu->bgvofs[layer];
  c->mosaic = (ppu->mosaic >= 0x10) && ((ppu->mosaic >> layer) & 1);
  c->mosaic_size = (ppu->mosaic >> 4) + 1;
  c->y = c->mosaic ? line - ((line - ppu->mosaic_restart) % c->mosaic_size) : line;
  c->pal_shift = depth == 2 ? 2 : depth == 4 ? 4 : 8;
  c->index_add = mode == 0 ? 32 * layer : 0;
  c->high = high;
  c->low = low;
  c->opt = mode == 2 && layer < 2;
  c->opt_enable = (uint16_t)(0x2000 << layer);
  c->shadow = depth == 4 && !c->big && mode != 2 && ppu_detachedLineDepth() == 0 &&
              console_ws_layer_active(layer);
  c->capture = 0;
  c->memo_key = 0x7FFFFFFF;
}

// Codes of a tile row's 8 pixels: base + colour, 0 where the colour is 0.
static inline void ppu_bg_codes(uint64_t colors, uint16_t base, uint16_t *codes) {
#if PPU_BG_SSE2
  const __m128i zero = _mm_setzero_si128();
  __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)&colors), zero);
  __m128i v = _mm_add_epi16(c, _mm_set1_epi16((short)base));
  _mm_storeu_si128((__m128i *)codes, _mm_andnot_si128(_mm_cmpeq_epi16(c, zero), v));
#else
  for (int i = 0; i < 8; i++) {
    uint16_t color = (uint16_t)((colors >> (8 * i)) & 0xFF);
    codes[i] = (uint16_t)((base + color) & -(uint16_t)(color != 0));
  }
#endif
}

// Decodes the tile row holding scrolled layer column xp into the codes of
// its 8 pixels (0 where transparent); returns false when all are.
static bool ppu_bg_decode(PpuBgLayer *c, const Ppu *ppu, int x, int xp) {
  int key = xp >> 3;
  if (key == c->memo_key) return c->memo_any;
  c->memo_key = key;
  const uint16_t *vram = c->vram;
  int vofs = c->vofs;
  if (c->opt) {
    int k = (xp - (c->hofs & ~7)) >> 3;
    if (k > 0) {
      int col = ppu->bghofs[2] + 8 * k - 8;
      uint16_t hentry = ppu_bg_map_entry(vram, ppu->bgsc[2], col, ppu->bgvofs[2], 3, 3, nullptr);
      uint16_t ventry = ppu_bg_map_entry(vram, ppu->bgsc[2], col, ppu->bgvofs[2] + 8, 3, 3, nullptr);
      if (hentry & c->opt_enable) xp = ((k + ((hentry >> 3) & 0x7F)) << 3) | (xp & 7);
      if (ventry & c->opt_enable) vofs = ventry & 0x3FF;
    }
  }
  const int yy = c->y + vofs;
  uint32_t word_index;
  uint16_t entry = ppu_bg_map_entry(vram, c->sc, xp, yy, c->shift, c->shift, &word_index);
  if (c->shadow)
    entry = g_console_hooks.ws_tile(c->layer, x - (xp & 7), yy, (uint16_t)c->hofs, word_index, entry);
  const bool hflip = (entry & 0x4000) != 0, vflip = (entry & 0x8000) != 0;
  int tile = entry & 0x3FF;
  if (c->big) {
    if (((xp >> 3) & 1) ^ hflip) tile += 1;
    if (((yy >> 3) & 1) ^ vflip) tile += 16;
    tile &= 0x3FF;
  }
  const int fine_row = vflip ? 7 - (yy & 7) : (yy & 7);
  const uint32_t addr = (uint32_t)(c->char_base + tile * c->bpp * 4 + fine_row);
  const uint64_t *expand = kPpuBitExpand.v[hflip];
  uint64_t colors = 0;
  for (int k = 0; k < c->bpp / 2; k++) {
    uint16_t w = vram[(addr + 8 * k) & 0x7FFF];
    colors |= expand[w & 0xFF] << (2 * k) | expand[w >> 8] << (2 * k + 1);
  }
  const int palette = (entry >> 10) & 7;
  c->memo_palette = (uint8_t)(palette << 4);
  c->memo_colors = colors;
  if (!colors) {
    c->memo_any = false;
    return false;
  }
  const uint16_t base = (uint16_t)(((entry & 0x2000) ? c->high : c->low) +
                                   (((palette << c->pal_shift) + c->index_add) & 0xFF));
  ppu_bg_codes(colors, base, c->memo_codes);
  c->memo_any = true;
  return true;
}

// Picture data is random as far as the branch predictor goes, so the codes
// and the merge are computed without a branch per pixel.
static inline void ppu_bg_merge(uint16_t *dst, const uint16_t *codes, int n) {
#if PPU_BG_SSE2
  if (n == 8) {
    const __m128i bias = _mm_set1_epi16((short)0x8000);
    __m128i d = _mm_xor_si128(_mm_loadu_si128((const __m128i *)dst), bias);
    __m128i v = _mm_xor_si128(_mm_loadu_si128((const __m128i *)codes), bias);
    _mm_storeu_si128((__m128i *)dst, _mm_xor_si128(_mm_max_epi16(d, v), bias));
    return;
  }
#endif
  for (int i = 0; i < n; i++) dst[i] = codes[i] > dst[i] ? codes[i] : dst[i];
}

// The mode 2 layer capture planes: palette << 4 | colour of the layer's
// pixel, and BG1's palette, for the native columns.
static inline void ppu_bg_capture_pixel(Ppu *ppu, const PpuBgLayer *c, int x, uint8_t color) {
  if (x < 0 || x > 255) return;
  if (c->capture & 1)
    ppu->mode2CapturePixels[c->capture_row][x] = (uint8_t)(color ? c->memo_palette | color : 0);
  if (c->capture & 2) ppu->mode2Bg1Palette[c->capture_row][x] = c->memo_palette;
}

// The common case, with no mosaic, offset-per-tile, shadow or capture: the
// tilemap row is fixed for the span, and each tile row is decoded straight
// into the line.
template <int BPP>
static void ppu_bg_span_plain(const PpuBgLayer *c, uint16_t *line_buf, int x0, int x1, int offset) {
  const uint16_t *vram = c->vram;
  const int yy = c->y + c->vofs, shift = c->shift;
  uint32_t row_base = (uint32_t)((c->sc & 0xFC) << 8) + (uint32_t)(((yy >> shift) & 31) * 32);
  if (((yy >> (shift + 5)) & 1) && (c->sc & 2)) row_base += (c->sc & 1) ? 0x800 : 0x400;
  const uint32_t right_add = (c->sc & 1) ? 0x400 : 0;
  const int fine_y = yy & 7, half_y = (yy >> 3) & 1;
  alignas(16) uint16_t codes[8];
  int x = x0;
  while (x < x1) {
    const int xp = x + offset + c->hofs;
    const int fine = xp & 7;
    const int n = 8 - fine < x1 - x ? 8 - fine : x1 - x;
    uint32_t addr = row_base + (uint32_t)((xp >> shift) & 31) + (((xp >> (shift + 5)) & 1) ? right_add : 0);
    const uint16_t entry = vram[addr & 0x7FFF];
    const int hflip = (entry >> 14) & 1, vflip = entry >> 15;
    int tile = entry & 0x3FF;
    if (c->big) tile = (tile + ((((xp >> 3) & 1) ^ hflip) ? 1 : 0) + ((half_y ^ vflip) ? 16 : 0)) & 0x3FF;
    const uint32_t data = (uint32_t)(c->char_base + tile * BPP * 4 + (vflip ? 7 - fine_y : fine_y));
    const uint64_t *expand = kPpuBitExpand.v[hflip];
    uint64_t colors = 0;
    for (int k = 0; k < BPP / 2; k++) {
      const uint16_t w = vram[(data + 8 * k) & 0x7FFF];
      colors |= expand[w & 0xFF] << (2 * k) | expand[w >> 8] << (2 * k + 1);
    }
    if (colors) {
      const int palette = (entry >> 10) & 7;
      const uint16_t base = (uint16_t)(((entry & 0x2000) ? c->high : c->low) +
                                       (((palette << c->pal_shift) + c->index_add) & 0xFF));
      ppu_bg_codes(colors, base, codes);
      ppu_bg_merge(line_buf + x + 272, codes + fine, n);
    }
    x += n;
  }
}

void ppu_bg_draw_span(Ppu *ppu, PpuBgLayer *c, uint16_t *line_buf, int x0, int x1, int offset) {
  c->memo_key = 0x7FFFFFFF;
  if (c->mosaic) {
    // Column u = x + offset shows the pixel of column u - u % g: blocks of g
    // columns from column 0 on, and in the left margin blocks that round
    // toward column 0.
    const int g = c->mosaic_size;
    int x = x0;
    while (x < x1) {
      const int u = x + offset;
      const int block = u - u % g;
      int end = ((u < 0 && block < 0) ? block + 1 : block + g) - offset;
      if (end > x1) end = x1;
      const int xp = block + c->hofs;
      uint16_t v = ppu_bg_decode(c, ppu, block, xp) ? c->memo_codes[xp & 7] : 0;
      if (v)
        for (int i = x; i < end; i++)
          if (v > line_buf[i + 272]) line_buf[i + 272] = v;
      if (c->capture) {
        uint8_t color = (uint8_t)(c->memo_colors >> (8 * (xp & 7)));
        for (int i = x; i < end; i++) ppu_bg_capture_pixel(ppu, c, i, color);
      }
      x = end;
    }
    return;
  }
  if (!c->opt && !c->shadow && !c->capture) {
    switch (c->bpp) {
      case 2: ppu_bg_span_plain<2>(c, line_buf, x0, x1, offset); return;
      case 4: ppu_bg_span_plain<4>(c, line_buf, x0, x1, offset); return;
      default: ppu_bg_span_plain<8>(c, line_buf, x0, x1, offset); return;
    }
  }
  int x = x0;
  while (x < x1) {
    const int xp = x + offset + c->hofs;
    const int fine = xp & 7;
    const int n = 8 - fine < x1 - x ? 8 - fine : x1 - x;
    if (ppu_bg_decode(c, ppu, x, xp)) ppu_bg_merge(line_buf + x + 272, c->memo_codes + fine, n);
    if (c->capture)
      for (int j = 0; j < n; j++)
        ppu_bg_capture_pixel(ppu, c, x + j, (uint8_t)(c->memo_colors >> (8 * (fine + j))));
    x += n;
  }
}


// Draws one span, cut to the columns a bound line enhancer leaves to the
// PPU: with a viewport inset only where the layer column lies inside it,
// else only the native columns for BG1.
static void ppu_bg_draw_inset(Ppu *ppu, PpuBgLayer *c, uint16_t *dst, int x0, int x1, int offset) {
  const int l = ppu->viewportInsetLeft[c->layer], r = ppu->viewportInsetRight[c->layer];
  int lo = x0, hi = x1;
  if (l || r) {
    lo = l - offset > lo ? l - offset : lo;
    hi = 256 - r - offset < hi ? 256 - r - offset : hi;
  } else if (c->layer == 0) {
    lo = lo > 0 ? lo : 0;
    hi = hi < 256 ? hi : 256;
  }
  if (lo < hi) ppu_bg_draw_span(ppu, c, dst, lo, hi, offset);
}

static void ppu_draw_layer(Ppu *ppu, int line, int screen, int layer, int depth, uint16_t high,
                           uint16_t low) {
  const int mode = ppu->bgmode & 7;
  const bool capture_sel = mode == 2 && screen == 0 && ppu->mode2CaptureLayer && line >= 1 &&
                           line <= 224;
  const uint8_t enable = (screen ? ppu->ts : ppu->tm) & g_snes_ppu_dbg_layer_mask;
  if (!((enable >> layer) & 1)) return;
  PpuBgLayer c;
  ppu_bg_layer_setup(ppu, layer, line, depth, high, low, &c);
  if (capture_sel) {
    c.capture_row = line - 1;
    if (ppu->mode2CaptureLayer == layer + 1) {
      c.capture |= 1;
      std::memset(ppu->mode2CapturePixels[line - 1], 0, 256);
    }
    if (layer == 0) c.capture |= 2;
  }
  uint16_t *dst = screen ? ppu->bg_sub : ppu->bg_main;
  const bool overlay = mode <= 1 && ppu_bg_overlay_begin(ppu, layer, line, &dst);
  const bool margins = ppu->extraLeft || ppu->extraRight;
  // Margin policies and bands draw into a scratch line that is then
  // remapped into the target.
  const bool policy = mode <= 1 && (margins || ppu->extraSpace) &&
                      ppu_bg_policy_applies(ppu, layer, line);
  static thread_local uint16_t scratch[kPpuLineColumns];
  uint16_t *target = dst;
  if (policy) {
    ppu_fill_line(ppu, scratch);
    target = scratch;
  }
  PpuWindows spans;
  const bool windowed = (((screen ? ppu->tsw : ppu->tmw) >> layer) & 1) != 0;
  if (windowed) PpuWindows_CalcWithExtra(&spans, ppu, layer, line, ppu->extraLeft, ppu->extraRight);
  else PpuWindows_Clear(&spans, ppu, layer, line);
  const bool tiled = !c.big && !c.mosaic && depth <= 4 && mode != 2;
  if (margins || ppu->extraSpace) {
    bool split = !windowed && margins && PpuWidescreenLayerElasticBandAt(ppu, layer, line) < 0 &&
                 ppu_bg_anchor_spans(ppu, layer, line, &spans);
    if (!split && layer == 2 && depth == 2 && !overlay && !policy)
      split = ppu_bg_hud_split(ppu, line, &spans);
    if (!split && tiled && margins) PpuApplyMarginGap(ppu, layer, line, &spans);
  }
  const bool inset = ppu->lineEnhancer && depth == 4 && !c.big;
  for (int i = 0; i < spans.nspan; i++) {
    if ((spans.mask >> i) & 1) continue;
    if (inset) ppu_bg_draw_inset(ppu, &c, target, spans.edge[i], spans.edge[i + 1], spans.offset[i]);
    else ppu_bg_draw_span(ppu, &c, target, spans.edge[i], spans.edge[i + 1], spans.offset[i]);
  }
  if (policy) ppu_bg_policy_merge(ppu, layer, line, scratch, dst);
  if (overlay) ppu_bg_overlay_end(ppu, layer, line, screen);
}

// Mode 1's layer capture: the capture planes of BG1 and BG2 are filled
// without drawing anything.
void PpuCaptureBackground_4bpp(Ppu *ppu, int line, int screen, int layer) {
  if (screen != 0 || line < 1 || line > 224) return;
  PpuBgLayer c;
  ppu_bg_layer_setup(ppu, layer, line, 4, 0, 0, &c);
  c.capture_row = line - 1;
  if (ppu->mode2CaptureLayer == layer + 1) {
    c.capture |= 1;
    std::memset(ppu->mode2CapturePixels[line - 1], 0, 256);
  }
  if (layer == 0) c.capture |= 2;
  if (!c.capture) return;
  c.mosaic = false;
  for (int x = 0; x < 256;) {
    const int xp = x + c.hofs;
    const int n = 8 - (xp & 7) < 256 - x ? 8 - (xp & 7) : 256 - x;
    ppu_bg_decode(&c, ppu, x, xp);
    for (int j = 0; j < n; j++)
      ppu_bg_capture_pixel(ppu, &c, x + j, (uint8_t)(c.memo_colors >> (8 * ((xp + j) & 7))));
    x += n;
  }
}

void PpuDrawBackgrounds(Ppu *ppu, int line, int screen) {
  const int mode = ppu->bgmode & 7;
  if (mode == 7) {
    ppu_draw_mode7(ppu, line, screen);
    if (ppu->sprites_on_line) PpuDrawSprites(ppu, line, screen, false);
    return;
  }
  if (mode > 3) return;
  if (ppu->sprites_on_line) PpuDrawSprites(ppu, line, screen, true);
  if (mode == 1 && ppu->mode2CaptureLayer && screen == 0) {
    PpuCaptureBackground_4bpp(ppu, line, screen, 0);
    PpuCaptureBackground_4bpp(ppu, line, screen, 1);
  }
  for (int layer = 0; layer < 4; layer++) {
    const int depth = kModeDepth[mode][layer];
    if (!depth) continue;
    uint16_t high = kHigh[mode][layer];
    if (mode == 1 && layer == 2 && (ppu->bgmode & 8)) high = 0xF200;
    ppu_draw_layer(ppu, line, screen, layer, depth, high, kLow[mode][layer]);
  }
}
