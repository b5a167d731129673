// Widescreen and overlay settings of the PPU: the flat setters a host or a
// game module uses to widen the picture into side margins and steer, layer by
// layer and band by band, what the line renderer puts there; the HUD and
// sprite hints for the margins; overlay surfaces that receive chosen layers in
// full colour; the mode-1 layer capture and the per-line enhancer. Setters
// clamp their arguments and ignore out-of-range layers and slots silently.
#pragma once
#include <cstddef>
#include <cstdint>

#include "console/ppu.h"

// Extra columns.
void PpuSetExtraSpace(Ppu *ppu, uint16_t n);
void PpuSetExtraSpaceCentered(Ppu *ppu, uint16_t n);
void PpuSetExtraSideSpace(Ppu *ppu, int left, int right, int x);
// HALVEX_WS_EXTRA read once: -1 unset, else the value capped at 272 (a
// negative value is returned as it is; long digit strings saturate).
int PpuWsExtraOverride(void);
// Forgets the cached override so the next call reads the environment again.
void PpuWsExtraOverrideForget(void);

// HUD.
void PpuSetWidescreenHudSplit(Ppu *ppu, uint8_t line, uint8_t left, uint8_t right);
void PpuSetWidescreenHudAlwaysVisible(Ppu *ppu, bool on);
void PpuSetWsHudOamBand(Ppu *ppu, uint8_t line, uint8_t left, uint8_t right);
void PpuSetWsHudOamShift(Ppu *ppu, uint8_t count);
void PpuSetWsHudOamShiftRange(Ppu *ppu, uint8_t first, uint8_t count);
void PpuSetWsHudOamShiftRange2(Ppu *ppu, uint8_t first, uint8_t count);

// Layer selection and policies. Band, gap and inset values are stored as
// given: the renderers treat a band whose start is not below its end as
// absent and take any gap or inset byte safely.
void PpuSetWidescreenBg3Widen(Ppu *ppu, uint8_t line);
void PpuSetWidescreenLayerMask(Ppu *ppu, uint8_t mask);
void PpuSetWidescreenLayerClamp(Ppu *ppu, uint8_t mask);
void PpuSetWidescreenLayerMirror(Ppu *ppu, uint8_t mask);
void PpuSetWidescreenLayerRepeat(Ppu *ppu, uint8_t mask);
void PpuSetWidescreenLayerClampBand(Ppu *ppu, uint8_t layer, uint8_t start, uint8_t end);
void PpuSetWidescreenLayerRepeatBand(Ppu *ppu, uint8_t layer, uint8_t start, uint8_t end);
void PpuSetWidescreenLayerStretchBand(Ppu *ppu, uint8_t layer, uint8_t start, uint8_t end);
void PpuSetWidescreenLayerMarginGap(Ppu *ppu, uint8_t layer, uint8_t left, uint8_t right);
void PpuSetWidescreenLayerViewportInset(Ppu *ppu, uint8_t layer, uint8_t left, uint8_t right);
void PpuSetWidescreenLayerAnchorBand(Ppu *ppu, uint8_t layer, uint8_t start, uint8_t end,
                                     uint8_t left, uint8_t right);
void PpuSetWidescreenLayerAnchorBandSlot(Ppu *ppu, uint8_t slot, uint8_t layer, uint8_t start,
                                         uint8_t end, uint8_t left, uint8_t right);
void PpuSetWidescreenLayerWorldMirrorBand(Ppu *ppu, uint8_t layer, uint8_t start, uint8_t end,
                                          uint16_t x0, uint16_t x1);
void PpuSetWidescreenLayerWorldMirrorBandSlot(Ppu *ppu, uint8_t slot, uint8_t layer, uint8_t start,
                                              uint8_t end, uint16_t x0, uint16_t x1);
void PpuSetWidescreenLayerElasticBand(Ppu *ppu, uint8_t layer, uint8_t start, uint8_t end,
                                      const ElasticSegment *segs, uint8_t count);
void PpuSetWidescreenLayerElasticBandSlot(Ppu *ppu, uint8_t slot, uint8_t layer, uint8_t start,
                                          uint8_t end, const ElasticSegment *segs, uint8_t count);
bool PpuSetWidescreenLayerElasticSplitBandSlot(Ppu *ppu, uint8_t slot, uint8_t layer, uint8_t start,
                                               uint8_t end, uint16_t l0, uint16_t l1, uint16_t r0,
                                               uint16_t r1);
void PpuSetWidescreenWindowExpansion(Ppu *ppu, uint8_t layers, uint8_t windows);

// Sprites in the margins.
void PpuWsSetOamLeftHints(Ppu *ppu, const uint8_t hints[16]);
void PpuWsSetOamRightHints(Ppu *ppu, const uint8_t hints[16]);

// Overlay surfaces 0-3 take BG1-BG4, surface 4 the sprites. A bound surface
// must hold 240 rows of pitch bytes: the renderer writes row line - 1 for
// any line its capture rectangle admits.
bool PpuBindOverlaySurface(Ppu *ppu, unsigned index, uint32_t *pixels, size_t pitch);
bool PpuSetOverlayCapture(Ppu *ppu, unsigned index, int x, int y, int w, int h, bool exclusive);
bool PpuSetOverlayOamRange(Ppu *ppu, uint8_t first, uint8_t count);
void PpuClearOverlayCaptures(Ppu *ppu);
void PpuClearOverlayBindings(Ppu *ppu);

// Mode-1 layer capture and line enhancer.
void PpuSetMode2LayerCapture(Ppu *ppu, unsigned layer);
uint8_t (*PpuGetMode2LayerCapture(Ppu *ppu))[256];
uint8_t (*PpuGetMode2Bg1Palette(Ppu *ppu))[256];
void PpuSetWidescreenLineEnhancer(Ppu *ppu, PpuLineEnhancerFn *fn, void *context);
