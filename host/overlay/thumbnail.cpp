#include "host/overlay/thumbnail.h"

#include <cstdio>
#include <cstring>

#include "platform/publish.h"
#include "base/le_bytes.h"
#include "runtime/state/slot_picture.h"

bool thumbnail_from_frame(uint32_t *thumb, const uint32_t *pixels, int pitch, int w, int h) {
  if (!thumb || !pixels || w < 1 || h < 1) return false;
  if (pitch < w * 4) pitch = w * 4;
  for (uint32_t i = 0; i < kThumbH; i++) {
    const uint32_t *row = (const uint32_t *)((const uint8_t *)pixels + (size_t)((uint32_t)h * i / kThumbH) * pitch);
    for (uint32_t j = 0; j < kThumbW; j++) thumb[i * kThumbW + j] = row[j * (uint32_t)w / kThumbW] | 0xFF000000u;
  }
  return true;
}

namespace {

// The bytes of the last picture file read whole.
uint8_t s_read[kThumbFileBytes];

// Whether the picture file is a whole picture of this format (its bytes then
// in s_read): as long as one, with its header. Read through the one door.
bool read_picture_file(const SaveName &picture) {
  FILE *f = platform_open_save(picture);
  if (!f) return false;
  const size_t n = std::fread(s_read, 1, sizeof s_read, f);
  std::fclose(f);
  return n == sizeof s_read && le_get32(s_read) == kThumbMagic && le_get32(s_read + 4) == kThumbW &&
         le_get32(s_read + 8) == kThumbH;
}

}  // namespace

bool thumbnail_write(const SaveName &picture, const uint32_t *thumb) {
  static uint8_t bytes[kThumbFileBytes];
  le_put32(bytes, kThumbMagic);
  le_put32(bytes + 4, kThumbW);
  le_put32(bytes + 8, kThumbH);
  for (int i = 0; i < kThumbPixels; i++) le_put32(bytes + 12 + 4 * i, thumb[i]);
  // Published whole, so a crash mid-write never leaves a torn picture beside
  // a good slot.
  return platform_publish_save(picture, bytes, sizeof bytes) == kPublished;
}

bool thumbnail_read(const SaveName &picture, uint32_t *thumb) {
  // Nothing is read through a link the one rule does not follow.
  if (!read_picture_file(picture)) return false;
  for (int i = 0; i < kThumbPixels; i++) thumb[i] = le_get32(s_read + 12 + 4 * i);
  return true;
}

void thumbnail_set_aside(const SaveName &state) { RtlSlotPictureSetAside(state); }

void thumbnail_drop_aside(const SaveName &state) { RtlSlotPictureDropAside(state); }

void thumbnail_put_back(const SaveName &state) { RtlSlotPictureSettle(state, false); }
