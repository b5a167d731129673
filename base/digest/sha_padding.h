// The Merkle-Damgard tail shared by SHA-1 and SHA-256: whole blocks go
// straight to the compression step, the remainder is padded with 0x80,
// zeros and the bit length as a 64-bit big-endian number into one block,
// or two when more than 55 bytes remain.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

template <typename State, typename BlockFn>
inline void sha_run_padded(State *state, const void *data, size_t length, BlockFn block) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  size_t whole = length & ~static_cast<size_t>(63);
  for (size_t i = 0; i < whole; i += 64) block(state, p + i);
  size_t rest = length - whole;
  uint8_t tail[128] = {};
  if (rest) memcpy(tail, p + whole, rest);
  tail[rest] = 0x80;
  size_t tail_len = rest > 55 ? 128 : 64;
  uint64_t bits = static_cast<uint64_t>(length) * 8;
  for (int i = 0; i < 8; i++) tail[tail_len - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  block(state, tail);
  if (tail_len == 128) block(state, tail + 64);
}

inline uint32_t sha_load_be32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

inline void sha_store_be32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

inline uint32_t sha_rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t sha_rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
