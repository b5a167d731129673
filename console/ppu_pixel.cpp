// The per-pixel reference renderer: every column of a line is resolved on
// its own by walking the BG mode's layers front to back, then clipped,
// colour-mathed and brightened. It draws every BG mode and is the default
// picture path. Vector loops do eight columns at once where SSE2 is there;
// g_ppu_pixel_reference keeps to the column-by-column loops they match.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "console/ppu.h"
#include "console/ppu_bg_fast.h"
#include "console/ppu_internal.h"
#include "console/ppu_math.h"

enum { kObj = 4 };

static constexpr uint8_t kLayerCount[10] = {12, 10, 8, 8, 8, 8, 6, 5, 10, 7};
// Front-to-back layer order per mode index: layer (0-3 BG, 4 OBJ) and priority.
static constexpr uint8_t kOrder[10][12][2] = {
    {{kObj, 3}, {0, 1}, {1, 1}, {kObj, 2}, {0, 0}, {1, 0}, {kObj, 1}, {2, 1}, {3, 1}, {kObj, 0},
     {2, 0}, {3, 0}},
    {{kObj, 3}, {0, 1}, {1, 1}, {kObj, 2}, {0, 0}, {1, 0}, {kObj, 1}, {2, 1}, {kObj, 0}, {2, 0}},
    {{kObj, 3}, {0, 1}, {kObj, 2}, {1, 1}, {kObj, 1}, {0, 0}, {kObj, 0}, {1, 0}},
    {{kObj, 3}, {0, 1}, {kObj, 2}, {1, 1}, {kObj, 1}, {0, 0}, {kObj, 0}, {1, 0}},
    {{kObj, 3}, {0, 1}, {kObj, 2}, {1, 1}, {kObj, 1}, {0, 0}, {kObj, 0}, {1, 0}},
    {{kObj, 3}, {0, 1}, {kObj, 2}, {1, 1}, {kObj, 1}, {0, 0}, {kObj, 0}, {1, 0}},
    {{kObj, 3}, {0, 1}, {kObj, 2}, {kObj, 1}, {0, 0}, {kObj, 0}},
    {{kObj, 3}, {kObj, 2}, {kObj, 1}, {0, 0}, {kObj, 0}},
    {{2, 1}, {kObj, 3}, {0, 1}, {1, 1}, {kObj, 2}, {0, 0}, {1, 0}, {kObj, 1}, {kObj, 0}, {2, 0}},
    {{kObj, 3}, {kObj, 2}, {1, 1}, {kObj, 1}, {0, 0}, {kObj, 0}, {1, 0}},
};

// Each mode's order by layer: position of (layer, priority) in the
// front-to-back order, 0xFF where the mode has no such entry (the winner
// is the smallest position), and the sprite position by object code rank.
struct PpuModeOrder {
  uint8_t rank_bg[4][2];
  uint8_t rank_obj[4];
  uint8_t key_obj[16];
  uint8_t bg_present;  // bit n: layer n has an entry
};

struct PpuModeOrders {
  PpuModeOrder m[10];
  constexpr PpuModeOrders() : m() {
    for (int e = 0; e < 10; e++) {
      PpuModeOrder &o = m[e];
      for (int layer = 0; layer < 4; layer++) o.rank_bg[layer][0] = o.rank_bg[layer][1] = 0xFF;
      for (int prio = 0; prio < 4; prio++) o.rank_obj[prio] = 0xFF;
      for (int i = 0; i < kLayerCount[e]; i++) {
        const int layer = kOrder[e][i][0], prio = kOrder[e][i][1];
        if (layer == kObj) o.rank_obj[prio] = (uint8_t)i;
        else o.rank_bg[layer][prio] = (uint8_t)i;
      }
      o.bg_present = 0;
      for (int layer = 0; layer < 4; layer++)
        if (o.rank_bg[layer][0] != 0xFF || o.rank_bg[layer][1] != 0xFF) o.bg_present |= (uint8_t)(1 << layer);
      for (int r = 0; r < 16; r++) o.key_obj[r] = (r & 3) == 2 ? o.rank_obj[r >> 2] : 0xFF;
    }
  }
};
// Built at compile time: lines only pick their mode's entry.
static constexpr PpuModeOrders kModeOrders;

static inline bool ppu_window_contains_inline(const Ppu *ppu, int layer, int x) {
  uint8_t sel = layer < 2 ? ppu->w12sel : layer < 4 ? ppu->w34sel : ppu->wobjsel;
  uint8_t nibble = (uint8_t)((sel >> (4 * (layer & 1))) & 0x0F);
  bool en1 = nibble & 2, en2 = nibble & 8;
  if (!en1 && !en2) return false;
  bool in_screen = x >= 0 && x <= 255;
  bool w1 = (in_screen && ppu->wh[0] <= x && x <= ppu->wh[1]) != ((nibble & 1) != 0);
  bool w2 = (in_screen && ppu->wh[2] <= x && x <= ppu->wh[3]) != ((nibble & 4) != 0);
  if (!en2) return w1;
  if (!en1) return w2;
  int logic = layer < 4 ? (ppu->wbglog >> (2 * layer)) & 3 : (ppu->wobjlog >> (2 * (layer - 4))) & 3;
  switch (logic) {
    case 0: return w1 || w2;
    case 1: return w1 && w2;
    case 2: return w1 != w2;
    default: return w1 == w2;
  }
}

bool ppu_window_contains(const Ppu *ppu, int layer, int x) {
  return ppu_window_contains_inline(ppu, layer, x);
}

