/*
 * Builds a HiROM image and a LoROM image with a copier header, mutates them 250 times from a
 * fixed-seed xorshift, and asserts that the ROM identity fuzz entry returns true for each one and
 * for a null, empty input.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/rom_identity_fuzz_entry.h"
#include "support/rom_image.h"

namespace {

// The fuzz entry over a fixed budget of mutated images: headers, archive
// magics, copier headers, cut and grown files.
TEST(RomIdentityFuzz, MutatedImagesGiveACodeAndAMessage) {
  RomImageLayout l;
  l.size = 0x10000;
  l.hirom = true;
  l.map_mode = 0x21;
  std::vector<uint8_t> hi = rom_image_build(l);
  l.hirom = false;
  l.map_mode = 0x20;
  l.copier_header = true;
  std::vector<uint8_t> lo = rom_image_build(l);
  const std::vector<uint8_t> magics[] = {{'P', 'K', 3, 4}, {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C},
                                         {'R', 'a', 'r', '!', 0x1A, 0x07}, {0x1F, 0x8B}};
  // A fixed seed makes the same 250 inputs every run, so a failing index can be replayed.
  uint32_t x = 0x1234567;
  auto next = [&x]() {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
  };
  for (int i = 0; i < 250; i++) {
    std::vector<uint8_t> in = (i & 1) ? hi : lo;
    switch (next() % 4) {
      case 0:
        in.resize(next() % (in.size() + 1));
        break;
      case 1: {
        const std::vector<uint8_t> &m = magics[next() % 4];
        // Both images are at least 0x10000 bytes, so any magic fits before the cut below 4096.
        std::copy(m.begin(), m.end(), in.begin());
        in.resize(next() % 4096);
        break;
      }
      case 2:
        // Grows the image by 0, 512 or 1024 bytes.
        in.resize(in.size() + 512 * (next() % 3));
        break;
      default:
        break;
    }
    for (uint32_t edits = next() % 16; edits && !in.empty(); edits--) {
      // Most edits land in one of the two 64-byte ranges ending at 0x7FFF and 0xFFFF, and one in
      // four lands anywhere. Offsets past a cut image are skipped.
      size_t at = next() % 2 ? 0x7FC0 + next() % 0x40 : 0xFFC0 + next() % 0x40;
      if (next() % 4 == 0) at = next() % in.size();
      if (at < in.size()) in[at] = (uint8_t)next();
    }
    ASSERT_TRUE(rom_identity_fuzz_one(in.data(), in.size())) << "input " << i;
  }
  ASSERT_TRUE(rom_identity_fuzz_one(nullptr, 0));
}

}  // namespace
