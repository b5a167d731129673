// Widescreen and overlay setters: each writes the PPU's widescreen block
// within the limits the line renderer relies on (margins at most 272 columns,
// slot and layer indices in range, elastic segments ordered and inside the
// 256 source columns).
#include "video/hd/ppu_ws_settings.h"

#include <climits>
#include <cstring>

#include "platform/env_switch.h"

// Zeroes the per-layer policy state: the clamp, mirror and repeat masks, every clamp, repeat,
// stretch, anchor, world-mirror and elastic band with its segments, the margin gaps, the viewport
// insets and the window expansion. The HUD fields, sprite hints, overlays, mode-2 capture and line
// enhancer are left alone. Both extra-space setters call it, so any change of margin width drops
// the policies set for the old width.
static void ppu_ws_clear_policies(Ppu *ppu) {
  ppu->layerClampMask = ppu->layerMirrorMask = ppu->layerRepeatMask = 0;
  std::memset(ppu->clampBandStart, 0, sizeof(ppu->clampBandStart));
  std::memset(ppu->clampBandEnd, 0, sizeof(ppu->clampBandEnd));
  std::memset(ppu->repeatBandStart, 0, sizeof(ppu->repeatBandStart));
  std::memset(ppu->repeatBandEnd, 0, sizeof(ppu->repeatBandEnd));
  std::memset(ppu->stretchBandStart, 0, sizeof(ppu->stretchBandStart));
  std::memset(ppu->stretchBandEnd, 0, sizeof(ppu->stretchBandEnd));
  std::memset(ppu->anchorBandStart, 0, sizeof(ppu->anchorBandStart));
  std::memset(ppu->anchorBandEnd, 0, sizeof(ppu->anchorBandEnd));
  std::memset(ppu->anchorLeft, 0, sizeof(ppu->anchorLeft));
  std::memset(ppu->anchorRight, 0, sizeof(ppu->anchorRight));
  std::memset(ppu->marginGapLeft, 0, sizeof(ppu->marginGapLeft));
  std::memset(ppu->marginGapRight, 0, sizeof(ppu->marginGapRight));
  std::memset(ppu->worldMirrorStart, 0, sizeof(ppu->worldMirrorStart));
  std::memset(ppu->worldMirrorEnd, 0, sizeof(ppu->worldMirrorEnd));
  std::memset(ppu->worldMirrorX0, 0, sizeof(ppu->worldMirrorX0));
  std::memset(ppu->worldMirrorX1, 0, sizeof(ppu->worldMirrorX1));
  std::memset(ppu->elasticBandStart, 0, sizeof(ppu->elasticBandStart));
  std::memset(ppu->elasticBandEnd, 0, sizeof(ppu->elasticBandEnd));
  std::memset(ppu->elasticSegmentCount, 0, sizeof(ppu->elasticSegmentCount));
  std::memset(ppu->elasticSegments, 0, sizeof(ppu->elasticSegments));
  std::memset(ppu->viewportInsetLeft, 0, sizeof(ppu->viewportInsetLeft));
  std::memset(ppu->viewportInsetRight, 0, sizeof(ppu->viewportInsetRight));
  ppu->windowExpandLayers = ppu->windowExpandWindows = 0;
}

// Assumes lo <= hi. The callers pass 0 and an unsigned width, or 0 and 16.
static int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Caps the width at kPpuMarginMax and gives that full width to both sides. For example, n = 300
// stores 272 in extraSpace, extraLeft and extraRight. Afterwards it clears the layer policies.
void PpuSetExtraSpace(Ppu *ppu, uint16_t n) {
  if (!ppu) return;
  uint16_t m = n > kPpuMarginMax ? (uint16_t)kPpuMarginMax : n;
  ppu->extraSpace = ppu->extraLeft = ppu->extraRight = m;
  ppu_ws_clear_policies(ppu);
}

// Stores only the capped total and sets both sides to 0. PpuSetExtraSideSpace has to follow to
// hand columns to the left and right.
void PpuSetExtraSpaceCentered(Ppu *ppu, uint16_t n) {
  if (!ppu) return;
  ppu->extraSpace = n > kPpuMarginMax ? (uint16_t)kPpuMarginMax : n;
  ppu->extraLeft = ppu->extraRight = 0;
  ppu_ws_clear_policies(ppu);
}

