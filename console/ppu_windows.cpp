// Window span lists: the line cut into spans at the window edges, with a
// mask bit per span telling whether the layer is cut away there (for the
// colour window: whether the span lies inside it).
#include <cstring>

#include "console/ppu.h"

static uint8_t ppu_window_nibble(const Ppu *ppu, int layer) {
  // Layers 0-1 read w12sel, layers 2-3 read w34sel and later layers read wobjsel. An odd layer
  // takes the high nibble. Example: layer 3 gives w34sel >> 4.
  uint8_t sel = layer < 2 ? ppu->w12sel : layer < 4 ? ppu->w34sel : ppu->wobjsel;
  return (uint8_t)((sel >> (4 * (layer & 1))) & 0x0F);
}

static uint8_t ppu_window_logic(const Ppu *ppu, int layer) {
  return layer < 4 ? (uint8_t)((ppu->wbglog >> (2 * layer)) & 3)
                   : (uint8_t)((ppu->wobjlog >> (2 * (layer - 4))) & 3);
}

static void ppu_layer_span_margins(const Ppu *ppu, int layer, int line, int extra_left,
                                   int extra_right, int *l, int *r) {
  ppu_layer_margins(ppu, layer, line, extra_left, extra_right, l, r);
}

// Produces one span covering the whole widened line with mask 0, so nothing is cut. Example:
// margins of 64 give edges -64 and 320.
void PpuWindows_Clear(PpuWindows *spans, const Ppu *ppu, int layer, int line) {
  int l, r;
  ppu_layer_span_margins(ppu, layer, line, ppu->extraLeft, ppu->extraRight, &l, &r);
  std::memset(spans, 0, sizeof(*spans));
  spans->edge[0] = (int16_t)-l;
  spans->edge[1] = (int16_t)(256 + r);
  spans->nspan = 1;
}

// Keeps the edges sorted and distinct. Edges at or beyond either end are ignored, and once 8 edges
// exist no more are added.
static void ppu_insert_edge(PpuWindows *w, int edge) {
  int count = w->nspan + 1;
  if (edge <= w->edge[0] || edge >= w->edge[count - 1]) return;
  int i = 0;
  while (w->edge[i] < edge) i++;
  if (w->edge[i] == edge || count >= 8) return;
  std::memmove(&w->edge[i + 1], &w->edge[i], (size_t)(count - i) * sizeof(int16_t));
  w->edge[i] = (int16_t)edge;
  w->nspan++;
}

void PpuWindows_CalcWithExtra(PpuWindows *spans, const Ppu *ppu, int layer, int line, int extra_left,
                              int extra_right) {
  int l, r;
  ppu_layer_span_margins(ppu, layer, line, extra_left, extra_right, &l, &r);
  std::memset(spans, 0, sizeof(*spans));
  spans->edge[0] = (int16_t)-l;
  spans->edge[1] = (int16_t)(256 + r);
  spans->nspan = 1;

  int left[2] = {ppu->wh[0], ppu->wh[2]};
  int right[2] = {ppu->wh[1], ppu->wh[3]};
  bool margins = l || r;
  for (int w = 0; w < 2; w++) {
    // When the layer has margins, a window that touches screen column 0 or 255 is stretched to the
    // margin's end. Example: margin 64 turns left 0 into -64.
    if (margins) {
      if (left[w] == 0) left[w] = -l;
      if (right[w] == 255) right[w] = 255 + r;
    }
    // Expansion applies only to a window whose right is not below its left, and it is clamped to
    // the margin ends.
    if (((ppu->windowExpandLayers >> layer) & 1) && ((ppu->windowExpandWindows >> w) & 1) &&
        ppu->wh[2 * w + 1] >= ppu->wh[2 * w]) {
      left[w] = left[w] - extra_left < -l ? -l : left[w] - extra_left;
      right[w] = right[w] + extra_right > 255 + r ? 255 + r : right[w] + extra_right;
    }
  }

  uint8_t nibble = ppu_window_nibble(ppu, layer);
  // In the nibble, bits 1 and 3 enable windows 1 and 2, and bits 0 and 2 invert them.
  bool enabled[2] = {(nibble & 2) != 0, (nibble & 8) != 0};
  bool invert[2] = {(nibble & 1) != 0, (nibble & 4) != 0};
  for (int w = 0; w < 2; w++) {
    if (!enabled[w] || right[w] < left[w]) continue;
    ppu_insert_edge(spans, left[w]);
    // Right edges are inclusive, so the span boundary goes at right+1.
    ppu_insert_edge(spans, right[w] + 1);
  }
  uint8_t all = (uint8_t)((1u << spans->nspan) - 1);
  uint8_t mask[2] = {0, 0};
  for (int w = 0; w < 2; w++) {
    if (!enabled[w]) continue;
    if (right[w] >= left[w])
      for (int i = 0; i < spans->nspan; i++)
        if (spans->edge[i] >= left[w] && spans->edge[i + 1] <= right[w] + 1)
          mask[w] |= (uint8_t)(1 << i);
    if (invert[w]) mask[w] = (uint8_t)(~mask[w] & all);
  }
  if (enabled[0] && enabled[1]) {
    // Logic values 0 to 3 combine the two windows as OR, AND, XOR and XNOR.
    switch (ppu_window_logic(ppu, layer)) {
      case 0: spans->mask = mask[0] | mask[1]; break;
      case 1: spans->mask = mask[0] & mask[1]; break;
      case 2: spans->mask = mask[0] ^ mask[1]; break;
      default: spans->mask = (uint8_t)(~(mask[0] ^ mask[1]) & all); break;
    }
  } else {
    // With one window enabled, its mask stands alone. With none enabled, the mask is 0.
    spans->mask = mask[0] | mask[1];
  }
}
