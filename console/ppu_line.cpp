// The line driver: the host binds a render target once per frame and the
// frame drivers ask for lines 0-224 one at a time; line 0 starts the frame.
#include <cstdlib>

#include "console/ppu.h"
#include "platform/env_switch.h"
#include "console/snes.h"

// All layers on by default; HALVEX_LAYER_MASK replaces it, parsed with base 0 so hex is accepted.
uint8_t g_snes_ppu_dbg_layer_mask = 0xFF;

// Counts detached draws in progress on this thread, read through ppu_detachedLineDepth.
static thread_local int s_detached_line_depth;

int ppu_detachedLineDepth(void) { return s_detached_line_depth; }

static void ppu_read_layer_mask_once(void) {
  static bool s_read;
  if (s_read) return;
  s_read = true;
  const char *v = env_switch_value("HALVEX_LAYER_MASK");
  if (v) g_snes_ppu_dbg_layer_mask = (uint8_t)std::strtoul(v, nullptr, 0);
}

// The mask is read on the first bind only.
void PpuBeginDrawing(Ppu *ppu, uint32_t *pixels, size_t pitch, uint32_t render_flags) {
  ppu_read_layer_mask_once();
  ppu->render_pixels = pixels;
  ppu->render_pitch = (uint32_t)pitch;
  ppu->render_flags = render_flags;
}

void PpuSetExtraObjects(Ppu *ppu, const PpuExtraObject *list, uint32_t count) {
  ppu->extra_objects = list;
  // A null list always means no extra objects.
  ppu->extra_object_count = list ? count : 0;
}

// Maps x to its mosaic block's first column; size is the high nibble plus 1, so size 4 maps x=7 to
// 4.
void ppu_update_mosaic(Ppu *ppu) {
  uint8_t size = (uint8_t)((ppu->mosaic >> 4) + 1);
  if (size == ppu->mosaic_size_cache) return;
  ppu->mosaic_size_cache = size;
  for (int x = 0; x < 256; x++) ppu->mosaic_table[x] = (uint8_t)(x - x % size);
}

void ppu_restartMosaic(Ppu *ppu) {
  ppu_update_mosaic(ppu);
  ppu->mosaic_restart = 1;
}

void ppu_frameWrap(Ppu *ppu) {
  ppu->time_over = 0;
  ppu->range_over = 0;
  ppu->interlace_field ^= 1;
}

static void ppu_start_frame(Ppu *ppu) {
  ppu_restartMosaic(ppu);
  ppu_frameWrap(ppu);
}

static bool ppu_line_common(Ppu *ppu, int line, bool draw, bool hd_capture) {
  PpuUpdateWidescreenOamHistory(ppu, line);
  if (line == 0) {
    ppu_start_frame(ppu);
    return true;
  }
  return PpuDrawVisibleLine(ppu, line, draw, hd_capture);
}

bool ppu_runLine(Ppu *ppu, int line) {
  ppu_wlog_set_line((uint16_t)(line + 1), snes_frame_counter);
  return ppu_line_common(ppu, line, true, true);
}

// Keeps sprite state current without drawing pixels.
bool ppu_runLineState(Ppu *ppu, int line) {
  ppu_wlog_set_line((uint16_t)(line + 1), snes_frame_counter);
  return ppu_line_common(ppu, line, false, true);
}

// Skips the write-log line and passes hd_capture false.
bool ppu_drawCapturedLine(Ppu *ppu, int line, bool draw) {
  return ppu_line_common(ppu, line, draw, false);
}

void PpuDrawDetachedLine(Ppu *ppu, int line) {
  // Refuses the PPU the console runs and lines past 240.
  if (!ppu || line < 0 || line > 240 || (g_snes && g_snes->ppu == ppu)) return;
  if (line == 0) {
    ppu_restartMosaic(ppu);
    return;
  }
  if (!ppu->render_pixels) return;
  // Overflow flags and the enhancer are saved and restored so this draw leaves them as they were.
  uint8_t time_over = ppu->time_over, range_over = ppu->range_over;
  PpuLineEnhancerFn *enhancer = ppu->lineEnhancer;
  void *context = ppu->lineEnhancerContext;
  ppu->lineEnhancer = nullptr;
  ppu->lineEnhancerContext = nullptr;
  s_detached_line_depth++;
  PpuDrawVisibleLine(ppu, line, true, false);
  s_detached_line_depth--;
  ppu->lineEnhancer = enhancer;
  ppu->lineEnhancerContext = context;
  ppu->time_over = time_over;
  ppu->range_over = range_over;
}
