#include "base/digest/digest.h"

namespace {

uint32_t s_crc_table[256];
bool s_crc_table_ready;

// Built on first use; callers on several threads make one call beforehand.
void crc32_make_table() {
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    s_crc_table[n] = c;
  }
  s_crc_table_ready = true;
}

}  // namespace

uint32_t crc32_update(uint32_t crc, const void *data, size_t length) {
  if (!s_crc_table_ready) crc32_make_table();
  const uint8_t *p = static_cast<const uint8_t *>(data);
  size_t i = 0;
  for (; i + 2 <= length; i += 2) {
    crc = s_crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    crc = s_crc_table[(crc ^ p[i + 1]) & 0xFF] ^ (crc >> 8);
  }
  if (i < length) crc = s_crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t crc32_compute(const void *data, size_t length) {
  if (length == 0) return 0;
  return ~crc32_update(0xFFFFFFFFu, data, length);
}
