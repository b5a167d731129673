// Software HD renderer: region render with supersampling, the per-sample
// composite and its caches.
#include "video/hd/hd_render.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Forgets every cached composite and the cached texel. It must run whenever the native line
// changes, because both caches are keyed only by values that are valid within a single line.
void SnesHdScratchInvalidate(SnesHdScratch *scratch) {
  std::memset(scratch->color_valid, 0, sizeof(scratch->color_valid));
  scratch->texel_valid = 0;
}

// Floors for either sign. C++ division truncates toward zero, so -3/256 gives 0 while this gives
// -1. b must be nonzero.
static int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
  return q;
}

// Exact in integers: the position is split into whole 1/256 texels of the
// column and the remainder refined by the sub-sample, so no rounding creeps
// in at high scales. 64-bit intermediates keep large origins and steps exact.
int32_t SnesHdCoordinate(int32_t origin, int32_t column_step, int32_t line_step, int32_t x,
                         int32_t sub_column, int32_t sub_row, int32_t total_scale) {
  // A scale below 1 is treated as 1, so the divisor 256*s below is never zero.
  int64_t s = total_scale < 1 ? 1 : total_scale;
  int64_t q = (int64_t)origin + (int64_t)column_step * x;
  int64_t b = floor_div(q, 256);
  // For example, origin 300, column_step 256, x 1, sub_column 1, line_step 0 and scale 2 give
  // q=556 and b=2. Then r=2*44+256=344, and floor(344/512)+2 gives texel 2, matching
  // (300+256*1.5)/256≈2.67 floored.
  int64_t r = s * (q - 256 * b) + (int64_t)column_step * sub_column + (int64_t)line_step * sub_row;
  return (int32_t)(floor_div(r, 256 * s) + b);
}

// When the code field is 0 and bit 0 of color_flags is set, the low byte is spread directly into
// the three 5-bit channels as 3, 3 and 2 bits. Codes 4 and 6 take the line's per-column colour,
// which is 0 from column 1024 on. Any other code looks up cgram by the low byte.
uint16_t SnesHdPixelColor(const SnesHdLine *line, uint32_t column, uint16_t value) {
  uint16_t code = (value >> 8) & 15;
  if (code == 0 && (line->color_flags & 1)) {
    uint16_t i = value & 0xFF;
    return (uint16_t)(((i & 7) << 2) | (((i >> 3) & 7) << 2) << 5 | ((i >> 6) << 3) << 10);
  }
  if (code == 4 || code == 6) return column < 1024 ? line->obj_color[column] : 0;
  return line->cgram[value & 0xFF];
}

// Values a hair off a whole number are snapped to it so that texel edges
// land where the integer mode-7 arithmetic puts them.
static double hd_snap(double v) {
  double n = std::floor(v + 0.5);
  // The tolerance is 2^-49 relative to the value, with a floor of 2^20. Values near zero therefore
  // still snap within an absolute 2^-29.
  if (std::fabs(v - n) <= std::fmax(std::fabs(v), 1048576.0) * 0x1p-49) return n;
  return v;
}

static int64_t hd_floor64(double v) {
  // NaN gives 0, and magnitudes beyond 4e18 are pinned to half the int64 range, so the conversion
  // below stays defined.
  if (!(v == v)) return 0;
  if (v < -4e18) return INT64_MIN / 2;
  if (v > 4e18) return INT64_MAX / 2;
  return (int64_t)std::floor(v);
}

