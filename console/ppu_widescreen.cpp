// Margin rules of the line renderer: which layers reach into the widescreen
// margins, where sprites land there, and the sprite history that keeps a
// sprite sliding into the left margin drawn for a few frames.
#include <cstdlib>

#include "console/ppu.h"
#include "platform/env_switch.h"
#include "console/ppu_internal.h"

bool ppu_band_holds(uint8_t first, uint8_t end, int line) {
  return first < end && first <= line && line < end;
}

// Starts from the requested margin widths and zeroes both sides as soon as any rule applies to one
// of the first four layers. Those rules are: a nonzero layer mask without this layer's bit, a
// clamp, mirror or repeat bit, or a clamp, repeat or stretch band holding the line. Layers 4 and
// up keep the widths as given.
void ppu_layer_margins(const Ppu *ppu, int layer, int line, int extra_left, int extra_right,
                       int *out_left, int *out_right) {
  int l = extra_left, r = extra_right;
  if (layer < 4) {
    uint8_t bit = (uint8_t)(1 << layer);
    if (ppu->widescreenLayerMask && !(ppu->widescreenLayerMask & bit)) l = r = 0;
    if ((ppu->layerClampMask | ppu->layerMirrorMask | ppu->layerRepeatMask) & bit) l = r = 0;
    if (ppu_band_holds(ppu->clampBandStart[layer], ppu->clampBandEnd[layer], line) ||
        ppu_band_holds(ppu->repeatBandStart[layer], ppu->repeatBandEnd[layer], line) ||
        ppu_band_holds(ppu->stretchBandStart[layer], ppu->stretchBandEnd[layer], line))
      l = r = 0;
    // Layer 2 reaches into the margins only from bg3WidenLine onward. A zero bg3WidenLine keeps it
    // narrow on every line.
    if (layer == 2 && !(ppu->bg3WidenLine && line >= ppu->bg3WidenLine)) l = r = 0;
  }
  *out_left = l;
  *out_right = r;
}

// Reads bit n of a packed bitset, least significant bit first: byte n/8, bit n%8.
static bool bit128(const uint8_t *bits, int n) { return (bits[n >> 3] >> (n & 7)) & 1; }

static bool ppu_edge_clip_switch(void) {
  // -1 means the variable has not been read yet. The first call caches the answer, so later
  // changes to the environment are not seen.
  static int s_on = -1;
  if (s_on < 0) {
    s_on = env_switch_off("HALVEX_WS_OBJ_EDGE_CLIP") ? 0 : 1;
  }
  return s_on == 1;
}

// Values of 256 to 511 in the 9-bit X normally wrap to x9-512. Those below 256+extraRight stay in
// the right margin, unless right hints are on and this sprite's bit is clear. Example: extraRight
// 64 keeps 300 but turns 400 into -112.
int ppu_sprite_base_x(const Ppu *ppu, int n, int x9) {
  if (x9 < 256) return x9;
  if (x9 >= 256 + ppu->extraRight) return x9 - 512;
  if (ppu->oamRightHintsOn && !bit128(ppu->oamRightHints, n)) return x9 - 512;
  return x9;
}

bool ppu_sprite_place(const Ppu *ppu, int n, int x9, int y, int size, PpuSpritePlace *out) {
  int x = ppu_sprite_base_x(ppu, n, x9);
  bool always = (ppu->hudSplit & 0x80) != 0;
  bool shifted = false;
  // The HUD shift covers only lines above hudOamBandLine or from 224 on, and only sprites inside
  // either index range [first, first+count).
  if (ppu->hudOamBandLine && (y < ppu->hudOamBandLine || y >= 224)) {
    bool in1 = n >= ppu->hudOamShiftFirst && n < ppu->hudOamShiftFirst + ppu->hudOamShiftCount;
    bool in2 = n >= ppu->hudOamShiftFirst2 && n < ppu->hudOamShiftFirst2 + ppu->hudOamShiftCount2;
    shifted = in1 || in2;
  }
  out->left_width = ppu->extraLeft;
  out->right_width = ppu->extraRight;
  if (shifted && always) out->left_width = out->right_width = ppu->extraSpace;
  bool kept = ppu->oam_history_enabled && ppu->oam_kept[n] != 0;
  // A sprite lying wholly in the left margin, with its right edge x+size in (-left_width, 0], is
  // dropped unless its left hint bit is set or the history keeps it. Example: width 64, x -40,
  // size 16 gives -24, so it is dropped.
  if (ppu->oamLeftHintsOn && -out->left_width < x + size && x + size <= 0 &&
      !bit128(ppu->oamLeftHints, n) && !kept)
    return false;
  if (shifted) {
    int lw = always ? ppu->extraSpace : ppu->extraLeft;
    int rw = always ? ppu->extraSpace : ppu->extraRight;
    // Shifted sprites in [0, hudLeftEdge) move out by the left width. Those in [hudRightEdge, 256)
    // move out by the right width.
    if (x >= 0 && x < ppu->hudLeftEdge) x -= lw;
    else if (x >= ppu->hudRightEdge && x < 256) x += rw;
  }
  out->x = x;
  out->edge_clip = ppu->oamLeftHintsOn && ppu_edge_clip_switch() &&
                   !bit128(ppu->oamLeftHints, n) && !kept;
  // The sprite is visible while its right edge is past the margin's left end. Example: width 64, x
  // -70, size 8 gives -62 > -64, so it is visible.
  return x + size > -out->left_width;
}

