#include "host/overlay/thumbnail.h"

#include <cstdio>
#include <cstring>

#include "platform/input_file.h"
#include "platform/publish.h"

bool thumbnail_from_frame(uint32_t *thumb, const uint32_t *pixels, int pitch, int w, int h) {
  if (!thumb || !pixels || w < 1 || h < 1) return false;
  if (pitch < w * 4) pitch = w * 4;
  for (uint32_t i = 0; i < kThumbH; i++) {
    const uint32_t *row = (const uint32_t *)((const uint8_t *)pixels + (size_t)((uint32_t)h * i / kThumbH) * pitch);
    for (uint32_t j = 0; j < kThumbW; j++) thumb[i * kThumbW + j] = row[j * (uint32_t)w / kThumbW] | 0xFF000000u;
  }
  return true;
}

static void put_u32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

static uint32_t get_u32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

bool thumbnail_write(const char *path, const uint32_t *thumb) {
  static uint8_t bytes[kThumbFileBytes];
  put_u32(bytes, kThumbMagic);
  put_u32(bytes + 4, kThumbW);
  put_u32(bytes + 8, kThumbH);
  for (int i = 0; i < kThumbPixels; i++) put_u32(bytes + 12 + 4 * i, thumb[i]);
  // Published whole, so a crash mid-write never leaves a torn picture beside
  // a good slot.
  return platform_publish_file(path, bytes, sizeof bytes) == kPublished;
}

bool thumbnail_read(const char *path, uint32_t *thumb) {
  FILE *f = platform_open_input(path, "rb");
  if (!f) return false;
  static uint8_t bytes[kThumbFileBytes];
  size_t n = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  if (n != sizeof bytes || get_u32(bytes) != kThumbMagic || get_u32(bytes + 4) != kThumbW ||
      get_u32(bytes + 8) != kThumbH)
    return false;
  for (int i = 0; i < kThumbPixels; i++) thumb[i] = get_u32(bytes + 12 + 4 * i);
  return true;
}