// Outside 0..1023 with m7sel bit 7 set, a clear bit 6 gives pixel 0 and a set bit 6 uses tile 0.
// Otherwise the tile comes from the line's tilemap when its 1-based index is in range; rows and
// columns wrap by masking there, so they must be powers of two. Failing that, the tile is the low
// byte of the 128×128 map in vram. The pixel is the high byte of the word for the tile's 8×8 cell,
// wrapped to 32768 words.
static uint8_t hd_texel(const SnesHdFrame *frame, const SnesHdLine *ln, int64_t tx, int64_t ty) {
  const uint16_t *vram = frame->pictures[ln->picture]->vram;
  uint32_t tile;
  if ((tx < 0 || tx > 1023 || ty < 0 || ty > 1023) && (ln->m7sel & 0x80)) {
    if (!(ln->m7sel & 0x40)) return 0;
    tile = 0;
  } else if (ln->tilemap && ln->tilemap <= frame->tilemap_count) {
    const SnesHdTilemap *t = frame->tilemaps[ln->tilemap - 1];
    uint64_t row = (uint64_t)((ty + ln->tile_offset[1]) >> 3) & (t->rows - 1);
    uint64_t col = (uint64_t)((tx + ln->tile_offset[0]) >> 3) & (t->columns - 1);
    tile = t->bytes[row * t->columns + col];
  } else {
    tile = vram[((ty >> 3) & 127) * 128 + ((tx >> 3) & 127)] & 0xFF;
  }
  return (uint8_t)(vram[(tile * 64 + (ty & 7) * 8 + (tx & 7)) & 0x7FFF] >> 8);
}

static bool hd_region(uint8_t sel, bool inside) {
  switch (sel & 3) {
    case 0: return false;
    case 1: return !inside;
    case 2: return inside;
    default: return true;
  }
}

// Scales each 5-bit channel by brightness/15 with rounding, then widens it to 8 bits by repeating
// its top bits. For example, 31 at brightness 15 gives (930+14)/30=31 and then 248|7=255. Channel
// 0 lands in bits 16..23.
static uint32_t hd_widen(uint16_t bgr, int brightness) {
  int ch[3] = {bgr & 31, (bgr >> 5) & 31, (bgr >> 10) & 31};
  uint32_t out = 0;
  for (int i = 0; i < 3; i++) {
    int c = (ch[i] * 2 * brightness + 14) / 30;
    out |= (uint32_t)((c << 3) | (c >> 2)) << (16 - 8 * i);
  }
  return out;
}

// Main and sub start from h where the mask allows it, or else from a default value. The second
// candidate and the object pixel replace them only when their packed value is larger. Window
// regions then choose black and disable math, and colour math combines the main colour with the
// fixed or sub colour per 5-bit channel.
static uint32_t hd_composite(const SnesHdLine *ln, uint32_t c, uint8_t mask, uint8_t h) {
  uint16_t main = (h && (mask & 0x01)) ? (uint16_t)(0x5000 | h) : (uint16_t)0x0500;
  uint16_t sub = (h && (mask & 0x02)) ? (uint16_t)(0x5000 | h) : (uint16_t)0x0500;
  if ((ln->color_flags & 2) && (h & 0x7F)) {
    uint16_t bg2 = (uint16_t)(0x1100 | (h & 0x7F) | ((h & 0x80) ? 0x8000 : 0));
    if ((mask & 0x20) && bg2 > main) main = bg2;
    if ((mask & 0x40) && bg2 > sub) sub = bg2;
  }
  if ((mask & 0x04) && ln->obj_pixel[c] > main) main = ln->obj_pixel[c];
  if ((mask & 0x08) && ln->obj_pixel[c] > sub) sub = ln->obj_pixel[c];
  const bool inside = (mask & 0x10) != 0;
  const bool black = hd_region(ln->cgwsel >> 6, inside);
  const int code = (main >> 8) & 15;
  const bool math_off = code > 5 || hd_region(ln->cgwsel >> 4, inside);
  uint16_t mc = SnesHdPixelColor(ln, c, main);
  uint16_t result;
  if (!math_off && ((ln->cgadsub >> code) & 1)) {
    uint16_t addend = ln->fixed_color;
    bool want_sub = (ln->cgwsel & 2) != 0;
    bool sub_clear = (sub & 0xFF) == 0;
    if (want_sub && !sub_clear) addend = SnesHdPixelColor(ln, c, sub);
    bool half = (ln->cgadsub & 0x40) && !black && !(want_sub && sub_clear);
    bool subtract = (ln->cgadsub & 0x80) != 0;
    result = 0;
    for (int i = 0; i < 3; i++) {
      int m = black ? 0 : (mc >> (5 * i)) & 31, a = (addend >> (5 * i)) & 31;
      int v = subtract ? m - a : m + a;
      if (v < 0) v = 0;
      // Halving comes before the clamp, so 20+20 gives 20 rather than 15.
      v >>= half ? 1 : 0;
      if (v > 31) v = 31;
      result |= (uint16_t)(v << (5 * i));
    }
  } else {
    result = black ? 0 : mc;
  }
  return hd_widen(result, ln->brightness);
}

