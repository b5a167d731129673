// Video services before their own modules exist: no shadow layer is ever set
// up, so margins draw the hardware entries, and no HD capture can be created
// or bound, so the line renderer never feeds one. Replaced by the video
// modules.
#include "video/snes_hd.h"
#include "video/ws_shadow.h"

void WsShadowOnVramWrite(uint16_t, uint16_t) {}
bool WsShadowLayerActive(int) { return false; }
uint16_t WsShadowTile(int, int, int, uint16_t, uint32_t, uint16_t hardware_entry) {
  return hardware_entry;
}
int WsShadowWorldX(int) { return 0; }
int WsShadowPresentWorldY(int) { return 0; }
int WsShadowScrollY(int) { return 0; }

SnesHdCapture *SnesHdCaptureCreate(void) { return nullptr; }
void SnesHdCaptureSetSampling(SnesHdCapture *, uint32_t) {}
bool SnesHdCaptureBind(SnesHdCapture *, Ppu *, uint32_t) { return false; }
void SnesHdCaptureReset(SnesHdCapture *) {}
SnesHdFrame *SnesHdCaptureFrame(SnesHdCapture *) { return nullptr; }
void SnesHdCaptureDestroy(SnesHdCapture *) {}
bool PpuSetHdFrameCapture(Ppu *, SnesHdFrame *) { return false; }

SnesHdFrame *SnesHdFrameCreate(uint32_t, uint32_t) { return nullptr; }
bool SnesHdFrameSetSampling(SnesHdFrame *, uint32_t) { return false; }
bool SnesHdFrameSetLine(SnesHdFrame *, uint32_t, const SnesHdLine *) { return false; }
bool SnesHdFrameCaptureLine(SnesHdFrame *, uint32_t, Ppu *, int, int, int) { return false; }
bool SnesHdFrameSeal(SnesHdFrame *) { return false; }
void SnesHdFrameDestroy(SnesHdFrame *) {}
uint32_t SnesHdFramePictureCount(const SnesHdFrame *) { return 0; }
