// Background pixel fetch of the per-pixel renderer: the pixel of one layer
// at each column of a line, every column resolved on its own (scroll,
// mosaic, offset-per-tile, hires, mode 7). Consecutive columns of the same
// tile row reuse its decoded pixels.
#include <cstring>
#include <type_traits>

#include "console/console_hooks.h"
#include "console/ppu.h"
#include "console/ppu_internal.h"
#include "console/ppu_math.h"

static const uint8_t kDepth[10][4] = {{2, 2, 2, 2}, {4, 4, 2, 5}, {4, 4, 5, 5}, {8, 4, 5, 5},
                                      {8, 2, 5, 5}, {4, 2, 5, 5}, {4, 5, 5, 5}, {8, 5, 5, 5},
                                      {4, 4, 2, 5}, {8, 7, 5, 5}};

int ppu_mode_index(const Ppu *ppu) {
  int mode = ppu->bgmode & 7;
  if (mode == 1 && (ppu->bgmode & 8)) return 8;
  if (mode == 7 && (ppu->setini & 0x40)) return 9;
  return mode;
}

int ppu_layer_depth(int mode_index, int layer) { return kDepth[mode_index][layer]; }

static int ppu_signed13(uint16_t v) { return (v & 0x1000) ? (int)(v & 0x1FFF) - 0x2000 : v & 0x1FFF; }

static int ppu_m7_diff10(int d) { return (d & 0x2000) ? (d & 0x3FF) - 1024 : (d & 0x3FF); }

static int ppu_mosaic_line(const Ppu *ppu, int line) {
  int g = (ppu->mosaic >> 4) + 1;
  return line - ((line - ppu->mosaic_restart) % g);
}

void ppu_mode7_line_origin(Ppu *ppu, int line) {
  int g = (ppu->mosaic >> 4) + 1;
  int y = (ppu->mosaic & 1) && g > 1 ? ppu_mosaic_line(ppu, line) : line;
  if (ppu->m7sel & 2) y = 255 - y;
  int x0 = ppu_signed13(ppu->m7x), y0 = ppu_signed13(ppu->m7y);
  int h = ppu_m7_diff10(ppu_signed13(ppu->m7hofs) - x0);
  int v = ppu_m7_diff10(ppu_signed13(ppu->m7vofs) - y0);
  int32_t a = ppu->m7a, b = ppu->m7b, c = ppu->m7c, d = ppu->m7d;
  ppu->m7_origin_x = ((h * a) & ~63) + x0 * 256 + ((v * b) & ~63) + ((b * y) & ~63);
  ppu->m7_origin_y = ((y * d) & ~63) + y0 * 256 + ((h * c) & ~63) + ((v * d) & ~63);
}

static void ppu_fetch_mode7(const Ppu *ppu, int layer, int x0, int x1, uint16_t *out) {
  const uint16_t *vram = ppu_draw_vram(ppu);
  const int g = (ppu->mosaic >> 4) + 1;
  const bool mosaic = ((ppu->mosaic >> layer) & 1) && g > 1;
  // Register values in locals: the stores to `out` would otherwise make the
  // compiler read them again for every column.
  const int32_t a = ppu->m7a, c = ppu->m7c;
  const int32_t origin_x = ppu->m7_origin_x, origin_y = ppu->m7_origin_y;
  const bool flip = (ppu->m7sel & 1) != 0, outside_set = (ppu->m7sel & 0x80) != 0;
  const bool outside_tile0 = (ppu->m7sel & 0x40) != 0;
  // Without mosaic the screen column moves by one each step, so the texel
  // position moves by the matrix column (exact: no sum here overflows).
  const int32_t step_x = flip ? -a : a, step_y = flip ? -c : c;
  int32_t tx = 0, ty = 0;
  if (!mosaic) {
    const int xs = flip ? 255 - x0 : x0;
    tx = xs * a + origin_x - step_x;
    ty = xs * c + origin_y - step_y;
  }
  for (int x = x0; x < x1; x++) {
    if (mosaic) {
      const int xm = x - x % g;
      const int xs = flip ? 255 - xm : xm;
      tx = xs * a + origin_x;
      ty = xs * c + origin_y;
    } else {
      tx += step_x;
      ty += step_y;
    }
    int texel;
    if (outside_set && (uint32_t)(tx | ty) > 0x3FFFF) {
      texel = outside_tile0 ? vram[((ty >> 8) & 7) * 8 + ((tx >> 8) & 7)] >> 8 : 0;
    } else {
      int tile = vram[((ty >> 11) & 0x7F) * 128 + ((tx >> 11) & 0x7F)] & 0xFF;
      texel = vram[(tile * 64 + ((ty >> 8) & 7) * 8 + ((tx >> 8) & 7)) & 0x7FFF] >> 8;
    }
    uint16_t px = 0;
    if (layer == 0) {
      if (texel) px = (uint16_t)(0x1000 | texel);
    } else if (texel & 0x7F) {
      px = (uint16_t)(0x1000 | (texel & 0x7F) | ((texel >> 7) << 11));
    }
    out[x + 272] = px;
  }
}