// What one line needs to resolve its columns: each layer's pixels per screen
// and each column's window bits.
struct PpuPixelLine {
  int e;
  uint8_t enable[2];        // TM / TS & debug mask
  uint8_t window[2];        // TMW / TSW
  bool sub_shares_main;
  const PpuModeOrder *order;  // the mode's front-to-back order
  uint8_t bg_count[2];
  uint8_t bg_list[2][4];
  uint16_t px[2][4][kPpuLineColumns];
  uint8_t win[kPpuLineColumns];
  uint8_t obj_cut[2];       // win bit that hides sprites, per screen (0: none)
  // Finished pixel by CGRAM index for lines without colour math or
  // clipping, and the CGRAM and brightness it was made from.
  bool rgb_built;
  uint8_t rgb_bright;
  uint16_t rgb_cgram[256];
  uint32_t rgb[256];
  // Two finished pixels at once for 4 bpp tile rows: rgb_pairs[palette][a |
  // b << 4] is the pixel of colour a then of colour b (colour 0 shows the
  // backdrop), made from `rgb` when a line first needs it.
  bool pairs_built;
  uint64_t rgb_pairs[8][256];
};

static thread_local PpuPixelLine s_line;

bool g_ppu_pixel_reference = false;

static void ppu_window_line(const Ppu *ppu, int layer, int x0, int x1, uint8_t *win) {
  uint8_t sel = layer < 2 ? ppu->w12sel : layer < 4 ? ppu->w34sel : ppu->wobjsel;
  uint8_t nibble = (uint8_t)((sel >> (4 * (layer & 1))) & 0x0F);
  bool en1 = nibble & 2, en2 = nibble & 8;
  if (!en1 && !en2) return;
  int logic = layer < 4 ? (ppu->wbglog >> (2 * layer)) & 3 : (ppu->wobjlog >> (2 * (layer - 4))) & 3;
  // Truth table over (window 1, window 2) after inversion, bit i1 | i2 << 1.
  unsigned lut = 0;
  for (int i = 0; i < 4; i++) {
    bool a = i & 1, b = i & 2;
    bool r = !en2 ? a : !en1 ? b : logic == 0 ? (a || b) : logic == 1 ? (a && b) : logic == 2 ? a != b : a == b;
    lut |= (unsigned)r << i;
  }
  const unsigned inv1 = nibble & 1, inv2 = (nibble >> 2) & 1;
  const int l1 = ppu->wh[0], r1 = ppu->wh[1], l2 = ppu->wh[2], r2 = ppu->wh[3];
  auto inside = [&](int x) {
    bool screen = x >= 0 && x <= 255;  // margins lie outside both windows
    unsigned in1 = (screen && x >= l1 && x <= r1) ^ inv1;
    unsigned in2 = (screen && x >= l2 && x <= r2) ^ inv2;
    return (lut >> (in1 | in2 << 1)) & 1;
  };
  // The answer only changes at window edges: fill the runs between them.
  int cuts[8] = {x0, x1, 0, 256, l1, r1 + 1, l2, r2 + 1};
  std::sort(cuts, cuts + 8);
  const uint8_t bit = (uint8_t)(1 << layer);
  for (int i = 0; i < 7; i++) {
    int a = cuts[i] < x0 ? x0 : cuts[i], b = cuts[i + 1] > x1 ? x1 : cuts[i + 1];
    if (a >= b || !inside(a)) continue;
    for (int x = a; x < b; x++) win[x + 272] |= bit;
  }
}

// The widescreen margins as the fast renderers draw them, for the BG modes
// they cover (0-3 and 7): each layer keeps to its own margin widths, is
// drawn span by span under its window with the anchor, HUD split, gap and
// inset rules, and is remapped by its margin policy; sprites keep to their
// spans and the colour window is widened as the composer widens it.
static bool ppu_pixel_margin_rules(const Ppu *ppu) {
  const int mode = ppu->bgmode & 7;
  return (ppu->extraSpace || ppu->extraLeft || ppu->extraRight) && (mode <= 3 || mode == 7);
}

static int ppu_pixel_margin_max(const Ppu *ppu) {
  int m = ppu->extraSpace;
  if (ppu->extraLeft > m) m = ppu->extraLeft;
  if (ppu->extraRight > m) m = ppu->extraRight;
  return m < (int)kPpuMarginMax ? m : (int)kPpuMarginMax;
}

// Columns [a, b) of a span show the layer's columns [a + offset, b + offset).
static void ppu_pixel_fetch_span(const Ppu *ppu, int layer, int line, int screen, int a, int b,
                                 int offset, uint16_t *out) {
  static thread_local uint16_t wide[3 * kPpuLineColumns];
  // Base 800 - offset keeps every written index inside `wide` for any span
  // offset the margin rules make (at most one picture plus one margin).
  ppu_fetch_layer_line(ppu, layer, line, screen, a + offset, b + offset,
                       wide + kPpuLineColumns - offset, false);
  std::memcpy(out + a + 272, wide + kPpuLineColumns + a + 272, (size_t)(b - a) * sizeof(uint16_t));
}

static bool ppu_pixel_overlay_holds(const Ppu *ppu, int k, int line) {
  const OverlayCapture &rc = ppu->overlayCapture[k];
  return ppu->overlayPixels[k] && ppu->overlayPitch[k] && rc.x0 < rc.x1 && rc.y0 < line &&
         line <= rc.y1;
}

