// Sprites of one line: evaluation with the 32-sprite and 34-tile limits,
// drawing into the object line, the extra objects composed with them, and
// the move of the object line into a screen buffer.
#include <cstring>

#include "console/ppu.h"
#include "console/ppu_internal.h"

#include "console/ppu_math.h"

static const uint8_t kSpriteSizes[8][2] = {
    {8, 16}, {8, 32}, {8, 64}, {16, 32}, {16, 64}, {32, 64}, {16, 32}, {16, 32}};

bool PpuComposeExtraObjects(const PpuExtraObject *list, uint32_t count, int row, int first_column,
                            int columns, int first_sprite, uint16_t *codes, uint16_t *colors,
                            uint64_t *keys) {
  bool took = false;
  if (!list) return false;
  for (uint32_t i = 0; i < count; i++) {
    const PpuExtraObject &o = list[i];
    if (!o.pixels || !o.order_key || o.priority > 3 || o.depth < 0 || o.pitch < o.width) continue;
    if (row < o.top || row >= o.top + (int)o.height) continue;
    int c0 = o.left > first_column ? o.left : first_column;
    int c1 = o.left + o.width < first_column + columns ? o.left + o.width : first_column + columns;
    uint64_t key = (uint64_t)((o.depth - first_sprite) & 127) << 32 | o.order_key;
    uint16_t code = (uint16_t)(o.priority << 14 | (o.color_math ? 0x24C0 : 0x2680));
    const uint16_t *src = o.pixels + (size_t)(row - o.top) * o.pitch;
    for (int c = c0; c < c1; c++) {
      uint16_t px = src[c - o.left];
      int j = c - first_column;
      if (!(px & 0x8000) || key >= keys[j]) continue;
      codes[j] = code;
      colors[j] = px;
      keys[j] = key;
      took = true;
    }
  }
  return took;
}

struct PpuSpriteEntry {
  uint8_t n;
  uint8_t size;
  uint8_t edge_clip;
  int16_t x;
  int16_t left_width, right_width;
};

// Puts the opaque pixels of a tile row (colour i in byte i) over the object
// line. Sprite pixels are as random as the picture, so no branch per pixel.
static inline void ppu_obj_put_row(uint16_t *dst, uint64_t colors, uint16_t code) {
#if PPU_MATH_SSE2
  const __m128i zero = _mm_setzero_si128();
  __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)&colors), zero);
  __m128i clear = _mm_cmpeq_epi16(c, zero);
  __m128i v = _mm_or_si128(c, _mm_set1_epi16((short)code));
  __m128i d = _mm_loadu_si128((const __m128i *)dst);
  _mm_storeu_si128((__m128i *)dst, ppu_select8(clear, d, v));
#else
  for (int i = 0; i < 8; i++) {
    uint16_t color = (uint16_t)((colors >> (8 * i)) & 0xFF);
    uint16_t keep = (uint16_t)(0u - (color == 0));
    dst[i] = (uint16_t)((dst[i] & keep) | ((code | color) & ~keep));
  }
#endif
}

static bool ppu_overlay_takes_sprite(const Ppu *ppu, int n, int line) {
  const OverlayCapture &rc = ppu->overlayCapture[4];
  if (!ppu->overlayPixels[4] || !ppu->overlayPitch[4]) return false;
  if (rc.x1 <= rc.x0 || rc.y1 <= rc.y0) return false;
  if (!(rc.y0 < line && line <= rc.y1) || !rc.oamCount) return false;
  return ((n - rc.oamFirst) & 127) < rc.oamCount;
}

#if PPU_MATH_SSE2
// Each sprite's top row and height in bytes, as the range test takes them,
// and what they were made from. OAM, the sizes and the object interlace
// rarely change within a frame, so the bytes are kept while those are what
// they were (compared by content: OAM is written from many places).
struct PpuSpriteRows {
  bool built;
  int size_row, obj_interlace;
  uint16_t oam[256];
  uint8_t oam_high[32];
  alignas(16) uint8_t y[128];
  alignas(16) uint8_t limit[128];
  uint64_t covered[4];  // bit r: some sprite covers row r (most rows have none)
};
static thread_local PpuSpriteRows s_sprite_rows;

