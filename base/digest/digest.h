// One-shot digests shared by the launcher, the snapshot guard, console
// construction and the mod runtime. They follow the published standards so
// that their results compare with digests made by other tools.
#pragma once
#include <cstddef>
#include <cstdint>

// SHA-1 of length bytes into 20 bytes at out (standard byte order).
void snes_sha1_compute(const void *data, size_t length, uint8_t out[20]);
// One compression step over a 64-byte block.
void sha1_block(uint32_t state[5], const uint8_t block[64]);

// SHA-256 of length bytes into 32 bytes at out.
void sha256_compute(const void *data, size_t length, uint8_t out[32]);
void sha256_block(uint32_t state[8], const uint8_t block[64]);
// SHA-256 of bytes handed over in pieces (a file read a block at a time,
// whatever its size): the same digest as sha256_compute of them all.
struct Sha256Stream {
  uint32_t state[8];
  uint8_t pending[64];
  size_t pending_length;
  uint64_t length;
};
void sha256_begin(Sha256Stream *stream);
void sha256_update(Sha256Stream *stream, const void *data, size_t length);
void sha256_finish(Sha256Stream *stream, uint8_t out[32]);

// CRC-32 of ISO-HDLC / IEEE 802.3 (reflected 0xEDB88320, initial value
// 0xFFFFFFFF, final inversion); 0 for no bytes.
uint32_t crc32_compute(const void *data, size_t length);
// Advances a raw CRC register without the initial value or the final
// inversion, so that crc32_compute(d, n) == ~crc32_update(0xFFFFFFFF, d, n).
uint32_t crc32_update(uint32_t crc, const void *data, size_t length);

// A digest as text, as files and messages show it: 2 * count lowercase hex
// digits and a terminating NUL at out.
void digest_hex(const uint8_t *bytes, size_t count, char *out);