static void ppu_pixel_margin_layer(const Ppu *ppu, int layer, int line, int screen, int m,
                                   uint16_t *out) {
  std::memset(out + 272 - m, 0, (size_t)(256 + 2 * m) * sizeof(uint16_t));
  const int mode = ppu->bgmode & 7;
  const int bpp = ppu_layer_depth(ppu_mode_index(ppu), layer);
  if (bpp == 5) return;
  const bool margins = ppu->extraLeft || ppu->extraRight;
  const bool policy = mode <= 1 && ppu_bg_policy_applies(ppu, layer, line);
  static thread_local uint16_t scratch[kPpuLineColumns];
  uint16_t *target = out;
  if (policy) {
    std::memset(scratch, 0, sizeof(scratch));
    target = scratch;
  }
  PpuWindows spans;
  const bool windowed = (((screen ? ppu->tsw : ppu->tmw) >> layer) & 1) != 0;
  if (windowed) PpuWindows_CalcWithExtra(&spans, ppu, layer, line, ppu->extraLeft, ppu->extraRight);
  else PpuWindows_Clear(&spans, ppu, layer, line);
  const bool big = mode != 7 && ((ppu->bgmode >> (4 + layer)) & 1);
  bool inset = false;
  if (mode != 7) {
    const bool mosaic = ppu->mosaic >= 0x10 && ((ppu->mosaic >> layer) & 1);
    const bool tiled = !big && !mosaic && bpp <= 4 && mode != 2;
    const bool overlay = mode <= 1 && ppu_pixel_overlay_holds(ppu, layer, line);
    bool split = !windowed && margins && PpuWidescreenLayerElasticBandAt(ppu, layer, line) < 0 &&
                 ppu_bg_anchor_spans(ppu, layer, line, &spans);
    if (!split && layer == 2 && bpp == 2 && !overlay && !policy) split = ppu_bg_hud_split(ppu, line, &spans);
    if (!split && tiled && margins) PpuApplyMarginGap(ppu, layer, line, &spans);
    inset = ppu->lineEnhancer && bpp == 4 && !big;
  }
  for (int i = 0; i < spans.nspan; i++) {
    if ((spans.mask >> i) & 1) continue;
    int lo = spans.edge[i], hi = spans.edge[i + 1];
    const int offset = spans.offset[i];
    if (inset) {
      const int l = ppu->viewportInsetLeft[layer], r = ppu->viewportInsetRight[layer];
      if (l || r) {
        lo = l - offset > lo ? l - offset : lo;
        hi = 256 - r - offset < hi ? 256 - r - offset : hi;
      } else if (layer == 0) {
        lo = lo > 0 ? lo : 0;
        hi = hi < 256 ? hi : 256;
      }
    }
    lo = lo < -(int)kPpuMarginMax ? -(int)kPpuMarginMax : lo;
    hi = hi > 256 + (int)kPpuMarginMax ? 256 + (int)kPpuMarginMax : hi;
    if (lo < hi) ppu_pixel_fetch_span(ppu, layer, line, screen, lo, hi, offset, target);
  }
  if (policy) ppu_bg_policy_merge(ppu, layer, line, scratch, out);
}

// The sprite spans of one screen, as the sprite drawer takes them: columns
// outside get `bit` in the window line.
static void ppu_pixel_margin_sprites(const Ppu *ppu, int line, int screen, int m, uint8_t bit,
                                     uint8_t *win) {
  for (int x = -m; x < 256 + m; x++) win[x + 272] |= bit;
  PpuWindows spans;
  ppu_sprite_spans(&spans, ppu, line, screen);
  for (int i = 0; i < spans.nspan; i++) {
    if ((spans.mask >> i) & 1) continue;
    const int a = spans.edge[i] < -m ? -m : spans.edge[i];
    const int b = spans.edge[i + 1] > 256 + m ? 256 + m : spans.edge[i + 1];
    for (int x = a; x < b; x++) win[x + 272] &= (uint8_t)~bit;
  }
}

// The colour window of a line with margins, widened as the composer widens
// it on HUD lines and in repeat and stretch bands.
static void ppu_pixel_margin_color_window(const Ppu *ppu, int line, PpuWindows *cw) {
  const int m = ppu->extraSpace;
  if (ppu_hud_widen(ppu, line) || ppu_oam_hud_band(ppu, line) || ppu_anchor_layer(ppu, line) >= 0) {
    PpuWindows_CalcWithExtra(cw, ppu, 5, line, m, m);
    return;
  }
  PpuWindows_CalcWithExtra(cw, ppu, 5, line, ppu->extraLeft, ppu->extraRight);
  const int h = ppu->hudSplit & 0x7F;
  if (cw->nspan == 1 && !cw->mask && m && ((h && line < h) || ppu_any_repeat_or_stretch_band(ppu, line))) {
    cw->edge[0] = (int16_t)-m;
    cw->edge[1] = (int16_t)(256 + m);
  }
}