// Clamps each side on its own to [0, extraSpace] and x to [0, 16]. With extraSpace 64, left -5
// becomes 0 and right 100 becomes 64. Unlike the whole-width setters, this one keeps the layer
// policies.
void PpuSetExtraSideSpace(Ppu *ppu, int left, int right, int x) {
  if (!ppu) return;
  ppu->extraLeft = (uint16_t)clamp_int(left, 0, ppu->extraSpace);
  ppu->extraRight = (uint16_t)clamp_int(right, 0, ppu->extraSpace);
  ppu->extraSideParam = (uint8_t)clamp_int(x, 0, 16);
}

// -2 means the environment has not been read yet. -1 means the variable was absent. Any other
// value is the parsed result.
static int s_ws_extra_override = -2;

// Leading blanks, one sign, then digits up to the first other character; a
// value past the int range saturates rather than overflowing.
static int ppu_ws_parse_extra(const char *text) {
  while (*text == ' ' || *text == '\t') text++;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long v = 0;
  while (*text >= '0' && *text <= '9') {
    // Accumulation stops once v reaches INT_MAX + 1, so v stays far below the long long limit.
    // Later digits are still consumed.
    if (v < (long long)INT_MAX + 1) v = v * 10 + (*text - '0');
    text++;
  }
  // A magnitude up to INT_MAX + 1 negates exactly, so "-2147483648" gives INT_MIN, and anything
  // larger also gives INT_MIN. Text with no digits gives 0.
  if (negative) return v > (long long)INT_MAX + 1 ? INT_MIN : (int)-v;
  // Positive values cap at kPpuMarginMax. For example, "  +12abc" gives 12 and "999" gives the
  // cap.
  return v > kPpuMarginMax ? kPpuMarginMax : (int)v;
}

// Reads the variable only on the first call after start-up or after a forget. Every later call
// returns the cached value.
int PpuWsExtraOverride(void) {
  if (s_ws_extra_override == -2) {
    const char *v = env_switch_value("HALVEX_WS_EXTRA");
    // A null result from env_switch_value caches -1.
    s_ws_extra_override = v ? ppu_ws_parse_extra(v) : -1;
  }
  return s_ws_extra_override;
}

// Puts the sentinel back, so the next PpuWsExtraOverride reads the environment again.
void PpuWsExtraOverrideForget(void) { s_ws_extra_override = -2; }

void PpuSetWidescreenHudSplit(Ppu *ppu, uint8_t line, uint8_t left, uint8_t right) {
  if (!ppu) return;
  uint8_t v = (left != 0 && left < right) ? (uint8_t)(line & 0x7F) : 0;
  ppu->hudSplit = (uint8_t)((ppu->hudSplit & 0x80) | v);
  ppu->hudOamBandLine = v;
  ppu->hudLeftEdge = left;
  ppu->hudRightEdge = right;
}

// Changes only bit 7, so the split line set by PpuSetWidescreenHudSplit survives.
void PpuSetWidescreenHudAlwaysVisible(Ppu *ppu, bool on) {
  if (!ppu) return;
  ppu->hudSplit = (uint8_t)((ppu->hudSplit & 0x7F) | (on ? 0x80 : 0));
}

// Same edge test as the HUD split, but the line keeps all 8 bits and hudSplit is not touched.
void PpuSetWsHudOamBand(Ppu *ppu, uint8_t line, uint8_t left, uint8_t right) {
  if (!ppu) return;
  ppu->hudOamBandLine = (left != 0 && left < right) ? line : 0;
  ppu->hudLeftEdge = left;
  ppu->hudRightEdge = right;
}

// Always starts at sprite 0. The count is capped at the 128 OAM entries.
void PpuSetWsHudOamShift(Ppu *ppu, uint8_t count) {
  if (!ppu) return;
  ppu->hudOamShiftFirst = 0;
  ppu->hudOamShiftCount = count > 128 ? 128 : count;
}

