/*
 * Software drawing for overlay images: shape and text primitives store the caller's colour word
 * straight into a canvas whose width is its row stride, while the blits scale a finished panel,
 * alpha-blending it onto a pitched destination frame, or scale a frame by nearest neighbour. Every
 * primitive reduces to clip_span, fill_span or put, which clip each row or pixel on its own, so
 * out-of-range coordinates simply draw less. Sums of coordinates and sizes are taken in 64 bits,
 * so values near the int limits do not wrap. Text goes through draw_glyph, which turns each set
 * font bit into a scale by scale block of spans.
 */
#include "host/overlay/overlay_draw.h"

#include <cmath>
#include <cstddef>

// Clips the span [x, x + n) of row y to the canvas; false when nothing is left.
static bool clip_span(int w, int h, int y, int64_t *x0, int64_t *x1) {
  if (y < 0 || y >= h) return false;
  if (*x0 < 0) *x0 = 0;
  if (*x1 > w) *x1 = w;
  return *x0 < *x1;
}

static inline void fill_span(uint32_t *canvas, int w, int h, int y, int64_t x0, int64_t x1, uint32_t colour) {
  if (!clip_span(w, h, y, &x0, &x1)) return;
  uint32_t *row = canvas + (size_t)y * (size_t)w;
  for (int64_t x = x0; x < x1; x++) row[x] = colour;
}

static inline void put(uint32_t *canvas, int w, int h, int64_t x, int64_t y, uint32_t colour) {
  if (x >= 0 && x < w && y >= 0 && y < h) canvas[(size_t)y * (size_t)w + (size_t)x] = colour;
}

void snes_ovl_fill_rect(uint32_t *canvas, int w, int h, int x, int y, int rw, int rh, uint32_t colour) {
  if (!canvas || rw < 1 || rh < 1 || w < 1 || h < 1) return;
  // The end row is summed in 64 bits and clamped to the canvas; for example y = -5, rh = 10 and h
  // = 4 visit rows 0 to 3.
  int64_t y0 = y < 0 ? 0 : y, y1 = (int64_t)y + rh;
  if (y1 > h) y1 = h;
  for (int64_t row = y0; row < y1; row++) fill_span(canvas, w, h, (int)row, x, (int64_t)x + rw, colour);
}

void snes_ovl_stroke_rect(uint32_t *canvas, int w, int h, int x, int y, int rw, int rh, uint32_t colour) {
  if (!canvas || w < 1 || h < 1) return;
  if (rw >= 1) {
    int64_t bottom = (int64_t)y + rh - 1;
    if (y >= 0 && y < h) fill_span(canvas, w, h, y, x, (int64_t)x + rw, colour);
    // When rh is 1 the bottom row is the top row, drawn a second time with the same colour.
    if (bottom >= 0 && bottom < h) fill_span(canvas, w, h, (int)bottom, x, (int64_t)x + rw, colour);
  }
  if (rh >= 1) {
    int64_t right = (int64_t)x + rw - 1;
    // Only rows on the canvas are walked, putting the left and right edge pixels; when rw is 1
    // both land on the same column.
    for (int64_t row = y < 0 ? 0 : y; row < (int64_t)y + rh && row < h; row++) {
      put(canvas, w, h, x, row, colour);
      put(canvas, w, h, right, row, colour);
    }
  }
}

