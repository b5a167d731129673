/*
 * Writes the bytes as lowercase hex, high nibble first; out needs 2 * count + 1 bytes.
 */
#include "base/digest/digest.h"

void digest_hex(const uint8_t *bytes, size_t count, char *out) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < count; i++) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  out[2 * count] = 0;
}