static const PpuSpriteRows &ppu_sprite_rows(const Ppu *ppu, int obj_interlace) {
  PpuSpriteRows &k = s_sprite_rows;
  const int size_row = ppu->obsel >> 5;
  if (k.built && k.size_row == size_row && k.obj_interlace == obj_interlace &&
      std::memcmp(k.oam, ppu->oam, sizeof(k.oam)) == 0 &&
      std::memcmp(k.oam_high, ppu->oam_high, sizeof(k.oam_high)) == 0)
    return k;
  k.built = true;
  k.size_row = size_row;
  k.obj_interlace = obj_interlace;
  std::memcpy(k.oam, ppu->oam, sizeof(k.oam));
  std::memcpy(k.oam_high, ppu->oam_high, sizeof(k.oam_high));
  const int small = kSpriteSizes[size_row][0] >> obj_interlace;
  const int large = kSpriteSizes[size_row][1] >> obj_interlace;
  // Sixteen sprites a step in bytes: sprite n's y is byte 4n + 1 of OAM, its
  // size bit is bit 2(n & 3) + 1 of high-table byte n / 4.
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128i small_v = _mm_set1_epi8((char)small), large_v = _mm_set1_epi8((char)large);
  const __m128i size_bits = _mm_set1_epi32(0x80200802);
  const uint8_t *oam = (const uint8_t *)ppu->oam;
  for (int c = 0; c < 8; c++) {
    __m128i y4[4];
    for (int i = 0; i < 4; i++) {
      const __m128i words = _mm_loadu_si128((const __m128i *)(oam + 64 * c + 16 * i));
      y4[i] = _mm_and_si128(_mm_srli_epi32(words, 8), byte);
    }
    const __m128i y =
        _mm_packus_epi16(_mm_packs_epi32(y4[0], y4[1]), _mm_packs_epi32(y4[2], y4[3]));
    uint32_t high4;
    std::memcpy(&high4, ppu->oam_high + 4 * c, 4);
    __m128i high = _mm_cvtsi32_si128((int)high4);
    high = _mm_unpacklo_epi8(high, high);
    high = _mm_unpacklo_epi16(high, high);  // byte i: high-table byte of sprite i
    const __m128i big = _mm_cmpeq_epi8(_mm_and_si128(high, size_bits), size_bits);
    _mm_store_si128((__m128i *)(k.y + 16 * c), y);
    _mm_store_si128((__m128i *)(k.limit + 16 * c), ppu_select8(big, large_v, small_v));
  }
  // Sprite n covers rows y .. y + limit - 1 (at most 64 of them), wrapping
  // past row 255 to row 0.
  k.covered[0] = k.covered[1] = k.covered[2] = k.covered[3] = 0;
  for (int n = 0; n < 128; n++) {
    const int top = k.y[n], height = k.limit[n];
    const uint64_t rows = height >= 64 ? ~0ull : (1ull << height) - 1;
    const int word = top >> 6, bit = top & 63;
    k.covered[word] |= rows << bit;
    if (bit) k.covered[(word + 1) & 3] |= rows >> (64 - bit);
  }
  return k;
}
#endif

// Bit n of out (word n / 64): sprite n covers screen row r. Most sprites
// are off the line and which ones is unpredictable, so all 128 are tested
// without a branch.
static void ppu_sprites_in_range(const Ppu *ppu, int r, int obj_interlace, uint64_t out[2]) {
  out[0] = out[1] = 0;
#if PPU_MATH_SSE2
  const PpuSpriteRows &rows = ppu_sprite_rows(ppu, obj_interlace);
  if (!((rows.covered[(r >> 6) & 3] >> (r & 63)) & 1)) return;
  const __m128i row = _mm_set1_epi8((char)r), zero = _mm_setzero_si128();
  for (int c = 0; c < 8; c++) {
    const __m128i y = _mm_load_si128((const __m128i *)(rows.y + 16 * c));
    const __m128i limit = _mm_load_si128((const __m128i *)(rows.limit + 16 * c));
    // (r - y) & 255 < limit, unsigned: the saturated limit - d is 0 where not.
    const __m128i d = _mm_sub_epi8(row, y);
    const __m128i out_of_range = _mm_cmpeq_epi8(_mm_subs_epu8(limit, d), zero);
    const uint64_t bits = (uint64_t)(~_mm_movemask_epi8(out_of_range) & 0xFFFF);
    out[c >> 2] |= bits << (16 * (c & 3));
  }
#else
  const int size_row = ppu->obsel >> 5;
  const int small = kSpriteSizes[size_row][0] >> obj_interlace;
  const int large = kSpriteSizes[size_row][1] >> obj_interlace;
  for (int n = 0; n < 128; n++) {
    int y = ppu->oam[2 * n] >> 8;
    int size = (ppu->oam_high[n >> 2] >> (2 * (n & 3) + 1)) & 1 ? large : small;
    out[n >> 6] |= (uint64_t)(((r - y) & 255) < size) << (n & 63);
  }
#endif
}

