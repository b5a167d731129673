// Little-endian fields in byte buffers: the one reader and writer every
// stored format uses (snapshots, chip state blocks, trace files, archives,
// patches). Each is a byte at a time, so the buffer needs no alignment and
// the host's byte order never shows; the compiler folds them into one load
// or store where the target allows.
#pragma once
#include <cstdint>

inline uint16_t le_get16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
inline uint32_t le_get24(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16; }
inline uint32_t le_get32(const uint8_t *p) { return le_get24(p) | (uint32_t)p[3] << 24; }
inline uint64_t le_get64(const uint8_t *p) { return (uint64_t)le_get32(p) | (uint64_t)le_get32(p + 4) << 32; }

inline void le_put16(uint8_t *p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
inline void le_put32(uint8_t *p, uint32_t v) {
  le_put16(p, (uint16_t)v);
  le_put16(p + 2, (uint16_t)(v >> 16));
}
inline void le_put64(uint8_t *p, uint64_t v) {
  le_put32(p, (uint32_t)v);
  le_put32(p + 4, (uint32_t)(v >> 32));
}