// Given `rgb` (a line with no colour math, clipping, direct colour or
// extra objects), a line whose picture is one background layer that no
// window cuts, without margins and without a sprite pixel, has its finished
// pixels written to `row` as that layer is fetched; the answer says whether
// they were.
static bool ppu_pixel_prepare(Ppu *ppu, PpuPixelLine *pl, int line, int x0, int x1, bool need_sub,
                              const PpuWindows *cw = nullptr, const uint32_t *rgb = nullptr,
                              uint32_t *row = nullptr) {
  pl->e = ppu_mode_index(ppu);
  pl->enable[0] = ppu->tm & g_snes_ppu_dbg_layer_mask;
  pl->enable[1] = ppu->ts & g_snes_ppu_dbg_layer_mask;
  pl->window[0] = ppu->tmw;
  pl->window[1] = ppu->tsw;
  pl->order = &kModeOrders.m[pl->e];
  int mode = ppu->bgmode & 7;
  if (mode == 7) ppu_mode7_line_origin(ppu, line);
  bool margins = ppu->extraLeft || ppu->extraRight;
  pl->sub_shares_main = mode != 5 && mode != 6 && !(margins && (ppu->tmw & 0x0F) != (ppu->tsw & 0x0F));
  if (cw) {
    // Windows are drawn into each screen's layer lines: share them only
    // when both screens cut the layers alike.
    pl->sub_shares_main = (ppu->tmw & 0x0F) == (ppu->tsw & 0x0F);
  }
  pl->obj_cut[0] = (uint8_t)(((pl->window[0] >> kObj) & 1) << kObj);
  pl->obj_cut[1] = (uint8_t)(((pl->window[1] >> kObj) & 1) << kObj);
  pl->bg_count[0] = pl->bg_count[1] = 0;
  bool alone = false, finished = false;
  if (rgb && !cw && !need_sub && x0 == 0 && x1 == 256) {
    const uint8_t main_bgs = pl->order->bg_present & pl->enable[0];
    // An empty object line (no sprite fetched) is the empty code throughout
    // the picture's columns.
    const bool sprites = ((pl->enable[0] >> kObj) & 1) && ppu->sprites_on_line;
    alone = main_bgs && !(main_bgs & (main_bgs - 1)) && !(pl->window[0] & main_bgs) && !sprites;
  }
  // Only the layers on a screen have anything to fetch, lowest first.
  const uint8_t fetched =
      pl->order->bg_present & (uint8_t)(pl->enable[0] | (need_sub ? pl->enable[1] : 0)) & 0x0F;
  for (unsigned rest = fetched; rest; rest &= rest - 1) {
    const int layer = __builtin_ctz(rest);
    uint8_t bit = (uint8_t)(1 << layer);
    bool on_main = (pl->enable[0] & bit) != 0;
    bool on_sub = need_sub && (pl->enable[1] & bit);
    if (on_main) pl->bg_list[0][pl->bg_count[0]++] = (uint8_t)layer;
    if (on_sub) pl->bg_list[1][pl->bg_count[1]++] = (uint8_t)layer;
    if (cw) {
      const int m = ppu_pixel_margin_max(ppu);
      if (pl->sub_shares_main) {
        if (on_main || on_sub) ppu_pixel_margin_layer(ppu, layer, line, 0, m, pl->px[0][layer]);
      } else {
        if (on_main) ppu_pixel_margin_layer(ppu, layer, line, 0, m, pl->px[0][layer]);
        if (on_sub) ppu_pixel_margin_layer(ppu, layer, line, 1, m, pl->px[1][layer]);
      }
    } else if (alone && on_main) {
      if (ppu_layer_depth(pl->e, layer) == 4 && !pl->pairs_built) {
        for (int palette = 0; palette < 8; palette++)
          for (int pair = 0; pair < 256; pair++) {
            const int a = pair & 15, b = pair >> 4;
            const uint32_t left = rgb[a ? palette * 16 + a : 0], right = rgb[b ? palette * 16 + b : 0];
            pl->rgb_pairs[palette][pair] = left | (uint64_t)right << 32;
          }
        pl->pairs_built = true;
      }
      finished = ppu_fetch_layer_line_rgb(ppu, layer, line, x0, x1, pl->px[0][layer], rgb,
                                          pl->rgb_pairs, row);
    } else if (pl->sub_shares_main) {
      if (on_main || on_sub) ppu_fetch_layer_line(ppu, layer, line, 0, x0, x1, pl->px[0][layer]);
    } else {
      if (on_main) ppu_fetch_layer_line(ppu, layer, line, 0, x0, x1, pl->px[0][layer]);
      if (on_sub) ppu_fetch_layer_line(ppu, layer, line, 1, x0, x1, pl->px[1][layer]);
    }
  }
  if (cw) {
    const int m = ppu_pixel_margin_max(ppu);
    std::memset(pl->win + 272 - m, 0, (size_t)(256 + 2 * m));
    pl->window[0] &= 0xF0;  // the layers' windows are in their lines
    pl->window[1] &= 0xF0;
    pl->obj_cut[0] = 0x10;
    pl->obj_cut[1] = 0x40;
    ppu_pixel_margin_sprites(ppu, line, 0, m, 0x10, pl->win);
    if (need_sub) ppu_pixel_margin_sprites(ppu, line, 1, m, 0x40, pl->win);
    for (int i = 0; i < cw->nspan; i++) {
      if (!((cw->mask >> i) & 1)) continue;
      const int a = cw->edge[i] < -m ? -m : cw->edge[i];
      const int b = cw->edge[i + 1] > 256 + m ? 256 + m : cw->edge[i + 1];
      for (int x = a; x < b; x++) pl->win[x + 272] |= 0x20;
    }
    return false;
  }
  if (finished) return true;  // nothing is left to resolve, so no window is read
  std::memset(pl->win + (x0 + 272), 0, (size_t)(x1 - x0));
  uint8_t wanted = (uint8_t)((pl->window[0] & pl->enable[0]) | (need_sub ? pl->window[1] & pl->enable[1] : 0));
  if (ppu->cgwsel & 0xF0) wanted |= 0x20;
  for (int layer = 0; layer < 6; layer++)
    if ((wanted >> layer) & 1) ppu_window_line(ppu, layer, x0, x1, pl->win);
  return false;
}

static uint16_t ppu_direct_color(int c, int palette) {
  int r = (c & 7) << 2 | (palette & 1) << 1;
  int g = ((c >> 1) & 0x1C) | (palette & 2);
  int b = ((c >> 3) & 0x18) | (palette & 4);
  return (uint16_t)(r | g << 5 | b << 10);
}

// What resolving one screen's columns needs beyond the line record.
struct PpuResolveScreen {
  const uint16_t (*px)[kPpuLineColumns];
  int count;
  int layer[4];
  uint16_t r0[4], r1[4];    // candidate by priority bit: position << 8 | layer
  uint8_t windowed[4];      // the layer's window bit hides it
  bool direct;              // direct colour for 8 bpp layers
  bool obj;                 // sprites shown on this screen
  uint8_t obj_cut;
  bool extra;
};

