// Stand-in for the fast background renderers until they exist: it fills the
// screen buffer with the same codes they would write, but takes each pixel
// from the per-pixel renderer's fetch, so the code-buffer composition gives
// the per-pixel picture. Replaced by the tile-batched renderers.
#include <cstring>

#include "console/ppu.h"
#include "console/ppu_internal.h"

// Per mode (rows 0-3) and layer, the code base of a pixel whose priority bit is set; 0 marks a
// layer the mode lacks. Larger bases win the merge, so these values fix the layer order.
static const uint16_t kHigh[4][4] = {{0xC000, 0xB100, 0x3200, 0x3100},
                                     {0xC000, 0xB100, 0x3200, 0},
                                     {0xC000, 0x8100, 0, 0},
                                     {0xC000, 0x8100, 0, 0}};
static const uint16_t kLow[4][4] = {{0x8000, 0x7100, 0x1200, 0x1100},
                                    {0x8000, 0x7100, 0x1200, 0},
                                    {0x4000, 0x1100, 0, 0},
                                    {0x4000, 0x1100, 0, 0}};

// Merges each enabled window span of one layer into the screen's code line, keeping a pixel only
// where its code beats the one already there.
static void ppu_draw_layer_codes(Ppu *ppu, int line, int screen, int layer, uint16_t high,
                                 uint16_t low) {
  uint8_t enable = (screen ? ppu->ts : ppu->tm) & g_snes_ppu_dbg_layer_mask;
  if (!((enable >> layer) & 1)) return;
  PpuWindows spans;
  if ((((screen ? ppu->tsw : ppu->tmw) >> layer) & 1))
    PpuWindows_CalcWithExtra(&spans, ppu, layer, line, ppu->extraLeft, ppu->extraRight);
  else
    PpuWindows_Clear(&spans, ppu, layer, line);
  // One fetch line per thread, indexed like the code lines (column + 272).
  static thread_local uint16_t px[kPpuLineColumns];
  uint16_t *dst = screen ? ppu->bg_sub : ppu->bg_main;
  for (int i = 0; i < spans.nspan; i++) {
    if ((spans.mask >> i) & 1) continue;
    int x0 = spans.edge[i], x1 = spans.edge[i + 1];
    ppu_fetch_layer_line(ppu, layer, line, screen, x0, x1, px);
    for (int x = x0; x < x1; x++) {
      uint16_t v = px[x + 272];
      if (!v) continue;
      // Example: mode 1 BG2 with the priority bit and low byte 0x25 gives 0xB100 | 0x25 = 0xB125.
      uint16_t code = (uint16_t)(((v & kPpuPxPrio) ? high : low) | (v & 0xFF));
      if (code > dst[x + 272]) dst[x + 272] = code;
    }
  }
}

void PpuDrawBackgrounds(Ppu *ppu, int line, int screen) {
  int mode = ppu->bgmode & 7;
  if (mode == 7) {
    // Mode 7 needs its line origin before the fetch; equal bases give BG1 one rank whatever the
    // priority bit.
    ppu_mode7_line_origin(ppu, line);
    ppu_draw_layer_codes(ppu, line, screen, 0, 0x5000, 0x5000);
    if (ppu->sprites_on_line) PpuDrawSprites(ppu, line, screen, false);
    return;
  }
  if (mode > 3) return;
  if (ppu->sprites_on_line) PpuDrawSprites(ppu, line, screen, true);
  for (int layer = 0; layer < 4; layer++) {
    uint16_t high = kHigh[mode][layer];
    // BG3's priority pixels rise to 0xF200, above every table code.
    if (mode == 1 && layer == 2 && (ppu->bgmode & 8)) high = 0xF200;
    // Layers with a zero base are absent in this mode and skipped.
    if (high) ppu_draw_layer_codes(ppu, line, screen, layer, high, kLow[mode][layer]);
  }
}