void snes_ovl_fill_disc(uint32_t *canvas, int w, int h, int cx, int cy, int r, uint32_t colour) {
  if (!canvas || r < 0 || w < 1 || h < 1) return;
  const int64_t rr = (int64_t)r * r;
  // Only the rows on the canvas are visited, so a huge radius costs no more
  // than the canvas.
  int64_t dy0 = -(int64_t)r, dy1 = r;
  if (cy + dy0 < 0) dy0 = -(int64_t)cy;
  // With the centre far off the canvas dy0 ends above dy1 and no row is drawn.
  if (cy + dy1 > h - 1) dy1 = (int64_t)h - 1 - cy;
  for (int64_t dy = dy0; dy <= dy1; dy++) {
    // The widest dx with dx² + dy² <= r², from the square root corrected to
    // the exact integer.
    int64_t left = rr - dy * dy;
    int64_t dx = (int64_t)std::sqrt((double)left);
    while (dx * dx > left) dx--;
    while ((dx + 1) * (dx + 1) <= left) dx++;
    // Example: r = 5 and dy = 3 give left = 16 and dx = 4, so the span covers cx - 4 to cx + 4,
    // nine pixels.
    fill_span(canvas, w, h, (int)(cy + dy), cx - dx, cx + dx + 1, colour);
  }
}

static void draw_glyph(uint32_t *canvas, int w, int h, int x, int y, const uint8_t *glyph, uint32_t colour,
                       int scale) {
  for (int r = 0; r < 8; r++) {
    uint8_t bits = glyph[r];
    // The loop ends once no set bits remain, so trailing empty columns cost nothing.
    for (int k = 0; bits; k++, bits >>= 1) {
      if (!(bits & 1)) continue;
      int64_t bx = (int64_t)x + (int64_t)k * scale, by = (int64_t)y + (int64_t)r * scale;
      // j0 and j1 keep only the block's rows that fall on the canvas; by = -3 with scale 4 leaves
      // only j = 3.
      int64_t j0 = by < 0 ? -by : 0, j1 = by + scale > h ? h - by : scale;
      for (int64_t j = j0; j < j1; j++) fill_span(canvas, w, h, (int)(by + j), bx, bx + scale, colour);
    }
  }
}

void snes_ovl_draw_char(uint32_t *canvas, int w, int h, int x, int y, uint8_t ch, uint32_t colour, int scale) {
  if (!canvas || scale < 1 || w < 1 || h < 1) return;
  if (ch >= 'a' && ch <= 'z') ch = (uint8_t)(ch - 'a' + 'A');
  // After folding, codes stay within 32 to 90, so ch - 32 indexes an existing glyph.
  if (ch < 32 || ch > 90) ch = '?';
  draw_glyph(canvas, w, h, x, y, &kOvlFont8x8[(size_t)(ch - 32) * 8], colour, scale);
}

void ovl_draw_char_full(uint32_t *canvas, int w, int h, int x, int y, uint8_t ch, uint32_t colour, int scale) {
  if (!canvas || scale < 1 || w < 1 || h < 1) return;
  // Codes 32 to 126 map to glyphs 0 to 94, the whole font.
  if (ch < 32 || ch > 126) ch = '?';
  draw_glyph(canvas, w, h, x, y, &kOvlFont8x8[(size_t)(ch - 32) * 8], colour, scale);
}

void snes_ovl_draw_text(uint32_t *canvas, int w, int h, int x, int y, const char *text, uint32_t colour, int scale) {
  if (!text || scale < 1) return;
  int64_t pen = x;
  for (const char *p = text; *p; p++, pen += (int64_t)8 * scale) {
    // The pen still advances for skipped characters, so later ones keep their places.
    if (pen > w || pen + 8 * (int64_t)scale < 0) continue;  // wholly outside: nothing to draw
    snes_ovl_draw_char(canvas, w, h, (int)pen, y, (uint8_t)*p, colour, scale);
  }
}

void snes_ovl_draw_button(uint32_t *canvas, int w, int h, int x, int y, uint8_t letter, uint32_t colour) {
  // The radius-9 disc spans x to x + 18, and the radius-8 face drawn over it leaves a one-pixel
  // ring in the colour.
  snes_ovl_fill_disc(canvas, w, h, x + 9, y + 9, 9, colour);
  snes_ovl_fill_disc(canvas, w, h, x + 9, y + 9, 8, (uint32_t)kOvlButtonFace);
  snes_ovl_draw_char(canvas, w, h, x + 5, y + 5, letter, colour, 1);
}

