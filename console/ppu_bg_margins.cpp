// What the background renderers put in the widescreen margins beyond the
// layer's own scrolled tilemap: anchor bands, the HUD split of BG3, the
// margin gap, and the policies and bands that remap a drawn line (elastic,
// world mirror, stretch, repeat, mirror). All of it is inert without
// margins.
#include <cstring>

#include "console/ppu.h"
#include "console/ppu_bg_fast.h"
#include "console/ppu_internal.h"

// Anchor bands of the widescreen margins: the picture left of split column
// s is drawn extra-left columns further left, the picture from split column
// t extra-right columns further right (the full frame margin on both sides
// while the HUD is always visible), and the columns they leave between stay
// empty. Applies only where the layer's window is off.
bool ppu_bg_anchor_spans(const Ppu *ppu, int layer, int line, PpuWindows *spans) {
  int slot = ppu_band_holds(ppu->anchorBandStart[0][layer], ppu->anchorBandEnd[0][layer], line)   ? 0
             : ppu_band_holds(ppu->anchorBandStart[1][layer], ppu->anchorBandEnd[1][layer], line) ? 1
                                                                                                  : -1;
  if (slot < 0) return false;
  const int s = ppu->anchorLeft[slot][layer], t = ppu->anchorRight[slot][layer];
  if (!s || s >= t) return false;
  // With the HUD always visible the split reaches the frame's edges, which
  // the composer then shows for this layer.
  const bool wide = (ppu->hudSplit & 0x80) && ppu->extraSpace;
  const int l = wide ? ppu->extraSpace : ppu->extraLeft, r = wide ? ppu->extraSpace : ppu->extraRight;
  if (!l && !r) return false;
  const int e0 = wide ? -l : spans->edge[0], e1 = wide ? 256 + r : spans->edge[1];
  const int cut[6] = {e0, s - l, s, t, t + r, e1};
  const int16_t offset[5] = {(int16_t)l, 0, 0, 0, (int16_t)-r};
  const bool masked[5] = {false, true, false, true, false};
  PpuWindows out;
  std::memset(&out, 0, sizeof(out));
  out.edge[0] = (int16_t)e0;
  for (int i = 0; i < 5; i++) {
    int a = cut[i] < e0 ? e0 : cut[i] > e1 ? e1 : cut[i];
    int b = cut[i + 1] < e0 ? e0 : cut[i + 1] > e1 ? e1 : cut[i + 1];
    if (a >= b) continue;
    out.offset[out.nspan] = offset[i];
    if (masked[i]) out.mask |= (uint8_t)(1 << out.nspan);
    out.nspan++;
    out.edge[out.nspan] = (int16_t)b;
  }
  if (!out.nspan) return false;
  *spans = out;
  return true;
}

// The common preconditions of the world mirror and elastic bands.
static bool ppu_band_layer_eligible(const Ppu *ppu, int layer, int line) {
  if (!ppu->extraLeft && !ppu->extraRight) return false;
  const uint8_t bit = (uint8_t)(1 << layer);
  if (ppu->widescreenLayerMask && !(ppu->widescreenLayerMask & bit)) return false;
  if ((ppu->layerClampMask | ppu->layerMirrorMask | ppu->layerRepeatMask) & bit) return false;
  if (ppu_band_holds(ppu->clampBandStart[layer], ppu->clampBandEnd[layer], line) ||
      ppu_band_holds(ppu->repeatBandStart[layer], ppu->repeatBandEnd[layer], line) ||
      ppu_band_holds(ppu->stretchBandStart[layer], ppu->stretchBandEnd[layer], line))
    return false;
  if (layer == 2 && !(ppu->bg3WidenLine && line >= ppu->bg3WidenLine)) return false;
  return true;
}