// kPpuTileCodes.v[depth][block][hi]: a tile row's pixel code, 8 times over,
// by the depth (2, 4, 8 bpp), mode 0's layer block and bits 10-13 of the map
// entry (palette and priority): 0x1000 | palette and priority in bits 8-11
// | palette base in the CGRAM index. The CGRAM index is (colour + palette
// base) & 0xFF, and the sum never carries out of the colour's bits: 2 bpp
// bases are multiples of 4 (at most 124 with mode 0's layer block), 4 bpp
// ones multiples of 16 (at most 112), and 8 bpp ones have a zero low byte.
// So an or makes it.
struct PpuTileCodeTable {
  alignas(16) uint16_t v[3][4][16][8];
  constexpr PpuTileCodeTable() : v() {
    for (int depth = 0; depth < 3; depth++)
      for (int block = 0; block < 4; block++)
        for (int hi = 0; hi < 16; hi++) {
          const int pal_shift = depth == 0 ? 2 : depth == 1 ? 4 : 8;
          const int base = ((hi & 7) << pal_shift) + 32 * block;
          const uint16_t code = (uint16_t)(0x1000 | hi << 8 | (base & 0xFF));
          for (int i = 0; i < 8; i++) v[depth][block][hi][i] = code;
        }
  }
};
static constexpr PpuTileCodeTable kPpuTileCodes;

// The 8 pixels of a tile row (colour i in byte i): code | colour, 0 where
// the colour is 0; without a branch per pixel. `code8` holds the code 8
// times, 16-byte aligned.
static inline void ppu_pixel_codes(uint64_t colors, const uint16_t *code8, uint16_t *out) {
#if PPU_MATH_SSE2
  const __m128i zero = _mm_setzero_si128();
  __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)&colors), zero);
  __m128i v = _mm_or_si128(c, _mm_load_si128((const __m128i *)code8));
  _mm_storeu_si128((__m128i *)out, _mm_andnot_si128(_mm_cmpeq_epi16(c, zero), v));
#else
  for (int i = 0; i < 8; i++) {
    int color = (int)((colors >> (8 * i)) & 0xFF);
    out[i] = color ? (uint16_t)(code8[0] | color) : 0;
  }
#endif
}

static inline uint16_t ppu_map_entry(const uint16_t *vram, uint8_t sc, int xp, int yy, int col_shift,
                              int row_shift, uint32_t *word_index = nullptr) {
  int addr = ((sc & 0xFC) << 8) + ((yy >> row_shift) & 31) * 32 + ((xp >> col_shift) & 31);
  if (((xp >> (col_shift + 5)) & 1) && (sc & 1)) addr += 0x400;
  if (((yy >> (row_shift + 5)) & 1) && (sc & 2)) addr += (sc & 1) ? 0x800 : 0x400;
  if (word_index) *word_index = (uint32_t)(addr & 0x7FFF);
  return vram[addr & 0x7FFF];
}

// A layer's tile geometry for one line.
struct PpuTileRows {
  const uint16_t *vram;
  int char_base;
  int col_shift, row_shift;   // 4 for 16-pixel tiles
  const uint16_t (*codes)[8];  // kPpuTileCodes row of the depth and layer block
};