void PpuUpdateWidescreenOamHistory(Ppu *ppu, int line) {
  uint16_t prev = ppu->oam_history_line;
  ppu->oam_history_line = (uint16_t)line;
  // The full scan runs on the first call, when prev is 0xFFFF, or when the line number goes
  // backwards, which happens once per new frame.
  if (!(prev == 0xFFFF || line < prev)) return;
  for (int n = 0; n < 128; n++) {
    uint16_t w0 = ppu->oam[2 * n], a = ppu->oam[2 * n + 1];
    int shift = 2 * (n & 3);
    int x9 = (w0 & 0xFF) | ((ppu->oam_high[n >> 2] >> shift) & 1) << 8;
    int size_bit = (ppu->oam_high[n >> 2] >> (shift + 1)) & 1;
    int x = ppu_sprite_base_x(ppu, n, x9);
    // Packs the attribute word into bits 8-23, the Y byte into bits 0-7 and the size bit into bit
    // 24. The sprite counts as the same one only if all of these are unchanged.
    uint32_t sig = (uint32_t)a << 8 | (w0 >> 8) | (uint32_t)size_bit << 24;
    if (bit128(ppu->oam_seen, n) && ppu->oam_prev_sig[n] == sig) {
      int moved = std::abs(x - ppu->oam_prev_x[n]);
      // A move of 1 to 31 pixels recharges the counter to 4. Standing still or jumping further
      // counts it down, so the sprite stays kept for four scans after its last slide.
      if (moved == 0 || moved > 31) {
        if (ppu->oam_kept[n]) ppu->oam_kept[n]--;
      } else {
        ppu->oam_kept[n] = 4;
      }
    } else {
      // A changed or newly seen sprite starts with no keep count.
      ppu->oam_kept[n] = 0;
      ppu->oam_seen[n >> 3] |= (uint8_t)(1 << (n & 7));
    }
    ppu->oam_prev_x[n] = (int16_t)x;
    ppu->oam_prev_sig[n] = sig;
  }
}

bool ppu_hud_widen(const Ppu *ppu, int line) {
  // The low seven bits of hudSplit give a line count. The lines above it widen only when bit 7 is
  // set and extraSpace is nonzero.
  int h = ppu->hudSplit & 0x7F;
  return (ppu->hudSplit & 0x80) && h && line < h && ppu->extraSpace;
}

bool ppu_oam_hud_band(const Ppu *ppu, int line) {
  return (ppu->hudSplit & 0x80) && ppu->hudOamBandLine &&
         (line < ppu->hudOamBandLine || line >= 224) &&
         (ppu->hudOamShiftCount || ppu->hudOamShiftCount2) && ppu->extraSpace;
}

int ppu_anchor_layer(const Ppu *ppu, int line) {
  if (!(ppu->hudSplit & 0x80) || !ppu->extraSpace) return -1;
  // Returns the lowest layer, checking slot 0 before slot 1, whose band holds the line and whose
  // anchors satisfy 0 < left < right.
  for (int layer = 0; layer < 4; layer++)
    for (int slot = 0; slot < 2; slot++)
      if (ppu_band_holds(ppu->anchorBandStart[slot][layer], ppu->anchorBandEnd[slot][layer], line) &&
          ppu->anchorLeft[slot][layer] && ppu->anchorLeft[slot][layer] < ppu->anchorRight[slot][layer])
        return layer;
  return -1;
}

bool ppu_any_repeat_or_stretch_band(const Ppu *ppu, int line) {
  // Clamp bands are not counted here, only repeat and stretch bands.
  for (int layer = 0; layer < 4; layer++)
    if (ppu_band_holds(ppu->repeatBandStart[layer], ppu->repeatBandEnd[layer], line) ||
        ppu_band_holds(ppu->stretchBandStart[layer], ppu->stretchBandEnd[layer], line))
      return true;
  return false;
}
