/*
 * Computes CRC-32 through a table built at compile time: crc32_update folds each byte into a raw
 * register with one lookup, and crc32_compute puts the starting value and the final inversion
 * around it.
 */
#include "base/digest/digest.h"

namespace {

// Made at compile time, so that any thread may call the first time.
struct CrcTable {
  uint32_t entry[256];
};

constexpr CrcTable crc32_make_table() {
  CrcTable t = {};
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t.entry[n] = c;
  }
  return t;
}

constexpr CrcTable kCrcTable = crc32_make_table();

}  // namespace

uint32_t crc32_update(uint32_t crc, const void *data, size_t length) {
  const uint32_t *table = kCrcTable.entry;
  const uint8_t *p = static_cast<const uint8_t *>(data);
  size_t i = 0;
  for (; i + 2 <= length; i += 2) {
    crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    crc = table[(crc ^ p[i + 1]) & 0xFF] ^ (crc >> 8);
  }
  // With length 5, the loop takes bytes 0 to 3 in pairs and this takes byte 4.
  if (i < length) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t crc32_compute(const void *data, size_t length) {
  if (length == 0) return 0;
  return ~crc32_update(0xFFFFFFFFu, data, length);
}