// What a tile row depends on through the map row `yy`, by the entry's
// vertical flip: the fine row and, for 16-pixel tiles, the tile below.
struct PpuTileRowY {
  int fine[2];
  int below[2];
};

static inline PpuTileRowY ppu_tile_row_y(const PpuTileRows &t, int yy) {
  PpuTileRowY ry;
  for (int v = 0; v < 2; v++) {
    ry.fine[v] = v ? 7 - (yy & 7) : (yy & 7);
    ry.below[v] = (t.row_shift == 4 && (((yy >> 3) & 1) ^ v)) ? 16 : 0;
  }
  return ry;
}

// The 8 colours (colour i in byte i) of map entry `entry` at map column
// `xp` on the row ry, left to right. The depth and whether tiles are 16
// pixels wide (kWide: col_shift 4) are template arguments so that the plane
// loop unrolls and the width test leaves the loop: this runs once per tile
// of every line.
template <int kBpp, bool kWide>
static inline uint64_t ppu_tile_colors(const PpuTileRows &t, const PpuTileRowY &ry, unsigned entry,
                                       int xp) {
  int tile = (int)(entry & 0x3FF);
  const int hflip = (int)(entry >> 14) & 1;
  const int vflip = (int)(entry >> 15);
  // Only 16-pixel tiles are ever 16 rows high, so only they have a tile below.
  if (kWide) tile = (tile + (((xp >> 3) & 1) ^ hflip) + ry.below[vflip]) & 0x3FF;
  const int addr = t.char_base + tile * (kBpp * 4) + (ry.fine[0] ^ (vflip * 7));
  // The flipped table spreads the bits right to left: no byte swap after.
  const uint64_t *expand = kPpuBitExpand.v[hflip];
  uint64_t colors = 0;
  for (int k = 0; k < kBpp / 2; k++) {
    const unsigned w = t.vram[(addr + 8 * k) & 0x7FFF];
    colors |= expand[w & 0xFF] << (2 * k) | expand[w >> 8] << (2 * k + 1);
  }
  return colors;
}

// kPpuNibbleExpand.v[flip][b]: bit 4i is the bit of plane byte b that
// gives pixel i (left to right) of a tile row, reversed for a flipped tile.
struct PpuNibbleExpandTable {
  uint32_t v[2][256];
  constexpr PpuNibbleExpandTable() : v() {
    for (int b = 0; b < 256; b++)
      for (int i = 0; i < 8; i++) {
        v[0][b] |= (uint32_t)((b >> (7 - i)) & 1) << (4 * i);
        v[1][b] |= (uint32_t)((b >> i) & 1) << (4 * i);
      }
  }
};
static constexpr PpuNibbleExpandTable kPpuNibbleExpand;

// A 4 bpp tile row's 8 colours as nibbles (colour i in bits 4i-4i+3), as
// ppu_tile_colors finds the row.
template <bool kWide>
static inline uint32_t ppu_tile_nibbles(const PpuTileRows &t, const PpuTileRowY &ry, unsigned entry,
                                        int xp) {
  int tile = (int)(entry & 0x3FF);
  const int hflip = (int)(entry >> 14) & 1;
  const int vflip = (int)(entry >> 15);
  if (kWide) tile = (tile + (((xp >> 3) & 1) ^ hflip) + ry.below[vflip]) & 0x3FF;
  const int addr = t.char_base + tile * 16 + (ry.fine[0] ^ (vflip * 7));
  const uint32_t *expand = kPpuNibbleExpand.v[hflip];
  const unsigned w0 = t.vram[addr & 0x7FFF], w1 = t.vram[(addr + 8) & 0x7FFF];
  return expand[w0 & 0xFF] | expand[w0 >> 8] << 1 | expand[w1 & 0xFF] << 2 | expand[w1 >> 8] << 3;
}

// The 8 colours of the tile row as pixel codes.
template <int kBpp, bool kWide>
static inline void ppu_tile_row(const PpuTileRows &t, const PpuTileRowY &ry, unsigned entry, int xp,
                                uint16_t *out) {
  ppu_pixel_codes(ppu_tile_colors<kBpp, kWide>(t, ry, entry, xp), t.codes[(entry >> 10) & 15], out);
}

