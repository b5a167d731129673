// The PNG check's fuzz entry over a fixed budget of mutated lookup textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/png_bounds_fuzz_entry.h"

namespace {

// The fuzz program's hand-made inputs (honest PNGs of every colour type,
// an interlaced one, stored, fixed and dynamic blocks, CgBI, lying and cut
// ones), mutated by byte edits anywhere and within the pixel data, changed
// header sizes, cuts and spliced copies, plus raw random bytes. Each must
// keep the entry's invariant: refused with a reason, or accepted and
// inflating to its header's size or at most kPngDataPastHeader more, as the
// check counted, with the counter agreeing.
TEST(PngBoundsFuzz, MutatedLookupTexturesAreRefusedOrInflateToTheirHeader) {
  std::vector<std::vector<uint8_t>> seeds;
  std::vector<std::filesystem::path> paths;
  for (const auto &entry :
       std::filesystem::directory_iterator(HALVEX_TEST_SOURCE_DIR "/../fuzz/corpus/png_bounds_fuzz"))
    paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  for (const auto &path : paths) {
    std::ifstream in(path, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GE(seeds.size(), 10u);

  uint32_t x = 0x2545F491;
  auto next = [&x]() {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
  };
  int accepted = 0, refused = 0;
  for (int i = 0; i < 10000; i++) {
    std::vector<uint8_t> in;
    if (next() % 32 == 0) {
      for (uint32_t n = next() % 200; n; n--) in.push_back((uint8_t)next());
    } else {
      in = seeds[next() % seeds.size()];
      for (uint32_t edits = next() % 4; edits; edits--) {
        // The first IDAT's data begins after the signature, IHDR and the
        // chunk's own length and type in most seeds: edits there reach the
        // stream rather than the chunk walk.
        const size_t at = next() % 2 && in.size() > 41 ? 41 + next() % (in.size() - 41) : next() % (in.size() + 1);
        switch (next() % 5) {
          case 0: if (at < in.size()) in[at] ^= (uint8_t)(1u << (next() % 8)); break;
          case 1: if (at < in.size()) in[at] = (uint8_t)next(); break;
          case 2: in.resize(at); break;
          case 3: {
            // A copy of another stretch of the input, as a stream repeats itself.
            if (in.empty()) break;
            const size_t from = next() % in.size(), n = std::min<size_t>(next() % 24, in.size() - from);
            const std::vector<uint8_t> piece(in.begin() + (ptrdiff_t)from, in.begin() + (ptrdiff_t)(from + n));
            in.insert(in.begin() + (ptrdiff_t)std::min(at, in.size()), piece.begin(), piece.end());
            break;
          }
          default:
            // Another width or height (IHDR's fields at 16 and 20), so the
            // header and the data disagree by a little.
            if (in.size() >= 24) in[16 + (next() % 2) * 4 + 3] += (uint8_t)(1 + next() % 3);
            break;
        }
      }
    }
    const char *broken = nullptr;
    const PngBoundsFuzzVerdict v = png_bounds_fuzz_one(in.data(), in.size(), &broken);
    ASSERT_NE(v, kPngBoundsFuzzBroken) << "input " << i << ": " << broken;
    (v == kPngBoundsFuzzAccepted ? accepted : refused)++;
  }
  // Both outcomes are reached often, so the run covers the check, its
  // refusals and the comparison with stb_image.
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(refused, 1000);
}

}  // namespace
