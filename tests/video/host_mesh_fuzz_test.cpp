#include <gtest/gtest.h>

#include <vector>

#include "support/host_mesh_fuzz_entry.h"

namespace {

// The loader's fuzz entry over a fixed budget of mutated blobs: edits in the
// header and anywhere, plus raw inputs. Each must load and draw cleanly or
// be refused with a reason (the entry aborts otherwise).
TEST(HostMeshFuzz, MutatedBlobsLoadCleanlyOrAreRefused) {
  uint32_t x = 0x2545F491;
  auto next = [&x]() {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
  };
  int loaded = 0, refused = 0;
  for (int i = 0; i < 4000; i++) {
    std::vector<uint8_t> in;
    const bool raw = next() % 16 == 0;
    in.push_back(raw ? 1 : 0);
    if (raw) {
      const uint8_t head[12] = {'N', '6', '4', 'M', 'E', 'S', 'H', 'B', 1, 0, 0, 0};
      in.insert(in.end(), head, head + 12);
      for (uint32_t n = next() % 200; n; n--) in.push_back((uint8_t)next());
    } else {
      for (uint32_t edits = 1 + next() % 4; edits; edits--) {
        const uint32_t offset = next() % 2 ? next() % 96 : next();
        in.push_back((uint8_t)offset), in.push_back((uint8_t)(offset >> 8)), in.push_back((uint8_t)(offset >> 16));
        in.push_back((uint8_t)(1u << (next() % 8) | (next() % 4 == 0 ? next() : 0)));
      }
    }
    (host_mesh_fuzz_one(in.data(), in.size()) ? loaded : refused)++;
  }
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
