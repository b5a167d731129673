// The envelope that seals a snapshot with the name of its layout and a
// CRC-32, so that a snapshot of another layout or a damaged file is refused
// before anything is loaded.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
  kSnapshotGuardHeaderSize = 48,
  kSnapshotGuardTrailerSize = 4,
  kSnapshotGuardOverhead = 52,
  kSnapshotGuardIdentityMax = 31,
};

// Non-null and 1 to 31 characters.
bool snes_snapshot_guard_identity_valid(const char *identity);
// Seals the payload already lying at offset 48 of buffer; with a null buffer
// answers the envelope size. Returns the envelope size, or 0.
uint64_t snes_snapshot_guard_finish(uint8_t *buffer, uint64_t capacity, uint64_t payload_length,
                                    const char *identity);
// Opens an envelope sealed with identity; without an identity an unsealed
// buffer passes through as its own payload.
bool snes_snapshot_guard_open(const uint8_t *buffer, uint64_t length, const char *identity,
                              const uint8_t **payload, uint64_t *payload_length);