// One column on its own: each layer's pixel competes by its position in
// the mode's order (smallest in front), packed above the layer number so
// that one minimum picks both; the winner's pixel rides along.
static inline void ppu_pixel_resolve_column(const Ppu *ppu, const PpuPixelLine *pl,
                                            const PpuResolveScreen &s, int c, uint8_t *layer_out,
                                            uint16_t *color_out) {
  const uint8_t win = pl->win[c];
  uint16_t best = 0xFF05, best_px = 0;  // the backdrop: layer 5, CGRAM[0]
  for (int i = 0; i < s.count; i++) {
    const int layer = s.layer[i];
    const uint16_t v = s.px[layer][c];
    uint16_t cand = (v & kPpuPxPrio) ? s.r1[i] : s.r0[i];
    if (!(v & 0x1000) || (s.windowed[i] && ((win >> layer) & 1))) cand = 0xFFFF;
    if (cand < best) {
      best = cand;
      best_px = v;
    }
  }
  const int layer = best & 0xFF;
  layer_out[c] = (uint8_t)layer;
  color_out[c] = ppu->cgram[best_px & 0xFF];
  if (s.direct && layer != 5 && ppu_layer_depth(pl->e, layer) == 8)
    color_out[c] = ppu_direct_color(best_px & 0xFF, (best_px >> 8) & 7);
  if (!s.obj) return;
  const uint16_t code = ppu->obj_line[c];
  const uint8_t key = pl->order->key_obj[code >> 12];
  if (key >= (best >> 8) || (win & s.obj_cut)) return;
  const int index = code & 0xFF;
  color_out[c] = (s.extra && (ppu->extra_obj_color[c] & 0x8000)) ? ppu->extra_obj_color[c]
                                                                   : ppu->cgram[index];
  layer_out[c] = index < 192 ? 6 : 4;
}

#if PPU_MATH_SSE2
// Columns [c0, c1) eight at a time, as far as whole groups go; returns the
// first column left to do. The running minimum stays in a register across
// the layers (compared biased by 0x8000: SSE2 has only a signed 16-bit
// minimum); only the CGRAM reads and the columns a sprite wins are done one
// by one. kCount is the number of background layers, so that the layer
// loop unrolls with its constants in registers; without kWindowed no layer
// and no sprite is cut by a window and the window bits are not read. With
// kRgb the line has no colour math, clipping, direct colour or extra
// objects, and the finished pixels go straight to `row` (column x at
// row[x]) through the table `rgb`.
template <int kCount, bool kWindowed, bool kRgb>
PPU_SCALAR_STORES static int ppu_pixel_resolve_vector(const Ppu *ppu, const PpuPixelLine *pl,
                                                      const PpuResolveScreen &s, int c0, int c1,
                                                      uint8_t *__restrict layer_out,
                                                      uint16_t *__restrict color_out,
                                                      uint32_t *__restrict row,
                                                      const uint32_t *__restrict rgb) {
  int c = c0;
  const uint16_t *rows[4] = {};
  for (int i = 0; i < kCount; i++) rows[i] = s.px[s.layer[i]];
  const __m128i bias = _mm_set1_epi16((short)0x8000);
  const __m128i zero = _mm_setzero_si128();
  const __m128i prio_bit = _mm_set1_epi16(kPpuPxPrio), opaque_bit = _mm_set1_epi16(0x1000);
  __m128i r0[4], r1[4], layer_bit[4];
  for (int i = 0; i < kCount; i++) {
    r0[i] = _mm_set1_epi16((short)(s.r0[i] ^ 0x8000));
    r1[i] = _mm_set1_epi16((short)(s.r1[i] ^ 0x8000));
    // A window bit that cannot be set keeps an unwindowed layer visible.
    layer_bit[i] = _mm_set1_epi16(s.windowed[i] ? (short)(1 << s.layer[i]) : (short)0x100);
  }
  const __m128i hidden_b = _mm_set1_epi16(0x7FFF);  // 0xFFFF biased
  const __m128i low_byte = _mm_set1_epi16(0xFF);
  const __m128i opaque_obj = _mm_set1_epi16(0x2000), obj_bits = _mm_set1_epi16(0x3000);
  const __m128i obj_cut = _mm_set1_epi16(s.obj_cut);
  __m128i obj_rank[4];
  for (int j = 0; j < 4; j++) obj_rank[j] = _mm_set1_epi16(pl->order->key_obj[j << 2 | 2]);
  for (; c + 8 <= c1; c += 8) {
    if (kCount == 1 && !kWindowed && kRgb) {
      // One layer that no window cuts: the pixel is the layer's where it is
      // opaque, else the backdrop (CGRAM 0), unless a sprite pixel stands in
      // the group; those groups take the general steps below.
      bool sprite = false;
      if (s.obj) {
        const __m128i code = _mm_loadu_si128((const __m128i *)(ppu->obj_line + c));
        sprite = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(code, obj_bits), opaque_obj)) != 0;
      }
      if (!sprite) {
        const __m128i v = _mm_loadu_si128((const __m128i *)(rows[0] + c));
        const __m128i shown = _mm_srai_epi16(_mm_slli_epi16(v, 3), 15);  // bit 12
        const __m128i index = _mm_and_si128(_mm_and_si128(v, shown), low_byte);
        ppu_gather8(rgb, index, row + (c - 272));
        continue;
      }
    }
    __m128i win = zero;
    if (kWindowed) win = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(pl->win + c)), zero);
    __m128i best = _mm_set1_epi16((short)(0xFF05 ^ 0x8000)), best_px = zero;
    for (int i = 0; i < kCount; i++) {
      const __m128i v = _mm_loadu_si128((const __m128i *)(rows[i] + c));
      const __m128i high = _mm_cmpeq_epi16(_mm_and_si128(v, prio_bit), prio_bit);
      __m128i cand = ppu_select8(high, r1[i], r0[i]);
      __m128i shown = _mm_cmpeq_epi16(_mm_and_si128(v, opaque_bit), opaque_bit);
      if (kWindowed)
        shown = _mm_and_si128(shown, _mm_cmpeq_epi16(_mm_and_si128(win, layer_bit[i]), zero));
      cand = ppu_select8(shown, cand, hidden_b);
      const __m128i wins = _mm_cmplt_epi16(cand, best);
      best = _mm_min_epi16(cand, best);
      best_px = ppu_select8(wins, v, best_px);
    }
    best = _mm_xor_si128(best, bias);
    if (kRgb) {
      ppu_gather8(rgb, _mm_and_si128(best_px, low_byte), row + (c - 272));
    } else {
      alignas(16) uint16_t index[8];
      _mm_store_si128((__m128i *)index, _mm_and_si128(best_px, low_byte));
      const __m128i layer = _mm_and_si128(best, low_byte);
      _mm_storel_epi64((__m128i *)(layer_out + c), _mm_packus_epi16(layer, zero));
      for (int j = 0; j < 8; j++) color_out[c + j] = ppu->cgram[index[j]];
    }
    if (!kRgb && s.direct) {
      alignas(16) uint16_t bpx[8];
      _mm_store_si128((__m128i *)bpx, best_px);
      for (int j = 0; j < 8; j++) {
        const int l = layer_out[c + j];
        if (l != 5 && ppu_layer_depth(pl->e, l) == 8)
          color_out[c + j] = ppu_direct_color(bpx[j] & 0xFF, (bpx[j] >> 8) & 7);
      }
    }
    if (!s.obj) continue;
    // A sprite pixel is opaque when bits 12-13 of its code are 2; its
    // priority (bits 14-15) gives its position in the order.
    const __m128i code = _mm_loadu_si128((const __m128i *)(ppu->obj_line + c));
    const __m128i opaque = _mm_cmpeq_epi16(_mm_and_si128(code, obj_bits), opaque_obj);
    if (!_mm_movemask_epi8(opaque)) continue;  // most columns have no sprite pixel
    const __m128i prio = _mm_srli_epi16(code, 14);
    __m128i key = zero;
    for (int j = 0; j < 4; j++) {
      const __m128i at = _mm_cmpeq_epi16(prio, _mm_set1_epi16((short)j));
      key = _mm_or_si128(key, _mm_and_si128(at, obj_rank[j]));
    }
    key = ppu_select8(opaque, key, low_byte);
    // 0xFF (no sprite pixel) is never below a position.
    const __m128i in_front = _mm_cmplt_epi16(key, _mm_srli_epi16(best, 8));
    __m128i obj_wins = in_front;
    if (kWindowed)
      obj_wins = _mm_and_si128(obj_wins, _mm_cmpeq_epi16(_mm_and_si128(win, obj_cut), zero));
    int lanes = _mm_movemask_epi8(_mm_packs_epi16(obj_wins, zero));
    while (lanes) {
      const int j = __builtin_ctz((unsigned)lanes);
      lanes &= lanes - 1;
      const int index_obj = ppu->obj_line[c + j] & 0xFF;
      if (kRgb) {
        row[c - 272 + j] = rgb[index_obj];
        continue;
      }
      const uint16_t extra_color = ppu->extra_obj_color[c + j];
      color_out[c + j] = (s.extra && (extra_color & 0x8000)) ? extra_color : ppu->cgram[index_obj];
      layer_out[c + j] = index_obj < 192 ? 6 : 4;
    }
  }
  return c;
}
#endif