// Clips a sprite range to the 128 entries. For example, first 120 with count 20 becomes 120 and 8.
// A start past the table, or a zero count, stores an empty range.
static void ppu_ws_range(uint8_t first, uint8_t count, uint8_t *out_first, uint8_t *out_count) {
  if (first >= 128 || count == 0) {
    *out_first = *out_count = 0;
    return;
  }
  *out_first = first;
  *out_count = count > 128 - first ? (uint8_t)(128 - first) : count;
}

// The first of two independent shift ranges. The same pair of fields is also written by
// PpuSetWsHudOamShift.
void PpuSetWsHudOamShiftRange(Ppu *ppu, uint8_t first, uint8_t count) {
  if (ppu) ppu_ws_range(first, count, &ppu->hudOamShiftFirst, &ppu->hudOamShiftCount);
}

// The second range, kept in separate fields, so both can be active at once.
void PpuSetWsHudOamShiftRange2(Ppu *ppu, uint8_t first, uint8_t count) {
  if (ppu) ppu_ws_range(first, count, &ppu->hudOamShiftFirst2, &ppu->hudOamShiftCount2);
}

void PpuSetWidescreenBg3Widen(Ppu *ppu, uint8_t line) {
  if (ppu) ppu->bg3WidenLine = line;
}
// Keeps only bits 0-3.
void PpuSetWidescreenLayerMask(Ppu *ppu, uint8_t mask) {
  if (ppu) ppu->widescreenLayerMask = mask & 0x0F;
}
// The clamp, mirror and repeat masks are stored whole and independently. Setting one does not
// clear a bit in another.
void PpuSetWidescreenLayerClamp(Ppu *ppu, uint8_t mask) {
  if (ppu) ppu->layerClampMask = mask;
}
void PpuSetWidescreenLayerMirror(Ppu *ppu, uint8_t mask) {
  if (ppu) ppu->layerMirrorMask = mask;
}
void PpuSetWidescreenLayerRepeat(Ppu *ppu, uint8_t mask) {
  if (ppu) ppu->layerRepeatMask = mask;
}

// A layer above 3 is ignored. Start and end are stored without ordering, as the header describes.
void PpuSetWidescreenLayerClampBand(Ppu *ppu, uint8_t layer, uint8_t start, uint8_t end) {
  if (!ppu || layer > 3) return;
  ppu->clampBandStart[layer] = start;
  ppu->clampBandEnd[layer] = end;
}
void PpuSetWidescreenLayerRepeatBand(Ppu *ppu, uint8_t layer, uint8_t start, uint8_t end) {
  if (!ppu || layer > 3) return;
  ppu->repeatBandStart[layer] = start;
  ppu->repeatBandEnd[layer] = end;
}
void PpuSetWidescreenLayerStretchBand(Ppu *ppu, uint8_t layer, uint8_t start, uint8_t end) {
  if (!ppu || layer > 3) return;
  ppu->stretchBandStart[layer] = start;
  ppu->stretchBandEnd[layer] = end;
}
void PpuSetWidescreenLayerMarginGap(Ppu *ppu, uint8_t layer, uint8_t left, uint8_t right) {
  if (!ppu || layer > 3) return;
  ppu->marginGapLeft[layer] = left;
  ppu->marginGapRight[layer] = right;
}
void PpuSetWidescreenLayerViewportInset(Ppu *ppu, uint8_t layer, uint8_t left, uint8_t right) {
  if (!ppu || layer > 3) return;
  ppu->viewportInsetLeft[layer] = left;
  ppu->viewportInsetRight[layer] = right;
}

