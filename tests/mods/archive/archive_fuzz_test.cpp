// Fixed mutated corpora for the ZIP reader and the DEFLATE decoder: the
// same entries as the libFuzzer programs, over seeds that reach every block
// type and record kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/archive_fuzz_entry.h"
#include "support/zip_craft.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Returns a copy of `seed` with a few random edits. The edits come from an xorshift32 generator
// whose state `x` belongs to the caller and runs on from call to call, so a given starting value
// always yields the same sequence of mutants. A state of zero would stay zero, so callers must
// start from a nonzero value.
Bytes mutate(const Bytes &seed, uint32_t &x) {
  auto next = [&x]() {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
  };
  Bytes s = seed;
  // Three times in four (next() % 4 is nonzero) there is exactly one edit; otherwise there are 2
  // to 7.
  for (uint32_t edits = next() % 4 ? 1 : 2 + next() % 6; edits; edits--) {
    // `at` may equal s.size(), so an insert can append at the end. The overwrite cases skip that
    // position, and the boundary case clips there.
    const size_t at = s.empty() ? 0 : next() % (s.size() + 1);
    switch (next() % 6) {
      case 0:
        if (at < s.size()) s[at] ^= (uint8_t)(1u << (next() % 8));
        break;
      case 1:
        if (at < s.size()) s[at] = (uint8_t)next();
        break;
      case 2:
        // Removes 0 to 7 bytes starting at `at`, cut short at the end of the buffer.
        s.erase(s.begin() + (long)at, s.begin() + (long)std::min(s.size(), at + next() % 8));
        break;
      case 3:
        s.insert(s.begin() + (long)at, (uint8_t)next());
        break;
      case 4: {  // a boundary value over a 16- or 32-bit field
        static const uint32_t kValues[] = {0, 1, 0xFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x10000000, 4096, 4097};
        const uint32_t v = kValues[next() % 9];
        // Writes the value little-endian over up to four bytes and stops at the end of the buffer.
        // For example, 4097 at the last two bytes writes only 0x01, 0x10.
        for (int i = 0; i < 4 && at + (size_t)i < s.size(); i++) s[at + (size_t)i] = (uint8_t)(v >> (8 * i));
        break;
      }
      default:
        // Case 5 truncates at `at`; when at == s.size() the buffer is unchanged.
        s.resize(at);
        break;
    }
  }
  return s;
}

// Runs every seed first and requires each to be accepted, so a broken seed fails here rather than
// hiding among the refusals. It then feeds `inputs` mutants, taking seeds in turn (input i mutates
// seed i % seeds.size(), so `seeds` must not be empty). No mutant may come back broken. At least
// one must be accepted and one refused, which shows the mutations both keep some inputs valid and
// break others.
void run_budget(ArchiveFuzzVerdict (*entry)(const uint8_t *, size_t), const std::vector<Bytes> &seeds, int inputs) {
  for (size_t i = 0; i < seeds.size(); i++) ASSERT_EQ(entry(seeds[i].data(), seeds[i].size()), kArchiveFuzzAccepted) << i;
  // A fixed starting state makes every failing input index reproducible.
  uint32_t x = 0x9E3779B9;
  int accepted = 0, refused = 0;
  for (int i = 0; i < inputs; i++) {
    const Bytes in = mutate(seeds[(size_t)i % seeds.size()], x);
    const ArchiveFuzzVerdict v = entry(in.data(), in.size());
    ASSERT_NE(v, kArchiveFuzzBroken) << "input " << i;
    (v == kArchiveFuzzAccepted ? accepted : refused)++;
  }
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
}

// Two fixed-Huffman blocks, the first one not final. They decode to the 13 bytes `fixed_out` lists
// below, which is why the raw-stream seed declares 13.
Bytes fixed_stream() {
  BitWriter w;
  craft_fixed_block(w, false, {{'a'}, {'b'}, {200}, {258, 0, 1, 0}, {259, 0, 3, 0}, {256}});
  craft_fixed_block(w, true, {{'z'}, {256}});
  return w.bytes;
}

Bytes dynamic_stream() {
  BitWriter w;
  // 270 literal/length lengths of 9 bits and 4 distance lengths of 2 bits. Only "dyn" and
  // end-of-block are coded, so it decodes to 3 bytes.
  std::vector<uint16_t> lit(270, 9), dist(4, 2);
  craft_dynamic_block(w, true, lit, dist, {'d', 'y', 'n', 256});
  return w.bytes;
}

// Prefixes a little-endian 16-bit output size, which is the input shape inflate_fuzz_one takes.
// For example, 13 gives 0x0D, 0x00.
Bytes with_size(uint16_t size, const Bytes &stream) {
  Bytes b(stream.size() + 2);
  b[0] = (uint8_t)size, b[1] = (uint8_t)(size >> 8);
  std::copy(stream.begin(), stream.end(), b.begin() + 2);
  return b;
}

TEST(ArchiveFuzz, MutatedArchivesAreRefusedOrDecodeAsDeclared) {
  std::vector<Bytes> seeds;
  seeds.push_back(craft_zip({craft_stored("manifest.toml", "id = 1\n"), craft_stored("dir/", ""),
                             craft_stored("dir/a.bin", "stored bytes")}));
  // Fixed stream: a, b, 0xC8, then 4 from distance 2, 5 from distance 4, z.
  const Bytes fixed_out = {'a', 'b', 0xC8, 'b', 0xC8, 'b', 0xC8, 'b', 0xC8, 'b', 0xC8, 'b', 'z'};
  seeds.push_back(craft_zip({craft_stored("manifest.toml", "m"),
                             craft_deflated("f.bin", std::string(fixed_out.begin(), fixed_out.end()), fixed_stream()),
                             craft_deflated("d.bin", "dyn", dynamic_stream())}));
  run_budget(zip_fuzz_one, seeds, 6000);
}

TEST(ArchiveFuzz, MutatedStreamsNeverPassTheirDeclaredSize) {
  // The third seed is a final stored block with LEN 2 (0x02 0x00) and NLEN 0xFFFD, the complement
  // of 2, followed by "hi".
  const std::vector<Bytes> seeds = {with_size(13, fixed_stream()), with_size(3, dynamic_stream()),
                                    with_size(2, {0x01, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i'})};
  // Raw streams are short and cheap to decode, so this budget is twice the ZIP one.
  run_budget(inflate_fuzz_one, seeds, 12000);
}

}  // namespace
