// Mode 7 background of the fast path: the texel position steps by the
// matrix's A and C per column from the line origin that the per-pixel
// renderer uses too, and mosaic blocks are filled in runs.
#include "console/ppu.h"
#include "console/ppu_bg_fast.h"
#include "console/ppu_internal.h"

static inline uint8_t ppu_m7_texel(const uint16_t *vram, uint8_t m7sel, int32_t tx, int32_t ty) {
  if ((m7sel & 0x80) && (uint32_t)(tx | ty) > 0x3FFFF) {
    if (!(m7sel & 0x40)) return 0;
    return (uint8_t)(vram[((ty >> 8) & 7) * 8 + ((tx >> 8) & 7)] >> 8);
  }
  int tile = vram[((ty >> 11) & 0x7F) * 128 + ((tx >> 11) & 0x7F)] & 0xFF;
  return (uint8_t)(vram[tile * 64 + ((ty >> 8) & 7) * 8 + ((tx >> 8) & 7)] >> 8);
}

static void ppu_m7_span(const Ppu *ppu, uint16_t *dst, int x0, int x1) {
  const uint16_t *vram = ppu_draw_vram(ppu);
  const uint8_t m7sel = ppu->m7sel;
  const int32_t a = ppu->m7a, c = ppu->m7c;
  const bool flip = (m7sel & 1) != 0;
  const int g = (ppu->mosaic >> 4) + 1;
  if ((ppu->mosaic & 1) && g > 1) {
    int x = x0;
    while (x < x1) {
      const int block = x - x % g;
      int end = (x < 0 && block < 0) ? block + 1 : block + g;
      if (end > x1) end = x1;
      const int xs = flip ? 255 - block : block;
      uint8_t t = ppu_m7_texel(vram, m7sel, xs * a + ppu->m7_origin_x, xs * c + ppu->m7_origin_y);
      if (t)
        for (int i = x; i < end; i++)
          if (0x5000 + t > dst[i + 272]) dst[i + 272] = (uint16_t)(0x5000 | t);
      x = end;
    }
    return;
  }
  const int xs0 = flip ? 255 - x0 : x0;
  const int32_t da = flip ? -a : a, dc = flip ? -c : c;
  int32_t tx = xs0 * a + ppu->m7_origin_x, ty = xs0 * c + ppu->m7_origin_y;
  uint16_t *out = dst + x0 + 272;
  if (m7sel & 0x80) {
    for (int x = x0; x < x1; x++, out++, tx += da, ty += dc) {
      uint8_t t = ppu_m7_texel(vram, m7sel, tx, ty);
      if (t && 0x5000 + t > *out) *out = (uint16_t)(0x5000 | t);
    }
    return;
  }
  // The plane repeats: every column reads the map and a texel, with no
  // branch (transparent texel 0 makes code 0, which never wins).
  for (int x = x0; x < x1; x++, out++, tx += da, ty += dc) {
    const int tile = vram[((ty >> 11) & 0x7F) * 128 + ((tx >> 11) & 0x7F)] & 0xFF;
    const uint32_t t = vram[tile * 64 + ((ty >> 8) & 7) * 8 + ((tx >> 8) & 7)] >> 8;
    const uint16_t code = (uint16_t)((0x5000 | t) & (0u - (t != 0)));
    *out = code > *out ? code : *out;
  }
}

void ppu_draw_mode7(Ppu *ppu, int line, int screen) {
  const uint8_t enable = (screen ? ppu->ts : ppu->tm) & g_snes_ppu_dbg_layer_mask;
  if (!(enable & 1)) return;
  ppu_mode7_line_origin(ppu, line);
  PpuWindows spans;
  if ((screen ? ppu->tsw : ppu->tmw) & 1)
    PpuWindows_CalcWithExtra(&spans, ppu, 0, line, ppu->extraLeft, ppu->extraRight);
  else
    PpuWindows_Clear(&spans, ppu, 0, line);
  uint16_t *dst = screen ? ppu->bg_sub : ppu->bg_main;
  const bool overlay = ppu_bg_overlay_begin(ppu, 0, line, &dst);
  for (int i = 0; i < spans.nspan; i++)
    if (!((spans.mask >> i) & 1)) ppu_m7_span(ppu, dst, spans.edge[i], spans.edge[i + 1]);
  if (overlay) ppu_bg_overlay_end(ppu, 0, line, screen);
}