// Slots 0 and 1 only. The band is accepted only when left is nonzero, start < end and left <
// right. Otherwise all four fields are zeroed, which also clears a slot set earlier.
void PpuSetWidescreenLayerAnchorBandSlot(Ppu *ppu, uint8_t slot, uint8_t layer, uint8_t start,
                                         uint8_t end, uint8_t left, uint8_t right) {
  if (!ppu || slot > 1 || layer > 3) return;
  bool ok = left != 0 && start < end && left < right;
  ppu->anchorBandStart[slot][layer] = ok ? start : 0;
  ppu->anchorBandEnd[slot][layer] = ok ? end : 0;
  ppu->anchorLeft[slot][layer] = ok ? left : 0;
  ppu->anchorRight[slot][layer] = ok ? right : 0;
}
// Slot 0 shorthand.
void PpuSetWidescreenLayerAnchorBand(Ppu *ppu, uint8_t layer, uint8_t start, uint8_t end,
                                     uint8_t left, uint8_t right) {
  PpuSetWidescreenLayerAnchorBandSlot(ppu, 0, layer, start, end, left, right);
}

// Accepts the band only when both the line range and the x range are non-empty, and zeroes the
// slot otherwise.
void PpuSetWidescreenLayerWorldMirrorBandSlot(Ppu *ppu, uint8_t slot, uint8_t layer, uint8_t start,
                                              uint8_t end, uint16_t x0, uint16_t x1) {
  if (!ppu || slot > 1 || layer > 3) return;
  bool ok = start < end && x0 < x1;
  ppu->worldMirrorStart[slot][layer] = ok ? start : 0;
  ppu->worldMirrorEnd[slot][layer] = ok ? end : 0;
  ppu->worldMirrorX0[slot][layer] = ok ? x0 : 0;
  ppu->worldMirrorX1[slot][layer] = ok ? x1 : 0;
}
void PpuSetWidescreenLayerWorldMirrorBand(Ppu *ppu, uint8_t layer, uint8_t start, uint8_t end,
                                          uint16_t x0, uint16_t x1) {
  PpuSetWidescreenLayerWorldMirrorBandSlot(ppu, 0, layer, start, end, x0, x1);
}

// Checks the line band, a count of 1-8 and each segment: the source span must be non-empty inside
// 0-256 and the destination span non-empty. Destination spans must come in order, and they may
// touch but not overlap. Destinations have no lower bound. For example, {0,128,-64,128} then
// {128,256,128,320} passes.
static bool ppu_ws_elastic_ok(uint8_t start, uint8_t end, const ElasticSegment *segs,
                              uint8_t count) {
  if (start >= end || !segs || count < 1 || count > 8) return false;
  for (int i = 0; i < count; i++) {
    const ElasticSegment &s = segs[i];
    if (s.srcX0 < 0 || s.srcX0 >= s.srcX1 || s.srcX1 > 256 || s.dstX0 >= s.dstX1) return false;
    if (i > 0 && s.dstX0 < segs[i - 1].dstX1) return false;
  }
  return true;
}

// Stores or clears a slot; true when the segments were accepted.
static bool ppu_ws_elastic_store(Ppu *ppu, int slot, int layer, uint8_t start, uint8_t end,
                                 const ElasticSegment *segs, uint8_t count) {
  bool ok = ppu_ws_elastic_ok(start, end, segs, count);
  // The whole slot is zeroed first, so no segment beyond the new count survives from an earlier,
  // longer set. A refused set leaves the slot empty.
  std::memset(ppu->elasticSegments[slot][layer], 0, sizeof(ppu->elasticSegments[slot][layer]));
  ppu->elasticBandStart[slot][layer] = ok ? start : 0;
  ppu->elasticBandEnd[slot][layer] = ok ? end : 0;
  ppu->elasticSegmentCount[slot][layer] = ok ? count : 0;
  // Only count segments are copied, and only after validation.
  if (ok) std::memcpy(ppu->elasticSegments[slot][layer], segs, count * sizeof(ElasticSegment));
  return ok;
}

// Elastic bands have slots 0-5, while anchor and world-mirror bands have 0-1. The accept result is
// dropped here.
void PpuSetWidescreenLayerElasticBandSlot(Ppu *ppu, uint8_t slot, uint8_t layer, uint8_t start,
                                          uint8_t end, const ElasticSegment *segs, uint8_t count) {
  if (!ppu || slot > 5 || layer > 3) return;
  ppu_ws_elastic_store(ppu, slot, layer, start, end, segs, count);
}
void PpuSetWidescreenLayerElasticBand(Ppu *ppu, uint8_t layer, uint8_t start, uint8_t end,
                                      const ElasticSegment *segs, uint8_t count) {
  PpuSetWidescreenLayerElasticBandSlot(ppu, 0, layer, start, end, segs, count);
}