// Sample coordinates are in units of the frame scaled by total_scale, and samples outside the
// frame return 0. The caches in scratch must have been invalidated since the last change of line.
uint32_t SnesHdSample(const SnesHdFrame *frame, uint32_t total_scale, uint32_t sample_column,
                      uint32_t sample_row, const double transform[4], SnesHdScratch *scratch) {
  const uint32_t S = total_scale ? total_scale : 1;
  const uint32_t c = sample_column / S, L = sample_row / S;
  if (c >= frame->width || L >= frame->line_count) return 0;
  const SnesHdLine *ln = &frame->lines[L];
  if (S == 1 || ln->kind == 1 || ln->native_only[c]) return ln->native[c];
  const int32_t x = ln->column_offset + (int32_t)c;
  if (x < ln->visible_left || x >= ln->visible_right) return 0;
  int64_t tx, ty;
  if (ln->kind == 2) {
    int32_t sc = (int32_t)(sample_column % S), sr = (int32_t)(sample_row % S);
    tx = SnesHdCoordinate(ln->fixed_origin[0], ln->fixed_column_step[0], ln->fixed_line_step[0], x,
                          sc, sr, (int32_t)S);
    ty = SnesHdCoordinate(ln->fixed_origin[1], ln->fixed_column_step[1], ln->fixed_line_step[1], x,
                          sc, sr, (int32_t)S);
  } else {
    // Affine lines place the sample at the column plus its sub-column fraction. transform holds
    // the x and y origins in [0] and [1] and the steps in [2] and [3], in 1/256 texels.
    double p = x + (double)(sample_column % S) / S;
    tx = hd_floor64(hd_snap((p * transform[2] + transform[0]) / 256));
    ty = hd_floor64(hd_snap((p * transform[3] + transform[1]) / 256));
  }
  uint8_t h;
  // Neighbouring samples often fall on the same texel, so the last lookup is reused.
  if (scratch->texel_valid && scratch->texel_x == tx && scratch->texel_y == ty) {
    h = scratch->texel_pixel;
  } else {
    h = hd_texel(frame, ln, tx, ty);
    scratch->texel_x = tx;
    scratch->texel_y = ty;
    scratch->texel_pixel = h;
    scratch->texel_valid = 1;
  }
  const uint8_t mask = ln->window_mask[c];
  const uint32_t over = ln->overlay[c];
  // A composite is cached only with no overlay alpha and no object pixel taking part. The result
  // then depends only on h and the mask bits in 0x73, which together form the key, at most 29695.
  const bool cacheable =
      !(over >> 24) && (!(mask & 0x0C) || (ln->obj_pixel[c] & 0xFF) == 0);
  const uint32_t key = (uint32_t)(mask & 0x73) * 256 + h;
  if (cacheable && (scratch->color_valid[key >> 5] >> (key & 31) & 1)) return scratch->color[key];
  uint32_t rgb = hd_composite(ln, c, mask, h);
  // The overlay channel is added unscaled, so the overlay is treated as premultiplied. The sum is
  // rounded to nearest and clamped at 255.
  if (over >> 24) {
    uint32_t a = over >> 24, out = 0;
    for (int s = 0; s < 24; s += 8) {
      uint32_t v = (rgb >> s) & 255, o = (over >> s) & 255;
      uint32_t m = (v * (255 - a) + o * 255 + 127) / 255;
      out |= (m > 255 ? 255 : m) << s;
    }
    rgb = out;
  }
  if (cacheable) {
    scratch->color[key] = rgb;
    scratch->color_valid[key >> 5] |= 1u << (key & 31);
  }
  return rgb;
}

