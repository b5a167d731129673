// Helpers shared by the PPU's line renderer files.
#pragma once
#include <cstdint>

#include "console/ppu.h"

// kPpuBitExpand.v[flip][b]: byte i is the bit of plane byte b that gives
// pixel i (left to right) of a tile row, reversed for a horizontally flipped
// tile. Or-ing the planes' expansions, each shifted by its plane number,
// gives a whole tile row's 8 colours at once.
struct PpuBitExpandTable {
  uint64_t v[2][256];
  constexpr PpuBitExpandTable() : v() {
    for (int b = 0; b < 256; b++)
      for (int i = 0; i < 8; i++) {
        v[0][b] |= (uint64_t)((b >> (7 - i)) & 1) << (8 * i);
        v[1][b] |= (uint64_t)((b >> i) & 1) << (8 * i);
      }
  }
};
inline constexpr PpuBitExpandTable kPpuBitExpand;

struct PpuSpritePlace {
  int x;
  int left_width;
  int right_width;
  bool edge_clip;
};

bool ppu_band_holds(uint8_t first, uint8_t end, int line);
int ppu_sprite_base_x(const Ppu *ppu, int n, int x9);
// Applies the margin, hint and HUD rules; false when the sprite is dropped.
bool ppu_sprite_place(const Ppu *ppu, int n, int x9, int y, int size, PpuSpritePlace *out);
bool ppu_hud_widen(const Ppu *ppu, int line);
bool ppu_oam_hud_band(const Ppu *ppu, int line);
int ppu_anchor_layer(const Ppu *ppu, int line);
bool ppu_any_repeat_or_stretch_band(const Ppu *ppu, int line);

inline const uint16_t *ppu_draw_vram(const Ppu *ppu) {
  return ppu->alt_vram ? ppu->alt_vram : ppu->vram;
}

// One background pixel as the per-pixel renderer sees it: CGRAM index in
// bits 0-7 (0 = transparent), palette in bits 8-10, priority in bit 11.
enum { kPpuPxPalShift = 8, kPpuPxPrio = 0x800 };
// With anchor_rules false the anchor bands are left to the caller, which
// draws the margins span by span as the fast renderers do.
void ppu_fetch_layer_line(const Ppu *ppu, int layer, int line, int screen, int x0, int x1,
                          uint16_t *out, bool anchor_rules = true);
// ppu_fetch_layer_line on the main screen for a line whose picture is that
// layer alone, with no colour math, clipping or window: where the layer
// takes the plain tile path, each column's finished pixel rgb[CGRAM index]
// goes to row[x] as its tile row is decoded, in place of its code in `out`,
// and the answer is true. `pairs` is rgb by pairs of 4 bpp colours:
// pairs[palette][a | b << 4] = rgb[CGRAM index of a] | rgb[... of b] << 32.
bool ppu_fetch_layer_line_rgb(const Ppu *ppu, int layer, int line, int x0, int x1, uint16_t *out,
                              const uint32_t *rgb, const uint64_t (*pairs)[256], uint32_t *row);
// Test switch: the per-pixel renderer takes its general loops only, every
// column fetched, resolved and composed on its own. These are the
// reference its vector and specialised loops must match bit for bit.
extern bool g_ppu_pixel_reference;
void ppu_color_output(const Ppu *ppu, int r, int g, int b, uint32_t *out);
int ppu_mode_index(const Ppu *ppu);
// The brightness table (entries 0-62, a sum of two components) followed at
// entry 64 by the halving table: 128 bytes.
void ppu_math_table(const Ppu *ppu, uint8_t *table);
int ppu_layer_depth(int mode_index, int layer);

// The columns in which a screen shows sprites on a line: the sprite window's
// spans when the screen windows sprites, else the whole line with its
// margins (both full margins outside a shifted HUD band).
// The sprite drawer and the per-pixel margin renderer must agree on them.
void ppu_sprite_spans(PpuWindows *spans, const Ppu *ppu, int line, int screen);
