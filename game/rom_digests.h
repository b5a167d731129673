// The digests of the one ROM dump this build accepts ("Brinmoor (USA).sfc",
// headerless). The game descriptor hands them to the host's identity check
// and the program module matches ROM images against the same SHA-256, so
// they are written once, here.
#pragma once
#include <cstdint>

#define BRINMOOR_ROM_SHA256 "6f3a0c58d2e94b17a5c8e0f1d37b62a94c05e8d1b7f2a63c9e48d05b1a7c3f26"
#define BRINMOOR_ROM_CRC32 "A3C5E17B"

constexpr uint8_t brinmoor_hex_nibble(char c) {
  return (uint8_t)(c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10);
}
// Byte i of the SHA-256 text above.
constexpr uint8_t brinmoor_rom_sha256_byte(int i) {
  return (uint8_t)(brinmoor_hex_nibble(BRINMOOR_ROM_SHA256[2 * i]) << 4 |
                   brinmoor_hex_nibble(BRINMOOR_ROM_SHA256[2 * i + 1]));
}