static void ppu_tile_row_any(int bpp, const PpuTileRows &t, uint16_t entry, int xp, int yy,
                             uint16_t *out) {
  const PpuTileRowY ry = ppu_tile_row_y(t, yy);
  const bool wide = t.col_shift == 4;
  if (bpp == 2 && wide) ppu_tile_row<2, true>(t, ry, entry, xp, out);
  else if (bpp == 2) ppu_tile_row<2, false>(t, ry, entry, xp, out);
  else if (bpp == 4 && wide) ppu_tile_row<4, true>(t, ry, entry, xp, out);
  else if (bpp == 4) ppu_tile_row<4, false>(t, ry, entry, xp, out);
  else if (wide) ppu_tile_row<8, true>(t, ry, entry, xp, out);
  else ppu_tile_row<8, false>(t, ry, entry, xp, out);
}

#if !PPU_MATH_SSE2
// The finished pixels of n columns from their codes: the CGRAM index is
// the code's low byte (0, the backdrop, where transparent).
static inline void ppu_rgb_columns(const uint16_t *px, int n, const uint32_t *rgb, uint32_t *row) {
  for (int j = 0; j < n; j++) row[j] = rgb[px[j] & 0xFF];
}
#endif

// Tile rows decoded on the current line of one layer, by map entry (and,
// for 16-pixel tiles, the half in bit 16): the tag is the key under the
// stamp of the line's fetch, so rows of earlier lines never match and
// nothing is cleared between lines (only when the stamp wraps).
enum { kPpuTileRowMemoBits = 7 };
struct PpuTileRowMemo {
  struct Slot {
    uint64_t tag;
    alignas(16) uint32_t pixels[8];  // finished, where the line has them
    alignas(16) uint16_t codes[8];
  };
  Slot slot[1 << kPpuTileRowMemoBits];
  uint32_t stamp;
};
static thread_local PpuTileRowMemo s_row_memo;