// Resolves columns [x0, x1) of one screen into layer codes and colours.
// Given `rgb` (see ppu_pixel_resolve_vector), whole groups of columns go
// finished to `row` instead; returns the column from which the layer codes
// and colours hold the line.
static int ppu_pixel_resolve_line(const Ppu *ppu, const PpuPixelLine *pl, int screen, int x0,
                                  int x1, uint8_t *__restrict layer_out,
                                  uint16_t *__restrict color_out, uint32_t *row = nullptr,
                                  const uint32_t *rgb = nullptr) {
  PpuResolveScreen s;
  s.px = pl->px[screen && !pl->sub_shares_main ? 1 : 0];
  s.count = pl->bg_count[screen];
  for (int i = 0; i < s.count; i++) {
    const int layer = pl->bg_list[screen][i];
    s.layer[i] = layer;
    s.r0[i] = (uint16_t)(pl->order->rank_bg[layer][0] << 8 | layer);
    s.r1[i] = (uint16_t)(pl->order->rank_bg[layer][1] << 8 | layer);
    s.windowed[i] = (uint8_t)((pl->window[screen] >> layer) & 1);
  }
  s.direct = (ppu->cgwsel & 1) != 0;
  s.obj = ((pl->enable[screen] >> kObj) & 1) != 0;
  s.obj_cut = pl->obj_cut[screen];
  s.extra = ppu->extra_object_count != 0;
  const int c0 = x0 + 272, c1 = x1 + 272;
  int c = c0;
#if PPU_MATH_SSE2
  if (!g_ppu_pixel_reference) {
    bool windowed = s.obj && s.obj_cut;
    for (int i = 0; i < s.count; i++) windowed = windowed || s.windowed[i];
    auto run = [&](auto count, auto cut) {
      constexpr int kCount = decltype(count)::value;
      constexpr bool kCut = decltype(cut)::value;
      if (rgb)
        return ppu_pixel_resolve_vector<kCount, kCut, true>(ppu, pl, s, c0, c1, layer_out,
                                                            color_out, row, rgb);
      return ppu_pixel_resolve_vector<kCount, kCut, false>(ppu, pl, s, c0, c1, layer_out,
                                                           color_out, row, rgb);
    };
    using std::integral_constant;
    auto by_count = [&](auto cut) {
      switch (s.count) {
        case 0: return run(integral_constant<int, 0>(), cut);
        case 1: return run(integral_constant<int, 1>(), cut);
        case 2: return run(integral_constant<int, 2>(), cut);
        case 3: return run(integral_constant<int, 3>(), cut);
        default: return run(integral_constant<int, 4>(), cut);
      }
    };
    c = windowed ? by_count(std::true_type()) : by_count(std::false_type());
  }
#endif
  const int done = rgb ? c - 272 : x0;
  for (; c < c1; c++) ppu_pixel_resolve_column(ppu, pl, s, c, layer_out, color_out);
  return done;
}

