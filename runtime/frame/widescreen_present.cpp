#include "runtime/frame/widescreen_present.h"

#include <cstring>

void RtlWidescreenPresent(uint8_t *dst, size_t dst_pitch, const uint32_t *src, int width, int rows) {
  if (!dst || !src || width <= 0 || rows <= 0) return;
  // A row never spills into the next one, whatever pitch the presenter has.
  const size_t row_bytes = (size_t)width * 4 < dst_pitch ? (size_t)width * 4 : dst_pitch;
  for (int y = 0; y < rows; y++) std::memcpy(dst + (size_t)y * dst_pitch, src + (size_t)y * (size_t)width, row_bytes);
}
