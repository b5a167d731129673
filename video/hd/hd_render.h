// Software renderer of sealed HD frames: draws any region of a frame
// magnified by an integer scale, with the frame's supersampling, into
// 0x00RRGGBB pixels. Its sampler is the reference composite of one sample:
// where it falls in the mode-7 plane, which texel it fetches, how BG1, the
// EXTBG plane and sprites order on both screens under the window masks, and
// how colour math, brightness and the overlay plane apply.
#pragma once
#include <cstdint>

#include "video/hd/hd_frame.h"

// Per-call caches; both are invalid after the native line changes because
// palette, registers and masks are per line.
struct SnesHdScratch {
  uint32_t color[128 * 256];        // by (window mask & 0x73) x 256 + pixel index
  uint32_t color_valid[128 * 256 / 32];
  int64_t texel_x, texel_y;
  uint8_t texel_pixel;
  uint8_t texel_valid;
};

void SnesHdScratchInvalidate(SnesHdScratch *scratch);
bool SnesHdFrameRenderRegion(const SnesHdFrame *frame, uint32_t scale, uint32_t first_column,
                             uint32_t first_row, uint32_t columns, uint32_t rows, uint32_t *out,
                             uint64_t pitch);
uint32_t SnesHdSample(const SnesHdFrame *frame, uint32_t total_scale, uint32_t sample_column,
                      uint32_t sample_row, const double transform[4], SnesHdScratch *scratch);
int32_t SnesHdCoordinate(int32_t origin, int32_t column_step, int32_t line_step, int32_t x,
                         int32_t sub_column, int32_t sub_row, int32_t total_scale);
uint16_t SnesHdPixelColor(const SnesHdLine *line, uint32_t column, uint16_t value);
