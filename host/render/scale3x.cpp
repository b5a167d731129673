/*
 * Scales a w x h picture of 32-bit pixels up to 3w x 3h, one 3 x 3 output block per source pixel.
 * Each block takes E's colour, except where two neighbours meeting on a diagonal agree, when their
 * colour fills the matching corner or edge.
 */
#include "host/render/scale3x.h"

static inline const uint32_t *row_at(const uint32_t *base, int pitch, int y) {
  return (const uint32_t *)((const uint8_t *)base + (long)pitch * y);
}

void scale3x(const uint32_t *src, int src_pitch, int w, int h, uint32_t *dst, int dst_pitch) {
  for (int y = 0; y < h; y++) {
    const uint32_t *up = row_at(src, src_pitch, y > 0 ? y - 1 : y);
    const uint32_t *mid = row_at(src, src_pitch, y);
    const uint32_t *down = row_at(src, src_pitch, y < h - 1 ? y + 1 : y);
    // Source row y fills output rows 3y to 3y+2; every pitch is in bytes.
    uint32_t *o0 = (uint32_t *)((uint8_t *)dst + (long)dst_pitch * (3 * y));
    uint32_t *o1 = (uint32_t *)((uint8_t *)o0 + dst_pitch);
    uint32_t *o2 = (uint32_t *)((uint8_t *)o1 + dst_pitch);
    for (int x = 0; x < w; x++) {
      int xl = x > 0 ? x - 1 : x, xr = x < w - 1 ? x + 1 : x;
      // A B C / D E F / G H I around E.
      uint32_t A = up[xl], B = up[x], C = up[xr];
      uint32_t D = mid[xl], E = mid[x], F = mid[xr];
      uint32_t G = down[xl], H = down[x], I = down[xr];
      uint32_t e0 = E, e1 = E, e2 = E, e3 = E, e5 = E, e6 = E, e7 = E, e8 = E;
      // If B equals H or D equals F, the block stays plain E. Otherwise, for example, D == B sets
      // the top-left corner e0 to D.
      if (B != H && D != F) {
        e0 = D == B ? D : E;
        e1 = (D == B && E != C) || (B == F && E != A) ? B : E;
        e2 = B == F ? F : E;
        e3 = (D == B && E != G) || (D == H && E != A) ? D : E;
        e5 = (B == F && E != I) || (H == F && E != C) ? F : E;
        e6 = D == H ? D : E;
        e7 = (D == H && E != I) || (H == F && E != G) ? H : E;
        e8 = H == F ? F : E;
      }
      o0[3 * x] = e0; o0[3 * x + 1] = e1; o0[3 * x + 2] = e2;
      o1[3 * x] = e3; o1[3 * x + 1] = E;  o1[3 * x + 2] = e5;
      o2[3 * x] = e6; o2[3 * x + 1] = e7; o2[3 * x + 2] = e8;
    }
  }
}
