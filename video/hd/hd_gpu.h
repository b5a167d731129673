// HD GPU re-rasteriser: redraws a sealed HD frame on the GPU at an integer
// scale of the native picture, with the frame's supersampling, into a texture
// the OpenGL renderer presents like any frame. The frame is uploaded as
// integer textures (native pixels, sprite plane, palettes, per-line metadata,
// VRAM pictures, tilemaps, per-row transforms, overlay) and one full-screen
// fragment program recomputes the composite of the software renderer for
// every output sample. All work runs in the caller's current GL context and
// leaves its state as found; any GL error disables the re-rasteriser for good.
#pragma once
#include <cstdint>

struct SnesHdFrame;
struct SnesHdGpu;

struct SnesHdGpuStats {
  uint64_t draws;
  uint64_t bytes_uploaded;
  int64_t upload_ns;
  int64_t draw_ns;
  int32_t requested_width, requested_height;
  int32_t output_width, output_height;
  uint64_t source_bytes;
  uint64_t output_bytes;
  bool timers;
  uint64_t timed_draw;  // draw number of the last timed draw plus 1
};

struct SnesHdGpuResult {
  uint32_t texture;
  uint32_t width, height;
  bool visible_samples;
};

SnesHdGpu *SnesHdGpuCreate(void);
void SnesHdGpuDestroy(SnesHdGpu *gpu);
void SnesHdGpuReset(SnesHdGpu *gpu);
bool SnesHdGpuSupportsAffine(const SnesHdGpu *gpu);
bool SnesHdGpuAdmit(const SnesHdGpu *gpu, uint32_t width, uint32_t lines, uint32_t scale,
                    uint64_t budget, uint32_t *raster_width, uint32_t *raster_height);
bool SnesHdGpuRender(SnesHdGpu *gpu, const SnesHdFrame *frame, uint32_t scale,
                     uint32_t viewport_width, uint32_t viewport_height, bool visible_samples,
                     uint64_t budget, const uint32_t *native, uint64_t native_pitch,
                     const uint32_t *overlay, uint64_t overlay_pitch, SnesHdGpuResult *out);
bool SnesHdGpuDraw(SnesHdGpu *gpu, const SnesHdFrame *frame, uint32_t scale, uint32_t width,
                   uint32_t height);
bool SnesHdGpuDrawLayers(SnesHdGpu *gpu, const SnesHdFrame *frame, uint32_t scale,
                         uint32_t width, uint32_t height, const uint32_t *native,
                         uint64_t native_pitch, const uint32_t *overlay, uint64_t overlay_pitch);
bool HdDrawSamples(SnesHdGpu *gpu, const SnesHdFrame *frame, uint32_t total_scale,
                   uint32_t width, uint32_t height, const uint32_t *native, uint64_t native_pitch,
                   const uint32_t *overlay, uint64_t overlay_pitch, uint32_t sampling);
bool SnesHdGpuReadStats(SnesHdGpu *gpu, bool wait, SnesHdGpuStats *out);

// For tests: a lowered GL texture limit for the re-rasteriser to work
// within, so halving can be checked on any driver.
void SnesHdGpuSetMaxTexture(SnesHdGpu *gpu, uint32_t size);
// For tests: called inside every draw just before its GL error is read, so
// a fault raised by the draw's own work can be simulated.
void SnesHdGpuSetFaultHook(void (*hook)(void));
