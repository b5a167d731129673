#include <gtest/gtest.h>

#include <vector>

#include "support/snapshot_fuzz_entry.h"

namespace {

// The fuzz entries with a fixed budget of mutated inputs: edits near the
// start (header, CPU record, the first parts), anywhere, cuts and version
// changes, plus raw inputs. Each must either load and then save and load
// back to the same bytes, or be refused with the machine unchanged.
void run_budget(SnapshotFuzzVerdict (*entry)(const uint8_t *, size_t), int inputs) {
  uint32_t x = 0x9E3779B9;
  auto next = [&x]() {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
  };
  int loaded = 0, refused = 0;
  for (int i = 0; i < inputs; i++) {
    std::vector<uint8_t> in;
    uint8_t mode = (uint8_t)next() & 0xFE;
    if (next() % 16 == 0) mode |= 1;
    in.push_back(mode);
    if (mode & 1) {
      const uint8_t head[8] = {'S', 'L', 'T', 'R', (uint8_t)(next() % 12), 0, 0, 0};
      in.insert(in.end(), head, head + 8);
      for (uint32_t n = next() % 300; n; n--) in.push_back((uint8_t)next());
    } else {
      if (mode & 2) {
        uint32_t len = next();
        in.push_back((uint8_t)len), in.push_back((uint8_t)(len >> 8)), in.push_back((uint8_t)(len >> 16));
      }
      for (uint32_t edits = 1 + next() % 6; edits; edits--) {
        uint32_t offset = next() % 2 ? next() % 512 : next();
        in.push_back((uint8_t)offset), in.push_back((uint8_t)(offset >> 8));
        in.push_back((uint8_t)(offset >> 16)), in.push_back((uint8_t)(1u << (next() % 8) | next()));
      }
    }
    const SnapshotFuzzVerdict v = entry(in.data(), in.size());
    ASSERT_NE(v, kSnapshotFuzzBroken) << "input " << i;
    (v == kSnapshotFuzzLoaded ? loaded : refused)++;
  }
  // Both outcomes are reached, so the run covers the loader and its refusals.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

TEST(SnapshotFuzz, MutatedSnapshotsLoadCleanlyOrLeaveTheMachineAlone) { run_budget(snapshot_fuzz_one, 3000); }

TEST(SnapshotFuzz, MutatedRollbackBuffersLoadCleanlyOrLeaveTheMachineAlone) {
  run_budget(rollback_fuzz_one, 2000);
}

}  // namespace
