// Shared pieces of the tile-batched background renderers.
#pragma once
#include <cstdint>

#include "console/ppu.h"

// One layer of one line, set up once and then drawn span by span. The last
// decoded tile row is kept, so a mosaic block or a span boundary inside a
// tile does not decode it again.
struct PpuBgLayer {
  const uint16_t *vram;
  int layer, bpp, shift;
  bool big, mosaic, opt, shadow;
  uint8_t sc;
  int char_base, hofs, vofs, y, mosaic_size, pal_shift, index_add;
  uint16_t high, low, opt_enable;
  uint8_t capture;           // bit 0 layer capture plane, bit 1 BG1 palette plane
  int capture_row;
  int memo_key;
  bool memo_any;
  uint8_t memo_palette;      // palette << 4 of the kept tile row
  uint64_t memo_colors;      // its 8 colours, byte i = pixel i
  uint16_t memo_codes[8];
};

void ppu_bg_layer_setup(const Ppu *ppu, int layer, int line, int depth, uint16_t high,
                        uint16_t low, PpuBgLayer *c);
void ppu_bg_draw_span(Ppu *ppu, PpuBgLayer *c, uint16_t *line_buf, int x0, int x1, int offset);
// Overlay capture of layer k: begin points the target at the overlay line
// when the overlay rectangle holds the line; end writes and merges it.
bool ppu_bg_overlay_begin(Ppu *ppu, int k, int line, uint16_t **target);
void ppu_bg_overlay_end(Ppu *ppu, int k, int line, int screen);
void ppu_draw_mode7(Ppu *ppu, int line, int screen);
void PpuCaptureBackground_4bpp(Ppu *ppu, int line, int screen, int layer);

// Widescreen margin rules of the renderers.
int PpuWidescreenLayerWorldBandAt(const Ppu *ppu, int layer, int line);
int PpuWidescreenLayerElasticBandAt(const Ppu *ppu, int layer, int line);
bool ppu_bg_anchor_spans(const Ppu *ppu, int layer, int line, PpuWindows *spans);
void PpuApplyMarginGap(const Ppu *ppu, int layer, int line, PpuWindows *spans);
bool ppu_bg_hud_split(const Ppu *ppu, int line, PpuWindows *spans);
bool ppu_bg_policy_applies(const Ppu *ppu, int layer, int line);
void ppu_bg_policy_merge(const Ppu *ppu, int layer, int line, const uint16_t *scratch,
                         uint16_t *dst);