int PpuWidescreenLayerWorldBandAt(const Ppu *ppu, int layer, int line) {
  if (!ppu_band_layer_eligible(ppu, layer, line)) return -1;
  for (int slot = 0; slot < 2; slot++)
    if (ppu_band_holds(ppu->worldMirrorStart[slot][layer], ppu->worldMirrorEnd[slot][layer], line) &&
        ppu->worldMirrorX0[slot][layer] < ppu->worldMirrorX1[slot][layer])
      return slot;
  return -1;
}

int PpuWidescreenLayerElasticBandAt(const Ppu *ppu, int layer, int line) {
  if (!ppu_band_layer_eligible(ppu, layer, line)) return -1;
  for (int slot = 0; slot < 6; slot++)
    if (ppu->elasticSegmentCount[slot][layer] &&
        ppu_band_holds(ppu->elasticBandStart[slot][layer], ppu->elasticBandEnd[slot][layer], line))
      return slot;
  return -1;
}

// Splits span i at column x (edge[i] < x < edge[i + 1]); both halves keep
// its mask bit and offset.
static void ppu_span_split(PpuWindows *spans, int i, int x) {
  if (spans->nspan >= 7) return;
  const int n = spans->nspan;
  std::memmove(&spans->edge[i + 2], &spans->edge[i + 1], (size_t)(n - i) * sizeof(int16_t));
  std::memmove(&spans->offset[i + 1], &spans->offset[i], (size_t)(n - i) * sizeof(int16_t));
  spans->edge[i + 1] = (int16_t)x;
  const uint8_t low = (uint8_t)(spans->mask & ((1u << (i + 1)) - 1));
  const uint8_t high = (uint8_t)((spans->mask >> i) << (i + 1));
  spans->mask = (uint8_t)(low | high);
  spans->nspan++;
}

void PpuApplyMarginGap(const Ppu *ppu, int layer, int line, PpuWindows *spans) {
  const int gap_left = ppu->marginGapLeft[layer], gap_right = ppu->marginGapRight[layer];
  if (!gap_left && !gap_right) return;
  int l, r;
  ppu_layer_margins(ppu, layer, line, ppu->extraLeft, ppu->extraRight, &l, &r);
  if (!l && !r) return;
  for (int i = 0; i < spans->nspan; i++) {
    if (spans->edge[i] < 0 && spans->edge[i + 1] > 0) ppu_span_split(spans, i, 0);
    else if (spans->edge[i] < 256 && spans->edge[i + 1] > 256) ppu_span_split(spans, i, 256);
  }
  for (int i = 0; i < spans->nspan; i++) {
    if (spans->edge[i + 1] <= 0) spans->offset[i] = (int16_t)(spans->offset[i] - gap_left);
    else if (spans->edge[i] > 255) spans->offset[i] = (int16_t)(spans->offset[i] + gap_right);
  }
}

// The HUD lines of BG3: its left part is drawn against the left edge of the
// widened picture and its right part against the right edge.
bool ppu_bg_hud_split(const Ppu *ppu, int line, PpuWindows *spans) {
  const int h = ppu->hudSplit & 0x7F, m = ppu->extraSpace;
  if (!(line < h) || !m) return false;
  const bool single = spans->nspan == 1 && !spans->mask;
  if (!(ppu->hudSplit & 0x80) && !single) return false;
  const int f = ppu->hudLeftEdge, e = ppu->hudRightEdge;
  const int cut[6] = {-m, f - m, f, e, e + m, 256 + m};
  const int16_t offset[5] = {(int16_t)m, 0, 0, 0, (int16_t)-m};
  PpuWindows out;
  std::memset(&out, 0, sizeof(out));
  out.edge[0] = (int16_t)-m;
  for (int i = 0; i < 5; i++) {
    if (cut[i] >= cut[i + 1]) continue;
    out.offset[out.nspan] = offset[i];
    if (i == 1 || i == 3) out.mask |= (uint8_t)(1 << out.nspan);
    out.nspan++;
    out.edge[out.nspan] = (int16_t)cut[i + 1];
  }
  if (!out.nspan) return false;
  *spans = out;
  return true;
}