// Splits the line into anchored edges and stretched middles: the left part
// keeps its size against the left edge of the widened line, the right part
// against the right edge, and the spans between are stretched to meet them.
bool PpuSetWidescreenLayerElasticSplitBandSlot(Ppu *ppu, uint8_t slot, uint8_t layer, uint8_t start,
                                               uint8_t end, uint16_t l0, uint16_t l1, uint16_t r0,
                                               uint16_t r1) {
  if (!ppu || slot > 5 || layer > 3) return false;
  ElasticSegment segs[8];
  int n = 0;
  auto add = [&](int s0, int s1, int d0, int d1) {
    segs[n++] = ElasticSegment{(int16_t)s0, (int16_t)s1, (int16_t)d0, (int16_t)d1};
  };
  // Both halves empty means an identity segment covering all 256 columns.
  if (l0 >= l1 && r0 >= r1) {
    add(0, 256, 0, 256);
  } else if (l0 < l1 && l1 <= r0 && r0 < r1 && r1 <= 256) {
    const int L = ppu->extraLeft, R = ppu->extraRight;
    // The part left of l0 keeps its width and is shifted L columns left. For example, with L = 32
    // and l0 = 16, source 0-16 goes to -32..-16.
    if (l0 > 0) add(0, l0, -L, -L + l0);
    // When l0 is 0, both branches give -L. The stretched left span always ends at l1, so its
    // destination is L columns wider than its source.
    add(l0, l1, l0 == 0 ? -L : -L + l0, l1);
    // The middle is copied one-to-one, and only when it is non-empty.
    if (l1 < r0) add(l1, r0, l1, r0);
    // The right stretched span grows by R. For example, with r0 = 192, r1 = 256 and R = 32, it
    // goes to 192..288.
    add(r0, r1, r0, r1 + R);
    // The tail after r1 keeps its width, shifted R right. There are at most five segments, which
    // stays within the limit of eight.
    if (r1 <= 255) add(r1, 256, r1 + R, 256 + R);
  } else {
    // A malformed split clears the slot and reports false.
    ppu_ws_elastic_store(ppu, slot, layer, 0, 0, nullptr, 0);
    return false;
  }
  // Can still fail when start >= end. The slot is cleared in that case too.
  return ppu_ws_elastic_store(ppu, slot, layer, start, end, segs, (uint8_t)n);
}

// Keeps 6 layer bits and 2 window bits.
void PpuSetWidescreenWindowExpansion(Ppu *ppu, uint8_t layers, uint8_t windows) {
  if (!ppu) return;
  ppu->windowExpandLayers = layers & 0x3F;
  ppu->windowExpandWindows = windows & 3;
}

// A null table turns the hints off and zeroes them. Otherwise exactly 16 bytes are copied.
void PpuWsSetOamLeftHints(Ppu *ppu, const uint8_t hints[16]) {
  if (!ppu) return;
  ppu->oamLeftHintsOn = hints ? 1 : 0;
  if (hints) std::memcpy(ppu->oamLeftHints, hints, 16);
  else std::memset(ppu->oamLeftHints, 0, 16);
}

void PpuWsSetOamRightHints(Ppu *ppu, const uint8_t hints[16]) {
  if (!ppu) return;
  ppu->oamRightHintsOn = hints ? 1 : 0;
  if (hints) std::memcpy(ppu->oamRightHints, hints, 16);
  else std::memset(ppu->oamRightHints, 0, 16);
}