// Rejects unsealed or failed frames, a scale outside 1..64, an empty region, a pitch below 4 bytes
// per column, regions past the scaled frame and an overflowing pitch*rows, returning false without
// writing.
bool SnesHdFrameRenderRegion(const SnesHdFrame *frame, uint32_t scale, uint32_t first_column,
                             uint32_t first_row, uint32_t columns, uint32_t rows, uint32_t *out,
                             uint64_t pitch) {
  if (!frame || !frame->sealed || frame->failed || scale < 1 || scale > 64 || !columns || !rows ||
      !out || pitch < 4ull * columns)
    return false;
  if ((uint64_t)first_column + columns > (uint64_t)scale * frame->width ||
      (uint64_t)first_row + rows > (uint64_t)scale * frame->line_count)
    return false;
  if (pitch > UINT64_MAX / rows) return false;
  SnesHdScratch *scratch = (SnesHdScratch *)std::malloc(sizeof(SnesHdScratch));
  if (!scratch) return false;
  SnesHdScratchInvalidate(scratch);
  uint32_t current_line = UINT32_MAX;
  double transforms[4][4];
  for (uint32_t r = 0; r < rows; r++) {
    const uint32_t row = first_row + r, L = row / scale, s = row % scale;
    const SnesHdLine *ln = &frame->lines[L];
    // Both caches are reset whenever the row moves to another native line.
    if (L != current_line) {
      SnesHdScratchInvalidate(scratch);
      current_line = L;
    }
    // Kind-1 lines are not supersampled. Other lines give each sub-row i its own transform at
    // fraction (s*n+i)/(scale*n); for example, scale 2, sampling 2 and s=1 give 2/4 and 3/4. A
    // failed transform becomes all zeros.
    const uint32_t n = ln->kind == 1 ? 1 : frame->sampling;
    for (uint32_t i = 0; i < n; i++)
      if (!SnesHdFrameTransform(frame, L, (double)(s * n + i) / (scale * n), transforms[i]))
        std::memset(transforms[i], 0, sizeof(transforms[i]));
    uint32_t *dst = (uint32_t *)((uint8_t *)out + r * pitch);
    if (n == 1) {
      for (uint32_t x = 0; x < columns; x++)
        dst[x] = SnesHdSample(frame, scale, first_column + x, row, transforms[0], scratch);
      continue;
    }
    // Samples are taken at scale*n, so an output pixel's n×n block is columns (first_column+x)*n+j
    // and rows row*n+i. Channels are averaged with rounding to nearest.
    const uint32_t S = scale * n, nn = n * n;
    for (uint32_t x = 0; x < columns; x++) {
      uint32_t sum[3] = {0, 0, 0};
      for (uint32_t i = 0; i < n; i++)
        for (uint32_t j = 0; j < n; j++) {
          uint32_t v = SnesHdSample(frame, S, (first_column + x) * n + j, row * n + i,
                                    transforms[i], scratch);
          sum[0] += (v >> 16) & 255;
          sum[1] += (v >> 8) & 255;
          sum[2] += v & 255;
        }
      dst[x] = ((sum[0] + nn / 2) / nn) << 16 | ((sum[1] + nn / 2) / nn) << 8 |
               ((sum[2] + nn / 2) / nn);
    }
  }
  // The scratch is freed on the only path that got past its allocation.
  std::free(scratch);
  return true;
}