int ppu_resolve_pixel(Ppu *ppu, int x, int line, int screen, int *r, int *g, int *b) {
  PpuPixelLine *pl = &s_line;
  ppu_pixel_prepare(ppu, pl, line, x, x + 1, screen == 1);
  uint8_t layers[kPpuLineColumns];
  uint16_t colors[kPpuLineColumns];
  ppu_pixel_resolve_line(ppu, pl, screen, x, x + 1, layers, colors);
  int layer = layers[x + 272];
  uint16_t c = colors[x + 272];
  *r = c & 0x1F;
  *g = (c >> 5) & 0x1F;
  *b = (c >> 10) & 0x1F;
  return layer;
}

// The 2-bit clip and prevent settings: 0 never, 1 outside the colour
// window, 2 inside it, 3 always; bit 0 is outside, bit 1 inside.
static bool ppu_region_applies(int mode, bool inside) { return (mode >> (inside ? 1 : 0)) & 1; }

// Margin columns outside the line's visible range show only the HUD's
// layers; the rest is black, as the composer leaves it.
static bool ppu_pixel_margin_shows(const Ppu *ppu, int line, int layer) {
  if ((ppu->bgmode & 7) == 0 && layer == 3) layer = 1;  // BG4 codes carry BG2's layer
  if (ppu_hud_widen(ppu, line) && layer == 2) return true;
  const int anchor = ppu_anchor_layer(ppu, line);
  if (anchor >= 0 && layer == anchor) return true;
  return ppu_oam_hud_band(ppu, line) && (layer == 4 || layer == 6);
}

// The finished pixel of each CGRAM index at the line's brightness, as the
// no-colour-math loops below make it. CGRAM rarely changes between lines,
// so the table is kept while CGRAM and the brightness are what it was made
// from (compared by content: CGRAM is written from many places).
static const uint32_t *ppu_pixel_rgb_table(const Ppu *ppu, PpuPixelLine *pl) {
  const uint8_t bright = ppu->inidisp & 0x0F;
  if (pl->rgb_built && pl->rgb_bright == bright &&
      std::memcmp(pl->rgb_cgram, ppu->cgram, sizeof(pl->rgb_cgram)) == 0)
    return pl->rgb;
  std::memcpy(pl->rgb_cgram, ppu->cgram, sizeof(pl->rgb_cgram));
  pl->rgb_bright = bright;
  pl->rgb_built = true;
  pl->pairs_built = false;
#if PPU_MATH_SSE2
  const PpuMath8 m = ppu_math8_setup(ppu->inidisp);
  for (int i = 0; i < 256; i += 8)
    ppu_bright8(m, _mm_loadu_si128((const __m128i *)(ppu->cgram + i)), pl->rgb + i);
#endif
  return pl->rgb;
}