// A layer without mosaic, hires, offset-per-tile or anchor bands: one map
// row for the whole line, whole tile rows decoded straight into place.
// With kRgb each tile row's finished pixels go to `row` (column x at
// row[x]) through the table `rgb`, or two at a time through `pairs` for
// 4 bpp layers, in place of its codes.
template <int kBpp, bool kWide, bool kShadow, bool kRgb>
PPU_SCALAR_STORES static void ppu_fetch_plain(const PpuTileRows &rows, uint8_t sc, int layer,
                                              int hofs, int yy, int x0, int x1, uint16_t *out,
                                              const uint32_t *rgb, const uint64_t (*pairs)[256],
                                              uint32_t *row) {
  // A copy the stores below cannot reach, so that it stays in registers.
  const PpuTileRows t = rows;
  // ppu_map_entry with the row part worked out once.
  int row_addr = ((sc & 0xFC) << 8) + ((yy >> t.row_shift) & 31) * 32;
  if (((yy >> (t.row_shift + 5)) & 1) && (sc & 2)) row_addr += (sc & 1) ? 0x800 : 0x400;
  const int right_add = (sc & 1) ? 0x400 : 0;
  const int col_shift = kWide ? 4 : 3;
  const PpuTileRowY ry = ppu_tile_row_y(t, yy);
  // The row's two 32-entry halves: each is 32-aligned, so the wrap of the
  // 15-bit word address never falls inside one.
  const uint32_t half[2] = {(uint32_t)(row_addr & 0x7FFF), (uint32_t)((row_addr + right_add) & 0x7FFF)};
  auto entry_at = [&](int x, int xp) {
    const int col = xp >> col_shift;
    const uint32_t word_index = half[(col >> 5) & 1] + (uint32_t)(col & 31);
    uint16_t entry = t.vram[word_index];
    if (kShadow) entry = g_console_hooks.ws_tile(layer, x - (xp & 7), yy, (uint16_t)hofs, word_index, entry);
    return entry;
  };
  // Whole tile rows land in place; the row the scroll cuts at either end
  // goes through a buffer. Maps repeat entries along a row (sky, floors,
  // blank space), and within a line the same entry (for 16-pixel tiles, in
  // the same half) is the same tile row: a repeat copies the row just
  // written, and other rows decoded before on this line come from the memo.
  // Lines with `rgb` only need the finished pixels: nothing reads their codes.
  PpuTileRowMemo &memo = s_row_memo;
  if (++memo.stamp == 0) {
    for (PpuTileRowMemo::Slot &slot : memo.slot) slot.tag = 0;
    memo.stamp = 1;
  }
  const uint64_t stamp = (uint64_t)memo.stamp << 32;
  unsigned last_key = ~0u;
  const uint16_t *last_codes = nullptr;
  const uint32_t *last_pixels = nullptr;
#if PPU_MATH_SSE2
  // The finished pixels of the last 4 bpp tile row, kept for its repeats.
  __m128i last_left = _mm_setzero_si128(), last_right = _mm_setzero_si128();
#endif
  // The tile row of `entry` at map column `xp`: its codes to `codes`, or
  // with `rgb` its finished pixels to `pixels`.
  auto tile_row = [&](uint16_t *codes, uint32_t *pixels, int xp, unsigned entry) {
    const unsigned key = kWide ? entry | ((unsigned)xp & 8) << 13 : entry;
    if (key == last_key) {
#if PPU_MATH_SSE2
      if (kRgb && kBpp == 4) {
        _mm_storeu_si128((__m128i *)pixels, last_left);
        _mm_storeu_si128((__m128i *)(pixels + 4), last_right);
      } else if (kRgb) {
        std::memcpy(pixels, last_pixels, 8 * sizeof(uint32_t));
      } else {
        std::memcpy(codes, last_codes, 8 * sizeof(uint16_t));
      }
#else
      if (kRgb) std::memcpy(pixels, last_pixels, 8 * sizeof(uint32_t));
      else std::memcpy(codes, last_codes, 8 * sizeof(uint16_t));
#endif
      last_codes = codes;
      last_pixels = pixels;
      return;
    }
    last_key = key;
    last_codes = codes;
    last_pixels = pixels;
    PpuTileRowMemo::Slot &slot = memo.slot[(key * 0x9E3779B1u) >> (32 - kPpuTileRowMemoBits)];
    const uint64_t tag = stamp | key;
    const bool known = slot.tag == tag;
    slot.tag = tag;
    if (kRgb && kBpp == 4) {
#if PPU_MATH_SSE2
      if (known) {
        last_left = _mm_load_si128((const __m128i *)slot.pixels);
        last_right = _mm_load_si128((const __m128i *)(slot.pixels + 4));
      } else {
        // Byte j of `both`: colours 2j and 2j + 1, each below 16, an index
        // into the palette's pairs.
        const uint32_t both = ppu_tile_nibbles<kWide>(t, ry, entry, xp);
        const uint64_t *pair = pairs[(entry >> 10) & 7];
        auto two = [&](int j) { return _mm_loadl_epi64((const __m128i *)&pair[(both >> (8 * j)) & 0xFF]); };
        last_left = _mm_unpacklo_epi64(two(0), two(1));
        last_right = _mm_unpacklo_epi64(two(2), two(3));
        _mm_store_si128((__m128i *)slot.pixels, last_left);
        _mm_store_si128((__m128i *)(slot.pixels + 4), last_right);
      }
      _mm_storeu_si128((__m128i *)pixels, last_left);
      _mm_storeu_si128((__m128i *)(pixels + 4), last_right);
#else
      if (!known) {
        const uint32_t both = ppu_tile_nibbles<kWide>(t, ry, entry, xp);
        const uint64_t *pair = pairs[(entry >> 10) & 7];
        for (int j = 0; j < 4; j++) {
          const uint64_t two = pair[(both >> (8 * j)) & 0xFF];
          std::memcpy(slot.pixels + 2 * j, &two, sizeof(two));
        }
      }
      std::memcpy(pixels, slot.pixels, 8 * sizeof(uint32_t));
#endif
      return;
    }
    if (known) {
      if (kRgb) std::memcpy(pixels, slot.pixels, 8 * sizeof(uint32_t));
      else std::memcpy(codes, slot.codes, 8 * sizeof(uint16_t));
      return;
    }
    ppu_tile_row<kBpp, kWide>(t, ry, entry, xp, slot.codes);
    if (kRgb) {
#if PPU_MATH_SSE2
      const __m128i index = _mm_and_si128(_mm_load_si128((const __m128i *)slot.codes), _mm_set1_epi16(0xFF));
      ppu_gather8(rgb, index, slot.pixels);
#else
      ppu_rgb_columns(slot.codes, 8, rgb, slot.pixels);
#endif
      std::memcpy(pixels, slot.pixels, 8 * sizeof(uint32_t));
    } else {
      std::memcpy(codes, slot.codes, 8 * sizeof(uint16_t));
    }
  };
  alignas(16) uint16_t cut_codes[8];
  alignas(16) uint32_t cut_pixels[8];
  // Columns [x, x + n) of the tile row at x, from its column `from` on.
  auto cut_row = [&](int x, int from, int n) {
    const int xp = x + hofs;
    tile_row(cut_codes, cut_pixels, xp, entry_at(x, xp));
    if (kRgb) std::memcpy(row + x, cut_pixels + from, (size_t)n * sizeof(uint32_t));
    else std::memcpy(&out[x + 272], cut_codes + from, (size_t)n * sizeof(uint16_t));
  };
  int x = x0;
  // Where the scroll leaves the first tile row cut, its right part first.
  const int fine = (x0 + hofs) & 7;
  if (fine && x < x1) {
    const int n = 8 - fine < x1 - x ? 8 - fine : x1 - x;
    cut_row(x, fine, n);
    x += n;
  }
  // Without kRgb there is no picture row (it may be null), only codes.
  auto whole = [&](int at, int xp, unsigned entry) {
    tile_row(&out[at + 272], kRgb ? row + at : nullptr, xp, entry);
  };
  if (kWide || kShadow) {
    for (; x + 8 <= x1; x += 8) whole(x, x + hofs, entry_at(x, x + hofs));
  } else {
    // 8-pixel tiles: one map entry per tile row, read along the map row's
    // halves in turn.
    while (x + 8 <= x1) {
      const int col = (x + hofs) >> 3;
      const uint16_t *map = t.vram + half[(col >> 5) & 1] + (col & 31);
      const int left = (x1 - x) >> 3, in_half = 32 - (col & 31);
      const int n = left < in_half ? left : in_half;
#if PPU_MATH_SSE2
      if (kRgb && kBpp == 4) {
        // Most tile rows repeat the entry before (sky, floors, blank
        // space): the length of a run is found 8 entries at a time, and its
        // rows are the last row's pixels stored again.
        for (int j = 0; j < n;) {
          const uint16_t entry = map[j];
          whole(x, x + hofs, entry);
          j++;
          x += 8;
          int run = 0;
          const __m128i same = _mm_set1_epi16((short)entry);
          while (j + run + 8 <= n) {
            const __m128i next = _mm_loadu_si128((const __m128i *)(map + j + run));
            const unsigned differ = ~(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi16(next, same)) & 0xFFFF;
            if (differ) {
              run += __builtin_ctz(differ) >> 1;
              break;
            }
            run += 8;
          }
          // Past a differing entry this stops at once.
          while (j + run < n && map[j + run] == entry) run++;
          uint32_t *at = row + x;
          j += run;
          x += 8 * run;
          for (; run >= 2; run -= 2, at += 16) {
            _mm_storeu_si128((__m128i *)at, last_left);
            _mm_storeu_si128((__m128i *)(at + 4), last_right);
            _mm_storeu_si128((__m128i *)(at + 8), last_left);
            _mm_storeu_si128((__m128i *)(at + 12), last_right);
          }
          if (run) {
            _mm_storeu_si128((__m128i *)at, last_left);
            _mm_storeu_si128((__m128i *)(at + 4), last_right);
          }
        }
        continue;
      }
#endif
      for (int j = 0; j < n; j++, x += 8) whole(x, x + hofs, map[j]);
    }
  }
  if (x < x1) cut_row(x, 0, x1 - x);
}

