/*
 * Seals a snapshot in a fixed envelope and opens it again. The envelope is an eight-byte magic,
 * the payload length, the layout identity zero-padded to 32 bytes, the payload from offset 48, and
 * a CRC-32 of everything before it. Opening checks each of these before returning a pointer into
 * the caller's buffer.
 */
#include "runtime/state/snapshot_guard.h"

#include <cstring>

#include "base/digest/digest.h"

namespace {

const uint8_t kMagic[8] = {'R', 'S', 'G', 'U', 'A', 'R', 'D', 0x01};

void put_le(uint8_t *p, uint64_t v, int n) {
  for (int k = 0; k < n; k++) p[k] = (uint8_t)(v >> 8 * k);
}
uint64_t get_le(const uint8_t *p, int n) {
  uint64_t v = 0;
  for (int k = n - 1; k >= 0; k--) v = v << 8 | p[k];
  return v;
}

}  // namespace

bool snes_snapshot_guard_identity_valid(const char *identity) {
  if (!identity) return false;
  size_t n = strnlen(identity, kSnapshotGuardIdentityMax + 1);
  return n >= 1 && n <= kSnapshotGuardIdentityMax;
}

uint64_t snes_snapshot_guard_finish(uint8_t *buffer, uint64_t capacity, uint64_t payload_length,
                                    const char *identity) {
  if (!snes_snapshot_guard_identity_valid(identity)) return 0;
  // Refuses a payload so large that adding the 52 bytes of overhead would wrap; for example, a
  // payload of 100 bytes gives a total of 152.
  if (payload_length >= UINT64_MAX - kSnapshotGuardOverhead + 1) return 0;
  const uint64_t total = payload_length + kSnapshotGuardOverhead;
  if (!buffer) return total;
  if (capacity < total) return 0;
  std::memcpy(buffer, kMagic, 8);
  put_le(buffer + 8, payload_length, 8);
  // Zeroing all 32 bytes first means a 31-character identity still ends in a zero, and open
  // compares the whole field.
  std::memset(buffer + 16, 0, 32);
  std::memcpy(buffer + 16, identity, std::strlen(identity));
  const uint64_t body = kSnapshotGuardHeaderSize + payload_length;
  put_le(buffer + body, crc32_compute(buffer, (size_t)body), 4);
  return total;
}

bool snes_snapshot_guard_open(const uint8_t *buffer, uint64_t length, const char *identity,
                              const uint8_t **payload, uint64_t *payload_length) {
  if (!buffer || !payload || !payload_length) return false;
  if (length >= 8 && std::memcmp(buffer, kMagic, 8) == 0) {
    if (!snes_snapshot_guard_identity_valid(identity) || length < kSnapshotGuardOverhead) return false;
    const uint64_t stored = get_le(buffer + 8, 8);
    // The stored length must match the buffer exactly, so a buffer with extra or missing bytes is
    // refused.
    if (stored != length - kSnapshotGuardOverhead) return false;
    uint8_t expected[32] = {};
    std::memcpy(expected, identity, std::strlen(identity));
    if (std::memcmp(buffer + 16, expected, 32) != 0) return false;
    const uint64_t body = kSnapshotGuardHeaderSize + stored;
    if (get_le(buffer + body, 4) != crc32_compute(buffer, (size_t)body)) return false;
    *payload = buffer + kSnapshotGuardHeaderSize;
    *payload_length = stored;
    return true;
  }
  // A buffer without the magic passes through whole only when no identity is expected.
  if (identity) return false;
  *payload = buffer;
  *payload_length = length;
  return true;
}