void ppu_draw_whole_line_legacy(Ppu *ppu, int line) {
  const bool margin_rules = ppu_pixel_margin_rules(ppu);
  int x0 = -ppu->extraLeft, x1 = 256 + ppu->extraRight;
  uint32_t *row = (uint32_t *)((uint8_t *)ppu->render_pixels + (size_t)(line - 1) * ppu->render_pitch) +
                  ppu->extraSpace;
  if (ppu->inidisp & 0x80) {
    if (margin_rules) x0 = -ppu->extraSpace, x1 = 256 + ppu->extraSpace;
    for (int x = x0; x < x1; x++) row[x] = 0;
    return;
  }
  PpuWindows cw;
  if (margin_rules) {
    ppu_pixel_margin_color_window(ppu, line, &cw);
    const int m = ppu_pixel_margin_max(ppu);
    x0 = cw.edge[0] < -m ? -m : cw.edge[0];
    x1 = cw.edge[cw.nspan] > 256 + m ? 256 + m : cw.edge[cw.nspan];
  }
  ppu_update_brightness(ppu);
  const uint8_t clip = ppu->cgwsel >> 6, prevent = (ppu->cgwsel >> 4) & 3;
  const bool add_sub = (ppu->cgwsel & 2) != 0;
  const bool need_sub = add_sub && (ppu->cgadsub & 0x3F) && prevent != 3;
  PpuPixelLine *pl = &s_line;
  // Per colour-window state (outside, inside): whether the main colour is
  // clipped and whether colour math is prevented.
  const bool clip_at[2] = {ppu_region_applies(clip, false), ppu_region_applies(clip, true)};
  const bool no_math_at[2] = {ppu_region_applies(prevent, false), ppu_region_applies(prevent, true)};
  // Colour math per layer code: 0-5 by CGADSUB, never for code 6.
  const uint8_t math_layers = ppu->cgadsub & 0x3F;
  // No layer takes part in colour math, or the colour window prevents it
  // everywhere: every pixel is its clipped main colour, brightened.
  const bool no_math = !math_layers || (no_math_at[0] && no_math_at[1]);
  // Without clipping either, a pixel is a function of its CGRAM index:
  // the resolve writes it finished from a table (direct colour and extra
  // objects bring colours from elsewhere, and the margin rules read the
  // layer codes).
  const bool finished = no_math && !clip && !(ppu->cgwsel & 1) && !ppu->extra_object_count &&
                        !margin_rules;
  const uint32_t *rgb = finished ? ppu_pixel_rgb_table(ppu, pl) : nullptr;
#if PPU_MATH_SSE2
  const uint32_t *fetch_rgb = g_ppu_pixel_reference ? nullptr : rgb;
#else
  const uint32_t *fetch_rgb = nullptr;  // the table is made with vector steps only
#endif
  const bool fetched_finished =
      ppu_pixel_prepare(ppu, pl, line, x0, x1, need_sub, margin_rules ? &cw : nullptr, fetch_rgb, row);
  const bool subtract = (ppu->cgadsub & 0x80) != 0, half = (ppu->cgadsub & 0x40) != 0;
  const uint8_t *table = ppu->bright_table;
  static thread_local uint8_t main_layer[kPpuLineColumns], sub_layer[kPpuLineColumns];
  static thread_local uint16_t main_color[kPpuLineColumns], sub_color[kPpuLineColumns];
  int x = fetched_finished ? x1
                           : ppu_pixel_resolve_line(ppu, pl, 0, x0, x1, main_layer, main_color, row, rgb);
  if (need_sub) ppu_pixel_resolve_line(ppu, pl, 1, x0, x1, sub_layer, sub_color);
#if PPU_MATH_SSE2
  if (!g_ppu_pixel_reference && x < x1) {
    const PpuMath8 m = ppu_math8_setup(ppu->inidisp);
    const __m128i zero = _mm_setzero_si128();
    const __m128i clip_out = ppu_mask8(clip_at[0]), clip_in = ppu_mask8(clip_at[1]);
    const __m128i calm_out = ppu_mask8(no_math_at[0]), calm_in = ppu_mask8(no_math_at[1]);
    const __m128i add_sub_mask = ppu_mask8(add_sub), half_mask = ppu_mask8(half);
    const __m128i fixed = _mm_set1_epi16((short)ppu->fixed_color);
    const __m128i window_bit = _mm_set1_epi16(0x20), backdrop = _mm_set1_epi16(5);
    const bool full = (ppu->inidisp & 0x0F) == 15;
    // The commonest case on its own: nothing clipped, full brightness.
    for (; no_math && full && !clip && x + 8 <= x1; x += 8)
      ppu_full8(_mm_loadu_si128((const __m128i *)(main_color + (x + 272))), row + x);
    for (; no_math && x + 8 <= x1; x += 8) {
      const int c = x + 272;
      const __m128i win = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(pl->win + c)), zero);
      const __m128i inside = _mm_cmpeq_epi16(_mm_and_si128(win, window_bit), window_bit);
      const __m128i clipped = ppu_select8(inside, clip_in, clip_out);
      const __m128i main = _mm_loadu_si128((const __m128i *)(main_color + c));
      ppu_bright8(m, _mm_andnot_si128(clipped, main), row + x);
    }
    for (; x + 8 <= x1; x += 8) {
      const int c = x + 272;
      auto bytes = [&](const uint8_t *p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(p + c)), zero);
      };
      auto words = [&](const uint16_t *p) { return _mm_loadu_si128((const __m128i *)(p + c)); };
      const __m128i inside = _mm_cmpeq_epi16(_mm_and_si128(bytes(pl->win), window_bit), window_bit);
      const __m128i clipped = ppu_select8(inside, clip_in, clip_out);
      const __m128i calm = ppu_select8(inside, calm_in, calm_out);
      const __m128i on = _mm_andnot_si128(calm, ppu_math8_layer_in(bytes(main_layer), math_layers));
      const __m128i from_sub =
          _mm_andnot_si128(_mm_cmpeq_epi16(bytes(sub_layer), backdrop), add_sub_mask);
      const __m128i second = _mm_and_si128(on, ppu_select8(from_sub, words(sub_color), fixed));
      // No halving where the fixed colour stands in for the sub-screen backdrop.
      const __m128i fixed_stands_in = _mm_andnot_si128(from_sub, add_sub_mask);
      const __m128i halve =
          _mm_andnot_si128(_mm_or_si128(clipped, fixed_stands_in), _mm_and_si128(on, half_mask));
      const __m128i main = _mm_andnot_si128(clipped, words(main_color));
      if (subtract) ppu_math8<true>(m, main, second, halve, row + x);
      else ppu_math8<false>(m, main, second, halve, row + x);
    }
  }
#endif
  for (; x < x1; x++) {
    uint16_t c = main_color[x + 272];
    int layer = main_layer[x + 272];
    int w = (pl->win[x + 272] >> 5) & 1;
    bool clipped = clip_at[w];
    int r = c & 0x1F, g = (c >> 5) & 0x1F, b = (c >> 10) & 0x1F;
    if (clipped) r = g = b = 0;
    if (((math_layers >> layer) & 1) && !no_math_at[w]) {
      uint16_t second = ppu->fixed_color;
      bool from_sub = false;
      if (add_sub && sub_layer[x + 272] != 5) {
        second = sub_color[x + 272];
        from_sub = true;
      }
      int r2 = second & 0x1F, g2 = (second >> 5) & 0x1F, b2 = (second >> 10) & 0x1F;
      if (subtract) {
        r -= r2;
        g -= g2;
        b -= b2;
      } else {
        r += r2;
        g += g2;
        b += b2;
      }
      if (half && !clipped && (from_sub || !add_sub)) {
        r >>= 1;
        g >>= 1;
        b >>= 1;
      }
      r = r < 0 ? 0 : r > 31 ? 31 : r;
      g = g < 0 ? 0 : g > 31 ? 31 : g;
      b = b < 0 ? 0 : b > 31 ? 31 : b;
    }
    row[x] = (uint32_t)table[r] << 16 | (uint32_t)table[g] << 8 | table[b];
  }
  if (margin_rules) {
    const int vis0 = -ppu->extraLeft, vis1 = 256 + ppu->extraRight;
    for (int c = x0; c < x1; c++)
      if ((c < vis0 || c >= vis1) && !ppu_pixel_margin_shows(ppu, line, main_layer[c + 272])) row[c] = 0;
  }
}
