#include <gtest/gtest.h>

#include <vector>

#include "support/sa1_fuzz_entry.h"

namespace {

// The fuzz entry with a fixed budget of mutated inputs: state edits in the
// register block (where the ranges matter), anywhere in the state, none at
// all, and random code, some of it biased toward the SA-1's register window
// so DMA, conversions and the bit reader start.
TEST(Sa1Fuzz, MutatedStatesOverRandomCodeStayInRange) {
  uint32_t x = 0x2545F491;
  auto next = [&x]() { return x ^= x << 13, x ^= x >> 17, x ^= x << 5; };
  for (int i = 0; i < 250; i++) {
    std::vector<uint8_t> in;
    const int edits = (int)(next() % 16);
    in.push_back((uint8_t)edits);
    for (int e = 0; e < edits; e++) {
      const uint32_t offset = next() % 2 ? 28 + next() % 128 : next() % 2238;
      in.push_back((uint8_t)offset), in.push_back((uint8_t)(offset >> 8));
      in.push_back((uint8_t)(1u << (next() % 8) | next()));
    }
    const uint32_t code = 16 + next() % 600;
    for (uint32_t c = 0; c < code; c++) {
      // STA $22xx with a random low byte every so often.
      if (next() % 8 == 0) {
        in.push_back(0x8D), in.push_back((uint8_t)(0x00 + next() % 0x60)), in.push_back(0x22);
      } else {
        in.push_back((uint8_t)next());
      }
    }
    ASSERT_EQ(sa1_fuzz_one(in.data(), in.size()), kSa1FuzzClean) << "input " << i;
  }
}

}  // namespace