void ppu_evaluate_and_draw_sprites(Ppu *ppu, int line) {
  const int r = line - 1;
  const bool no_limit = (ppu->render_flags & kPpuRenderNoSpriteLimit) != 0;
  const int first = (ppu->oamaddh & 0x80) ? (ppu->oamaddl & 0xFE) / 2 : 0;
  const int size_row = ppu->obsel >> 5;
  const int obj_interlace = (ppu->setini >> 1) & 1;
  PpuSpriteEntry list[128];
  int count = 0;
  uint64_t in_range[2];
  ppu_sprites_in_range(ppu, r, obj_interlace, in_range);
  // From the first sprite to 127, then from 0 to the first sprite; most
  // lines have none in range.
  for (int pass = 0; pass < 2 && (in_range[0] | in_range[1]); pass++) {
    const int lo = pass ? 0 : first, hi = pass ? first : 128;
    for (int word = lo >> 6; word < 2 && word * 64 < hi; word++) {
      uint64_t bits = in_range[word];
      if (lo > word * 64) bits &= ~0ull << (lo - word * 64);
      if (hi < word * 64 + 64) bits &= (1ull << (hi - word * 64)) - 1;
      for (; bits; bits &= bits - 1) {
        const int n = word * 64 + __builtin_ctzll(bits);
        uint16_t w0 = ppu->oam[2 * n];
        int y = w0 >> 8;
        int shift = 2 * (n & 3);
        int x9 = (w0 & 0xFF) | ((ppu->oam_high[n >> 2] >> shift) & 1) << 8;
        int size = kSpriteSizes[size_row][(ppu->oam_high[n >> 2] >> (shift + 1)) & 1];
        PpuSpritePlace place;
        if (!ppu_sprite_place(ppu, n, x9, y, size, &place)) continue;
        if (count == 32 && !no_limit) {
          ppu->range_over = 1;
          goto listed;
        }
        list[count++] = PpuSpriteEntry{(uint8_t)n, (uint8_t)size, (uint8_t)place.edge_clip,
                                       (int16_t)place.x, (int16_t)place.left_width,
                                       (int16_t)place.right_width};
      }
    }
  }
listed:

  const bool extra = ppu->extra_objects != nullptr && ppu->extra_object_count != 0;
  const uint16_t *vram = ppu_draw_vram(ppu);
  int tiles = 0;
  bool fetched = false;
  for (int s = count - 1; s >= 0; s--) {
    const PpuSpriteEntry &e = list[s];
    int n = e.n;
    int size = e.size;
    int y = ppu->oam[2 * n] >> 8;
    uint16_t a = ppu->oam[2 * n + 1];
    int row = (r - y) & 255;
    if (obj_interlace) row = 2 * row + (1 - ppu->interlace_field);
    if (a & 0x8000) row = size - 1 - row;
    bool hflip = (a & 0x4000) != 0;
    uint16_t code = (uint16_t)(((((a >> 10) & 2) | ((a >> 6) & 0xC0)) << 8 | ((a >> 5) & 0x70)) ^ 0x2680);
    int name_base = (ppu->obsel & 3) << 13;
    if (a & 0x100) name_base += 0x1000 + (((ppu->obsel >> 3) & 3) << 12);
    int row_base = (a & 0xF0) + (row / 8) * 16;
    bool overlay = ppu_overlay_takes_sprite(ppu, n, line);
    const OverlayCapture &rc = ppu->overlayCapture[4];
    uint64_t key = (uint64_t)((n - first) & 127) << 32;
    for (int k = 0; k < size / 8; k++) {
      int X = e.x + 8 * k;
      if (X <= -8 - e.left_width || X >= 256 + e.right_width) continue;
      if (tiles == 34 && !no_limit) {
        ppu->time_over = 1;
        goto done;
      }
      tiles++;
      fetched = true;
      int t = ((a & 0xFF) + (hflip ? size / 8 - 1 - k : k)) & 0x0F;
      int addr = (name_base + (row_base + t) * 16 + (row & 7)) & 0x7FFF;
      uint16_t p01 = vram[addr], p23 = vram[(addr + 8) & 0x7FFF];
      if (!overlay && !extra && !e.edge_clip && X >= -272 && X <= 520) {
        const uint64_t *expand = kPpuBitExpand.v[hflip];
        uint64_t colors = expand[p01 & 0xFF] | expand[p01 >> 8] << 1 | expand[p23 & 0xFF] << 2 |
                          expand[p23 >> 8] << 3;
        if (colors) ppu_obj_put_row(&ppu->obj_line[X + 272], colors, code);
        continue;
      }
      for (int i = 0; i < 8; i++) {
        int x = X + i;
        if (x < -272 || x > 527) continue;
        int b = hflip ? i : 7 - i;
        int color = ((p01 >> b) & 1) | ((p01 >> (b + 7)) & 2) | ((p23 >> b) & 1) << 2 |
                    ((p23 >> (b + 8)) & 1) << 3;
        if (!color) continue;
        if (e.edge_clip && x < 0) continue;
        if (overlay && x >= rc.x0 && x < rc.x1) {
          ppu->overlay_line[4][x + 272] = (uint16_t)(code | color);
          if (rc.exclusive & 1) continue;
        }
        ppu->obj_line[x + 272] = (uint16_t)(code | color);
        if (extra) ppu->extra_obj_depth[x + 272] = key;
      }
    }
    if (tiles >= 35 && !no_limit) break;
  }
done:
  bool took = false;
  if (extra)
    took = PpuComposeExtraObjects(ppu->extra_objects, ppu->extra_object_count, r, -272,
                                  kPpuLineColumns, first, ppu->obj_line, ppu->extra_obj_color,
                                  ppu->extra_obj_depth);
  ppu->sprites_on_line = (fetched || took) ? 1 : 0;
  if (fetched || took) ppu->obj_line_empty_for = 0;
}