// Five surfaces, index 0-4. Unbinding also clears that surface's capture. The pitch is in bytes:
// 1024-3200 and a multiple of 4, that is 256-800 pixels per row. Binding leaves any capture
// already set in place.
bool PpuBindOverlaySurface(Ppu *ppu, unsigned index, uint32_t *pixels, size_t pitch) {
  if (!ppu || index > 4) return false;
  if (!pixels) {
    ppu->overlayPixels[index] = nullptr;
    ppu->overlayPitch[index] = 0;
    std::memset(&ppu->overlayCapture[index], 0, sizeof(OverlayCapture));
    return true;
  }
  if (pitch < 1024 || pitch > 3200 || (pitch & 3)) return false;
  ppu->overlayPixels[index] = pixels;
  ppu->overlayPitch[index] = (uint32_t)pitch;
  return true;
}

// Clamps the rectangle to x in [-272, 528) and y in [0, 240), with the sums done in 64 bits. For
// example, x = -300, w = 100 becomes -272..-200. A rectangle wholly outside is refused and leaves
// the old capture. Surface 4 starts with all 128 sprites, the others with none. No binding is
// required.
bool PpuSetOverlayCapture(Ppu *ppu, unsigned index, int x, int y, int w, int h, bool exclusive) {
  if (!ppu || index > 4 || w <= 0 || h <= 0) return false;
  long long x0 = x < -272 ? -272 : x, x1 = (long long)x + w;
  long long y0 = y < 0 ? 0 : y, y1 = (long long)y + h;
  if (x1 > 528) x1 = 528;
  if (y1 > 240) y1 = 240;
  if (!(x0 < x1 && y0 < y1)) return false;
  OverlayCapture &c = ppu->overlayCapture[index];
  c.x0 = (int16_t)x0;
  c.x1 = (int16_t)x1;
  c.y0 = (int16_t)y0;
  c.y1 = (int16_t)y1;
  c.exclusive = exclusive ? 1 : 0;
  c.oamFirst = 0;
  c.oamCount = index == 4 ? 128 : 0;
  return true;
}

// Needs a non-empty sprite capture first. Calling PpuSetOverlayCapture on index 4 afterwards
// resets the range to all 128 sprites.
bool PpuSetOverlayOamRange(Ppu *ppu, uint8_t first, uint8_t count) {
  if (!ppu || first >= 128 || count == 0 || count > 128 - first) return false;
  OverlayCapture &c = ppu->overlayCapture[4];
  if (c.x1 <= c.x0 || c.y1 <= c.y0) return false;
  c.oamFirst = first;
  c.oamCount = count;
  return true;
}

// Clears the capture rectangles only. The surfaces stay bound.
void PpuClearOverlayCaptures(Ppu *ppu) {
  if (ppu) std::memset(ppu->overlayCapture, 0, sizeof(ppu->overlayCapture));
}

// Clears pointers, pitches and captures for all five surfaces.
void PpuClearOverlayBindings(Ppu *ppu) {
  if (!ppu) return;
  std::memset(ppu->overlayPixels, 0, sizeof(ppu->overlayPixels));
  std::memset(ppu->overlayPitch, 0, sizeof(ppu->overlayPitch));
  std::memset(ppu->overlayCapture, 0, sizeof(ppu->overlayCapture));
}

void PpuSetMode2LayerCapture(Ppu *ppu, unsigned layer) {
  // Stores layer + 1, so 0 means off. Only layers 0 and 1 are accepted, and any other value turns
  // capture off.
  if (ppu) ppu->mode2CaptureLayer = layer <= 1 ? (uint8_t)(layer + 1) : 0;
}

uint8_t (*PpuGetMode2LayerCapture(Ppu *ppu))[256] {
  // Returns the captured rows only while capture is on.
  return ppu && ppu->mode2CaptureLayer ? ppu->mode2CapturePixels : nullptr;
}

// Unlike the capture, the palette rows are returned whenever ppu is non-null.
uint8_t (*PpuGetMode2Bg1Palette(Ppu *ppu))[256] { return ppu ? ppu->mode2Bg1Palette : nullptr; }

void PpuSetWidescreenLineEnhancer(Ppu *ppu, PpuLineEnhancerFn *fn, void *context) {
  if (!ppu) return;
  ppu->lineEnhancer = fn;
  // The context is dropped when fn is null.
  ppu->lineEnhancerContext = fn ? context : nullptr;
}
