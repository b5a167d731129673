/*
 * Fuzzes the ROM patcher and the translation-table reader with repeatable mutations of valid seed
 * inputs. A xorshift step drives mutate, which makes one to seven random edits to a copy of a
 * seed. Half of the mutated BPS inputs are resealed with a fresh trailing CRC so they get past the
 * patch checksum. Every input goes through a fuzz entry point whose verdict must never be
 * kPatchFuzzBroken. A count of accepted inputs shows that enough mutations still reach the success
 * paths. Each test keeps one generator state, so the same inputs come back on every run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/digest/digest.h"
#include "support/patch_builders.h"
#include "support/patch_fuzz_entry.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Xorshift step that updates the state in place and returns it. A zero state stays zero for ever,
// so every seed used here is nonzero.
uint32_t next(uint32_t &x) {
  x ^= x << 13, x ^= x >> 17, x ^= x << 5;
  return x;
}

// Byte flips, random bytes, insertions, deletions and cuts.
Bytes mutate(Bytes s, uint32_t &x) {
  // Three draws in four give one edit. Otherwise the count is 2 + next % 6, which lies in 2..7.
  for (uint32_t edits = next(x) % 4 ? 1 : 2 + next(x) % 6; edits; edits--) {
    // The position may equal the size, so an insertion can append. Flips and overwrites check at <
    // size, and a cut there changes nothing.
    const size_t at = s.empty() ? 0 : next(x) % (s.size() + 1);
    switch (next(x) % 5) {
      case 0:
        if (at < s.size()) s[at] ^= (uint8_t)(1u << (next(x) % 8));
        break;
      case 1:
        if (at < s.size()) s[at] = (uint8_t)next(x);
        break;
      case 2:
        s.insert(s.begin() + at, (uint8_t)next(x));
        break;
      case 3:
        // Deletes up to seven bytes, clamped to the end. A draw of 0 leaves the buffer unchanged.
        s.erase(s.begin() + at, s.begin() + std::min(s.size(), at + next(x) % 8));
        break;
      default:
        s.resize(at);
        break;
    }
  }
  return s;
}

// A mutated BPS file would almost always fail its patch checksum, so half
// of them are sealed again to reach the actions.
void reseal(Bytes &p) {
  // Inputs under 16 bytes are left alone. Otherwise the last four bytes are replaced by the CRC-32
  // of everything before them, stored least significant byte first.
  if (p.size() < 16) return;
  p.resize(p.size() - 4);
  const uint32_t crc = crc32_compute(p.data(), p.size());
  for (int i = 0; i < 4; i++) p.push_back((uint8_t)(crc >> (8 * i)));
}

TEST(PatchFuzz, MutatedPatchesKeepThePatcherSound) {
  const Bytes &source = rom_patch_fuzz_source();
  // The target is the source grown to 5000 bytes of 0x5A, with byte 10 set to 1. The actions
  // rebuild it as 10 + 1 + 4085 + 1 + 903 = 5000 bytes, ending with a target copy.
  Bytes target = source;
  target.resize(5000, 0x5A);
  target[10] = 1;
  BpsBuilder bps(source.size(), target.size());
  bps.source_read(10).target_read({1}).source_copy(11, 4085).target_read({0x5A}).target_copy(4096, 903);
  Bytes ips = {'P', 'A', 'T', 'C', 'H'};
  for (const Bytes &r : {ips_data(10, {1, 2, 3}), ips_run(4000, 200, 9), ips_data(0, {7})})
    ips.insert(ips.end(), r.begin(), r.end());
  // EOF is followed by a three-byte truncation size, 0x001000 = 4096.
  ips.insert(ips.end(), {'E', 'O', 'F', 0, 0x10, 0});
  const Bytes seeds[] = {bps.finish(source, target), ips};
  uint32_t x = 0x9E3779B9;
  int accepted = 0;
  for (const Bytes &seed : seeds) {
    // Each unmutated seed must be accepted before its mutations count.
    ASSERT_EQ(rom_patch_fuzz_one(seed.data(), seed.size()), kPatchFuzzAccepted);
    for (int i = 0; i < 3000; i++) {
      Bytes input = mutate(seed, x);
      // Only inputs of at least four bytes starting with 'B' are candidates for resealing, and a
      // coin flip picks half of them.
      if (input.size() >= 4 && input[0] == 'B' && next(x) % 2) reseal(input);
      const PatchFuzzVerdict v = rom_patch_fuzz_one(input.data(), input.size());
      // A rejected input is fine here; only a broken patcher state fails the run.
      ASSERT_NE(v, kPatchFuzzBroken) << "input " << i;
      accepted += v == kPatchFuzzAccepted;
    }
  }
  EXPECT_GT(accepted, 100);  // the mutations still reach the successful paths
}

TEST(PatchFuzz, MutatedTranslationTablesKeepTheReaderSound) {
  const std::string seed =
      "default_lang = \"en\"\nfallback_fr = \"en\"\n[[glyph]]\nchar = \"\xC3\xA9\"\nhex = \"7E\"\n"
      "[[rom_patch]]\naddr = 0x10\nsrc_hex = \"4141\"\nen = \"\xC3\xA9!\"\n"
      "[[ram_patch]]\naddr = 0x7E0000\nsrc_hex = \"00\"\nen_hex = \"01\"\n"
      "[[vram_patch]]\naddr = 0xFFFE\nsrc_hex = \"0000\"\nfr = \"ok\"\nguard_address = 0\nguard_hex = \"00\"\n";
  const Bytes base(seed.begin(), seed.end());
  // These tokens are spliced in to hit the reader's syntax paths. 4294967296 is 2^32, one past the
  // uint32 range.
  const char *tokens[] = {"[[", "]]", "=", "\"", "\\", "#", "\n", "0x", "_hex", "[[glyph]]", "[[entry]]", "4294967296"};
  uint32_t x = 0x2545F491;
  int loaded = 0;
  ASSERT_EQ(xlate_table_fuzz_one(base.data(), base.size()), kPatchFuzzAccepted);
  for (int i = 0; i < 2000; i++) {
    Bytes input = mutate(base, x);
    if (next(x) % 2) {
      const std::string t = tokens[next(x) % (sizeof tokens / sizeof *tokens)];
      // The position is below the size, so a token is placed before the last byte unless the input
      // is empty.
      input.insert(input.begin() + (input.empty() ? 0 : next(x) % input.size()), t.begin(), t.end());
    }
    const PatchFuzzVerdict v = xlate_table_fuzz_one(input.data(), input.size());
    ASSERT_NE(v, kPatchFuzzBroken) << "input " << i;
    loaded += v == kPatchFuzzAccepted;
  }
  EXPECT_GT(loaded, 100);
}

}  // namespace
