// The per-pixel reference renderer: every column of a line is resolved on
// its own by walking the BG mode's layers front to back, then clipped,
// colour-mathed and brightened. It draws every BG mode and is the default
// picture path.
#include <cstring>

#include "console/ppu.h"
#include "console/ppu_internal.h"

enum { kObj = 4 };

static const uint8_t kLayerCount[10] = {12, 10, 8, 8, 8, 8, 6, 5, 10, 7};
// Front-to-back layer order per mode index: layer (0-3 BG, 4 OBJ) and priority.
static const uint8_t kOrder[10][12][2] = {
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
  uint16_t px[2][4][kPpuLineColumns];
  uint8_t win[kPpuLineColumns];
};

static thread_local PpuPixelLine s_line;

static void ppu_pixel_prepare(Ppu *ppu, PpuPixelLine *pl, int line, int x0, int x1, bool need_sub) {
  pl->e = ppu_mode_index(ppu);
  pl->enable[0] = ppu->tm & g_snes_ppu_dbg_layer_mask;
  pl->enable[1] = ppu->ts & g_snes_ppu_dbg_layer_mask;
  pl->window[0] = ppu->tmw;
  pl->window[1] = ppu->tsw;
  int mode = ppu->bgmode & 7;
  if (mode == 7) ppu_mode7_line_origin(ppu, line);
  bool margins = ppu->extraLeft || ppu->extraRight;
  pl->sub_shares_main = mode != 5 && mode != 6 && !(margins && (ppu->tmw & 0x0F) != (ppu->tsw & 0x0F));
  for (int layer = 0; layer < 4; layer++) {
    uint8_t bit = (uint8_t)(1 << layer);
    bool on_main = pl->enable[0] & bit;
    bool on_sub = need_sub && (pl->enable[1] & bit);
    if (pl->sub_shares_main) {
      if (on_main || on_sub) ppu_fetch_layer_line(ppu, layer, line, 0, x0, x1, pl->px[0][layer]);
    } else {
      if (on_main) ppu_fetch_layer_line(ppu, layer, line, 0, x0, x1, pl->px[0][layer]);
      if (on_sub) ppu_fetch_layer_line(ppu, layer, line, 1, x0, x1, pl->px[1][layer]);
    }
  }
  bool any_window = (ppu->w12sel | ppu->w34sel | ppu->wobjsel) & 0xAA;
  if (!any_window) {
    std::memset(pl->win + x0 + 272, 0, (size_t)(x1 - x0));
    return;
  }
  for (int x = x0; x < x1; x++) {
    uint8_t bits = 0;
    for (int layer = 0; layer < 6; layer++)
      if (ppu_window_contains_inline(ppu, layer, x)) bits |= (uint8_t)(1 << layer);
    pl->win[x + 272] = bits;
  }
}

static uint16_t ppu_direct_color(int c, int palette) {
  int r = (c & 7) << 2 | (palette & 1) << 1;
  int g = ((c >> 1) & 0x1C) | (palette & 2);
  int b = ((c >> 3) & 0x18) | (palette & 4);
  return (uint16_t)(r | g << 5 | b << 10);
}

static int ppu_pixel_resolve(const Ppu *ppu, const PpuPixelLine *pl, int x, int screen,
                             uint16_t *color) {
  const int ci = x + 272;
  const uint8_t enable = pl->enable[screen];
  const uint8_t cut = pl->window[screen] & pl->win[ci];
  const uint16_t(*px)[kPpuLineColumns] = pl->px[screen && !pl->sub_shares_main ? 1 : 0];
  const int count = kLayerCount[pl->e];
  for (int i = 0; i < count; i++) {
    int layer = kOrder[pl->e][i][0], prio = kOrder[pl->e][i][1];
    if (!((enable >> layer) & 1) || ((cut >> layer) & 1)) continue;
    if (layer == kObj) {
      uint16_t code = ppu->obj_line[ci];
      if ((code >> 12) != 4 * prio + 2) continue;
      int index = code & 0xFF;
      *color = (ppu->extra_object_count && (ppu->extra_obj_color[ci] & 0x8000))
                   ? ppu->extra_obj_color[ci]
                   : ppu->cgram[index];
      return index < 192 ? 6 : 4;
    }
    uint16_t v = px[layer][ci];
    if (!v || ((v >> 11) & 1) != prio) continue;
    if ((ppu->cgwsel & 1) && ppu_layer_depth(pl->e, layer) == 8)
      *color = ppu_direct_color(v & 0xFF, (v >> 8) & 7);
    else
      *color = ppu->cgram[v & 0xFF];
    return layer;
  }
  *color = ppu->cgram[0];
  return 5;
}

int ppu_resolve_pixel(Ppu *ppu, int x, int line, int screen, int *r, int *g, int *b) {
  PpuPixelLine *pl = &s_line;
  ppu_pixel_prepare(ppu, pl, line, x, x + 1, screen == 1);
  uint16_t c;
  int layer = ppu_pixel_resolve(ppu, pl, x, screen, &c);
  *r = c & 0x1F;
  *g = (c >> 5) & 0x1F;
  *b = (c >> 10) & 0x1F;
  return layer;
}

static bool ppu_region_applies(int mode, bool inside) {
  return mode == 3 || (mode == 1 && !inside) || (mode == 2 && inside);
}

void ppu_draw_whole_line_legacy(Ppu *ppu, int line) {
  const int x0 = -ppu->extraLeft, x1 = 256 + ppu->extraRight;
  uint32_t *row = (uint32_t *)((uint8_t *)ppu->render_pixels + (size_t)(line - 1) * ppu->render_pitch) +
                  ppu->extraSpace;
  if (ppu->inidisp & 0x80) {
    for (int x = x0; x < x1; x++) row[x] = 0;
    return;
  }
  ppu_update_brightness(ppu);
  const uint8_t clip = ppu->cgwsel >> 6, prevent = (ppu->cgwsel >> 4) & 3;
  const bool add_sub = (ppu->cgwsel & 2) != 0;
  const bool need_sub = add_sub && (ppu->cgadsub & 0x3F) && prevent != 3;
  PpuPixelLine *pl = &s_line;
  ppu_pixel_prepare(ppu, pl, line, x0, x1, need_sub);
  const bool subtract = (ppu->cgadsub & 0x80) != 0, half = (ppu->cgadsub & 0x40) != 0;
  const uint8_t *table = ppu->bright_table;
  for (int x = x0; x < x1; x++) {
    uint16_t c;
    int layer = ppu_pixel_resolve(ppu, pl, x, 0, &c);
    bool w = (pl->win[x + 272] >> 5) & 1;
    bool clipped = ppu_region_applies(clip, w);
    int r = c & 0x1F, g = (c >> 5) & 0x1F, b = (c >> 10) & 0x1F;
    if (clipped) r = g = b = 0;
    if (layer <= 5 && ((ppu->cgadsub >> layer) & 1) && !ppu_region_applies(prevent, w)) {
      uint16_t second = ppu->fixed_color;
      bool from_sub = false;
      if (add_sub) {
        uint16_t sc;
        if (ppu_pixel_resolve(ppu, pl, x, 1, &sc) != 5) {
          second = sc;
          from_sub = true;
        }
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
}