void snes_ovl_blit_panel_rect(uint32_t *dst, int dst_pitch, int dst_w, int dst_h, const uint32_t *src, int src_w,
                              int src_h, int x, int y, int w, int h) {
  if (!dst || !src || w < 1 || h < 1 || src_w < 1 || src_h < 1 || dst_w < 1 || dst_h < 1 || dst_pitch < 1) return;
  for (int i = 0; i < h; i++) {
    int64_t ty = (int64_t)y + i;
    if (ty < 0 || ty >= dst_h) continue;
    // dst_pitch counts bytes, so the row address is formed on a byte pointer.
    uint32_t *row = (uint32_t *)((uint8_t *)dst + (size_t)ty * (size_t)dst_pitch);
    // Nearest source row: src_h = 448, h = 224 and i = 100 pick row 200.
    const uint32_t *srow = src + (size_t)((uint32_t)src_h * (uint32_t)i / (uint32_t)h) * (size_t)src_w;
    for (int j = 0; j < w; j++) {
      int64_t tx = (int64_t)x + j;
      if (tx < 0 || tx >= dst_w) continue;
      uint32_t s = srow[(uint32_t)j * (uint32_t)src_w / (uint32_t)w];
      uint32_t a = s >> 24;
      if (a == 0) continue;
      if (a == 255) {
        row[tx] = s;
        continue;
      }
      uint32_t d = row[tx], out = 0xFF000000u;
      // Blends blue, green and red in turn; the result is always opaque.
      for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
        // Example: sc = 200, dc = 100 and a = 128 give (25600 + 12700) / 255 = 150.
        out |= ((sc * a + dc * (255 - a)) / 255) << shift;
      }
      row[tx] = out;
    }
  }
}

void snes_ovl_blit_panel(uint32_t *dst, int dst_pitch, int dst_w, int dst_h, const uint32_t *src, int src_w,
                         int src_h) {
  if (dst_w < 1 || dst_h < 1 || src_w < 1 || src_h < 1) return;
  uint32_t W = (uint32_t)dst_w, H = (uint32_t)dst_h, sw = (uint32_t)src_w, sh = (uint32_t)src_h;
  uint32_t A = sh * W, B = sw * H, f = W, n = A;
  // A >= B means the panel is relatively taller than the destination, so height bounds it; 1024 x
  // 768 with a 512 x 448 panel gives f = 877 and e = 767, placed at (73, 0).
  if (A >= B) {
    f = B / sh;
    n = f * sh;
  }
  uint32_t e = n / sw;
  if (e > H) {
    e = H;
    f = B / sh;
  }
  int x = ((int)W - (int)f) / 2, y = ((int)H - (int)e) / 2;
  snes_ovl_blit_panel_rect(dst, dst_pitch, dst_w, dst_h, src, src_w, src_h, x, y, (int)f, (int)e);
}

void snes_ovl_upscale_frame(uint32_t *dst, int dst_pitch, int dst_w, int dst_h, const uint32_t *src, int src_pitch,
                            int src_w, int src_h) {
  if (!dst || !src || dst_pitch < 1 || dst_w < 1 || dst_h < 1 || src_pitch < 1 || src_w < 1 || src_h < 1) return;
  for (int i = 0; i < dst_h; i++) {
    uint32_t *row = (uint32_t *)((uint8_t *)dst + (size_t)i * (size_t)dst_pitch);
    const uint32_t *srow = (const uint32_t *)((const uint8_t *)src + (size_t)((uint32_t)src_h * (uint32_t)i /
                                                                                (uint32_t)dst_h) *
                                                                       (size_t)src_pitch);
    // Nearest source column per destination pixel; src_pitch is in bytes like dst_pitch.
    for (int j = 0; j < dst_w; j++) row[j] = srow[(uint32_t)src_w * (uint32_t)j / (uint32_t)dst_w];
  }
}