bool ppu_bg_policy_applies(const Ppu *ppu, int layer, int line) {
  const uint8_t bit = (uint8_t)(1 << layer);
  return PpuWidescreenLayerElasticBandAt(ppu, layer, line) >= 0 ||
         PpuWidescreenLayerWorldBandAt(ppu, layer, line) >= 0 ||
         ppu_band_holds(ppu->repeatBandStart[layer], ppu->repeatBandEnd[layer], line) ||
         ppu_band_holds(ppu->stretchBandStart[layer], ppu->stretchBandEnd[layer], line) ||
         ((ppu->layerMirrorMask | ppu->layerRepeatMask) & bit);
}

static inline void ppu_merge_column(uint16_t *dst, const uint16_t *scratch, int j, int src) {
  uint16_t v = scratch[src + 272];
  if (v > dst[j + 272]) dst[j + 272] = v;
}

void ppu_bg_policy_merge(const Ppu *ppu, int layer, int line, const uint16_t *scratch,
                         uint16_t *dst) {
  const int el = ppu->extraLeft, er = ppu->extraRight, m = ppu->extraSpace;
  const int elastic = PpuWidescreenLayerElasticBandAt(ppu, layer, line);
  if (elastic >= 0) {
    const int count = ppu->elasticSegmentCount[elastic][layer] < 8 ? ppu->elasticSegmentCount[elastic][layer] : 8;
    for (int k = 0; k < count; k++) {
      const ElasticSegment &s = ppu->elasticSegments[elastic][layer][k];
      const int a = s.srcX0, b = s.srcX1, c = s.dstX0, d = s.dstX1;
      if (a >= b || c >= d) continue;
      const int j0 = c > -el ? c : -el, j1 = d < 256 + er ? d : 256 + er;
      for (int j = j0; j < j1; j++) {
        const int src = a + (int)((int64_t)(2 * (j - c) + 1) * (b - a) / (2 * (d - c)));
        if (src >= 0 && src <= 255) ppu_merge_column(dst, scratch, j, src);
      }
    }
    return;
  }
  const int world = PpuWidescreenLayerWorldBandAt(ppu, layer, line);
  if (world >= 0) {
    const int p = ppu->worldMirrorX0[world][layer] - ppu->bghofs[layer];
    const int q = ppu->worldMirrorX1[world][layer] - ppu->bghofs[layer];
    for (int i = -el; i < 256 + er; i++) {
      const int k = i < p ? 2 * p - i - 1 : i >= q ? 2 * q - i - 1 : i;
      if (p <= k && k < q && k >= -el && k < 256 + er) ppu_merge_column(dst, scratch, i, k);
    }
    return;
  }
  if (ppu_band_holds(ppu->stretchBandStart[layer], ppu->stretchBandEnd[layer], line)) {
    for (int j = -m; j < 256 + m; j++) {
      int src = 256 * (j + m) / (256 + 2 * m);
      ppu_merge_column(dst, scratch, j, src < 255 ? src : 255);
    }
    return;
  }
  for (int x = 0; x < 256; x++) ppu_merge_column(dst, scratch, x, x);
  const uint8_t bit = (uint8_t)(1 << layer);
  const bool repeat_band = ppu_band_holds(ppu->repeatBandStart[layer], ppu->repeatBandEnd[layer], line);
  const bool repeat = repeat_band || (ppu->layerRepeatMask & bit);
  const bool mirror = !repeat && (ppu->layerMirrorMask & bit);
  if (!repeat && !mirror) return;
  const int left = repeat_band ? m : el, right = repeat_band ? m : er;
  for (int x = -left; x < 0; x++) ppu_merge_column(dst, scratch, x, repeat ? x + 256 : -x);
  for (int x = 256; x < 256 + right; x++) ppu_merge_column(dst, scratch, x, repeat ? x - 256 : 510 - x);
}
