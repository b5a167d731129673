// Overlay capture of the background renderers: a layer under a bound
// overlay rectangle is drawn into its overlay line, written to the overlay
// surface and merged back into the screen.
#include <cstring>

#include "console/ppu.h"
#include "console/ppu_bg_fast.h"

static bool ppu_overlay_holds(const Ppu *ppu, int k, int line) {
  const OverlayCapture &rc = ppu->overlayCapture[k];
  return ppu->overlayPixels[k] && ppu->overlayPitch[k] && rc.x1 > rc.x0 && rc.y1 > rc.y0 &&
         rc.y0 < line && line <= rc.y1;
}

// Merges an overlay line into the screen buffer over the filled columns,
// leaving out the rectangle's columns when it keeps its pixels for itself.
static void ppu_overlay_merge(Ppu *ppu, int k, uint16_t *dst) {
  const OverlayCapture &rc = ppu->overlayCapture[k];
  int m = ppu->extraSpace < (int)kPpuMarginMax ? ppu->extraSpace : (int)kPpuMarginMax;
  int first = (272 - m) & ~3, end = (m + 531) & ~3;
  if (end > kPpuLineColumns) end = kPpuLineColumns;
  const uint16_t *src = ppu->overlay_line[k];
  for (int i = first; i < end; i++) {
    int x = i - 272;
    if ((rc.exclusive & 1) && x >= rc.x0 && x < rc.x1) continue;
    if (src[i] > dst[i]) dst[i] = src[i];
  }
}

bool ppu_bg_overlay_begin(Ppu *ppu, int k, int line, uint16_t **target) {
  if (!ppu_overlay_holds(ppu, k, line)) return false;
  std::memset(ppu->overlay_line[k], 0, sizeof(ppu->overlay_line[k]));
  *target = ppu->overlay_line[k];
  return true;
}

void ppu_bg_overlay_end(Ppu *ppu, int k, int line, int screen) {
  if (screen == 0) PpuWriteOverlayRenderLine(ppu, k, line);
  ppu_overlay_merge(ppu, k, screen ? ppu->bg_sub : ppu->bg_main);
}