// Anchor bands of the widescreen margins: returns false for a column that
// the split leaves transparent.
static bool ppu_anchor_remap(const Ppu *ppu, int layer, int line, int *x) {
  int slot = ppu_band_holds(ppu->anchorBandStart[0][layer], ppu->anchorBandEnd[0][layer], line) ? 0
             : ppu_band_holds(ppu->anchorBandStart[1][layer], ppu->anchorBandEnd[1][layer], line)
                 ? 1
                 : -1;
  if (slot < 0) return true;
  int s = ppu->anchorLeft[slot][layer], t = ppu->anchorRight[slot][layer];
  if (!s || s >= t) return true;
  const bool wide = (ppu->hudSplit & 0x80) && ppu->extraSpace;
  int l = wide ? ppu->extraSpace : ppu->extraLeft, r = wide ? ppu->extraSpace : ppu->extraRight;
  if (*x < s - l) *x += l;
  else if (*x < s) return false;
  else if (*x >= t && *x < t + r) return false;
  else if (*x >= t + r) *x -= r;
  return true;
}

// ppu_fetch_layer_line; given `rgb`, a layer that takes the plain path
// also gets its finished pixels in `row`, and the answer is true.
static bool ppu_fetch_layer(const Ppu *ppu, int layer, int line, int screen, int x0, int x1,
                            uint16_t *out, bool anchor_rules, const uint32_t *rgb,
                            const uint64_t (*pairs)[256], uint32_t *row) {
  const int mode = ppu->bgmode & 7;
  const int e = ppu_mode_index(ppu);
  const int bpp = kDepth[e][layer];
  if (bpp == 5) {
    for (int x = x0; x < x1; x++) out[x + 272] = 0;
    return false;
  }
  if (mode == 7) {
    ppu_fetch_mode7(ppu, layer, x0, x1, out);
    return false;
  }
  const uint16_t *vram = ppu_draw_vram(ppu);
  const bool hires = mode == 5 || mode == 6;
  const int g = (ppu->mosaic >> 4) + 1;
  const bool mosaic = ((ppu->mosaic >> layer) & 1) && g > 1;
  int y = mosaic ? ppu_mosaic_line(ppu, line) : line;
  if (hires && (ppu->setini & 1)) y = (!mosaic && ppu->interlace_field == 0) ? 2 * y + 1 : 2 * y;
  const bool big = (ppu->bgmode >> (4 + layer)) & 1;
  const int row_shift = big ? 4 : 3;
  const int col_shift = (big || hires) ? 4 : 3;
  const int hofs = ppu->bghofs[layer];
  const uint8_t sc = ppu->bgsc[layer];
  const int nba = ((ppu->bg12nba | ppu->bg34nba << 8) >> (4 * layer)) & 7;
  const int char_base = nba * 0x1000;
  const int index_add = mode == 0 ? 32 * layer : 0;
  const bool opt = (mode == 2 || mode == 4 || mode == 6) && layer < 2;
  const bool anchor = anchor_rules && (ppu->extraLeft || ppu->extraRight) &&
                      !(((screen ? ppu->tsw : ppu->tmw) >> layer) & 1);
  const int en_bit = 0x2000 << layer;

  const int y_no_opt = y + ppu->bgvofs[layer];
  // Margin tiles of a shadowed layer come from the world-tilemap shadow, in
  // the same scope as the fast tile drawer: 4-bit layers of 8 x 8 tiles
  // outside mode 2, and not for a detached line of another PPU.
  const bool shadow = bpp == 4 && !big && !hires && mode != 2 && ppu_detachedLineDepth() == 0 &&
                      console_ws_layer_active(layer);
  const PpuTileRows rows = {vram, char_base, col_shift, row_shift,
                            kPpuTileCodes.v[bpp == 2 ? 0 : bpp == 4 ? 1 : 2][index_add >> 5]};
  if (!anchor && !mosaic && !hires && !opt && !g_ppu_pixel_reference) {
    // Only 4-bit layers have a shadow; the call stays out of the others' loops.
    // Without hires only big tiles are 16 pixels wide; shadowed layers have
    // 8 x 8 tiles.
    auto plain = [&](auto depth, auto wide, auto shadowed) {
      constexpr int kBpp = decltype(depth)::value;
      constexpr bool kWide = decltype(wide)::value, kShadow = decltype(shadowed)::value;
      if (rgb)
        ppu_fetch_plain<kBpp, kWide, kShadow, true>(rows, sc, layer, hofs, y_no_opt, x0, x1, out,
                                                    rgb, pairs, row);
      else
        ppu_fetch_plain<kBpp, kWide, kShadow, false>(rows, sc, layer, hofs, y_no_opt, x0, x1,
                                                     out, rgb, pairs, row);
    };
    using std::integral_constant;
    using std::false_type;
    using std::true_type;
    if (shadow) plain(integral_constant<int, 4>(), false_type(), true_type());
    else if (bpp == 2 && big) plain(integral_constant<int, 2>(), true_type(), false_type());
    else if (bpp == 2) plain(integral_constant<int, 2>(), false_type(), false_type());
    else if (bpp == 4 && big) plain(integral_constant<int, 4>(), true_type(), false_type());
    else if (bpp == 4) plain(integral_constant<int, 4>(), false_type(), false_type());
    else if (big) plain(integral_constant<int, 8>(), true_type(), false_type());
    else plain(integral_constant<int, 8>(), false_type(), false_type());
    return rgb != nullptr;
  }

  uint16_t decoded[8];
  auto decode = [&](int x, int xp, int yy) {
    uint32_t word_index = 0;
    uint16_t entry = ppu_map_entry(vram, sc, xp, yy, col_shift, row_shift, &word_index);
    if (shadow) entry = g_console_hooks.ws_tile(layer, x - (xp & 7), yy, (uint16_t)hofs, word_index, entry);
    ppu_tile_row_any(bpp, rows, entry, xp, yy, decoded);
  };

  int memo_key = 0x7FFFFFFF, memo_vofs = -1;
  for (int x = x0; x < x1; x++) {
    int xx = x;
    if (anchor && !ppu_anchor_remap(ppu, layer, line, &xx)) {
      out[x + 272] = 0;
      continue;
    }
    if (mosaic) xx -= xx % g;
    int xp = xx + hofs;
    if (hires) xp = (screen == 0 && !mosaic) ? 2 * xp + 1 : 2 * xp;
    int vofs = ppu->bgvofs[layer];
    if (opt) {
      int k = mode == 6 ? (xp - ((2 * hofs) & 0xFFF0)) >> 4 : (xp - (hofs & ~7)) >> 3;
      if (k > 0) {
        int col = ppu->bghofs[2] + 8 * k - 8;
        uint16_t hentry = ppu_map_entry(vram, ppu->bgsc[2], col, ppu->bgvofs[2], 3, 3);
        uint16_t ventry = 0;
        if (mode == 4) {
          if (hentry & 0x8000) {
            ventry = hentry;
            hentry = 0;
          }
        } else {
          ventry = ppu_map_entry(vram, ppu->bgsc[2], col, ppu->bgvofs[2] + 8, 3, 3);
        }
        if (hentry & en_bit) {
          xp = mode == 6 ? ((k + ((hentry >> 3) & 0x7F)) << 4) | (xp & 15)
                         : ((k + ((hentry >> 3) & 0x7F)) << 3) | (xp & 7);
        }
        if (ventry & en_bit) vofs = ventry & 0x3FF;
      }
    }
    int key = xp >> 3;
    if (key != memo_key || vofs != memo_vofs) {
      memo_key = key;
      memo_vofs = vofs;
      decode(x, xp, y + vofs);
    }
    out[x + 272] = decoded[xp & 7];
  }
  return false;
}

void ppu_fetch_layer_line(const Ppu *ppu, int layer, int line, int screen, int x0, int x1,
                          uint16_t *out, bool anchor_rules) {
  ppu_fetch_layer(ppu, layer, line, screen, x0, x1, out, anchor_rules, nullptr, nullptr, nullptr);
}

bool ppu_fetch_layer_line_rgb(const Ppu *ppu, int layer, int line, int x0, int x1, uint16_t *out,
                              const uint32_t *rgb, const uint64_t (*pairs)[256], uint32_t *row) {
  return ppu_fetch_layer(ppu, layer, line, 0, x0, x1, out, true, rgb, pairs, row);
}
