// HD capture before its own module exists: no capture can be created or
// bound, so the line renderer never feeds one.
#include "video/snes_hd.h"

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
