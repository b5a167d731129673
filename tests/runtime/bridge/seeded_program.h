// What the bridge tests' seeded program generators share: the seeded
// choices, and the region of code being written, whose loops branch back
// to places inside it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

struct SeededChoices {
  std::mt19937 rng;
  explicit SeededChoices(uint32_t seed) : rng(seed) {}
  uint32_t pick(uint32_t n) { return (uint32_t)(rng() % n); }
};

struct SeededRegion {
  uint16_t top;  // the address of its first byte in its bank
  std::vector<uint8_t> bytes;

  explicit SeededRegion(uint32_t top_address) : top((uint16_t)top_address) {}
  void emit(std::initializer_list<uint8_t> more) { bytes.insert(bytes.end(), more); }
  uint16_t here() const { return (uint16_t)(top + bytes.size()); }
  // The offset byte of a branch back to `to`, when it is the next byte.
  uint8_t back_to(uint16_t to) const { return (uint8_t)(to - (here() + 1)); }
  void put(std::vector<uint8_t> &image, size_t at) const { std::memcpy(&image[at], bytes.data(), bytes.size()); }
};