void ppu_sprite_spans(PpuWindows *spans, const Ppu *ppu, int line, int screen) {
  if (((screen ? ppu->tsw : ppu->tmw) >> 4) & 1) {
    PpuWindows_CalcWithExtra(spans, ppu, 4, line, ppu->extraLeft, ppu->extraRight);
  } else {
    std::memset(spans, 0, sizeof(*spans));
    spans->edge[0] = (int16_t)-ppu->extraLeft;
    spans->edge[1] = (int16_t)(256 + ppu->extraRight);
    spans->nspan = 1;
  }
  // With a shifted HUD band, an unwindowed line outside the band shows
  // sprites across both full margins.
  if (spans->nspan == 1 && !spans->mask && ppu->extraSpace && (ppu->hudSplit & 0x80) &&
      ppu->hudOamBandLine && (line < ppu->hudOamBandLine || line > 223) &&
      (ppu->hudOamShiftCount || ppu->hudOamShiftCount2)) {
    spans->edge[0] = (int16_t)-ppu->extraSpace;
    spans->edge[1] = (int16_t)(256 + ppu->extraSpace);
  }
}

void PpuDrawSprites(Ppu *ppu, int line, int screen, bool copy) {
  uint8_t enable = (screen ? ppu->ts : ppu->tm) & g_snes_ppu_dbg_layer_mask;
  if (!(enable & 0x10)) return;
  PpuWindows spans;
  ppu_sprite_spans(&spans, ppu, line, screen);
  uint16_t *dst = screen ? ppu->bg_sub : ppu->bg_main;
  for (int i = 0; i < spans.nspan; i++) {
    if ((spans.mask >> i) & 1) continue;
    const int x0 = spans.edge[i] + 272, x1 = spans.edge[i + 1] + 272;
    if (x1 <= x0) continue;
    if (copy) {
      std::memcpy(dst + x0, ppu->obj_line + x0, (size_t)(x1 - x0) * sizeof(uint16_t));
      continue;
    }
    int x = x0;
#if PPU_MATH_SSE2
    // Unsigned maximum through the signed one, the sign bits flipped.
    const __m128i bias = _mm_set1_epi16((short)0x8000);
    for (; x + 8 <= x1; x += 8) {
      __m128i o = _mm_xor_si128(_mm_loadu_si128((const __m128i *)(ppu->obj_line + x)), bias);
      __m128i d = _mm_xor_si128(_mm_loadu_si128((const __m128i *)(dst + x)), bias);
      _mm_storeu_si128((__m128i *)(dst + x), _mm_xor_si128(_mm_max_epi16(o, d), bias));
    }
#endif
    for (; x < x1; x++)
      if (ppu->obj_line[x] > dst[x]) dst[x] = ppu->obj_line[x];
  }
}
