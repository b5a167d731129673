#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/gsu_asm.h"
#include "support/gsu_rig.h"
#include "support/memory_stream.h"
#include "support/superfx_fuzz_entry.h"

namespace {

// The fuzz entry over a fixed corpus: a real mid-job state with real code,
// mutated by byte edits in the block, the code and the header, plus raw
// random inputs of every length.
TEST(SuperFxFuzz, MutatedStatesAndCodeStayInBoundsAndRoundTrip) {
  GsuRig rig;
  GsuAsm a(0x8000);
  a.cache().ibt(0, 7).color().ibt(2, 0).iwt(12, 300).move(13, 15);
  a.plot().with(3).add(1).from(3).stw(2).lm(4, 0x20).getb().inc(14).mult(4).loop().nop();
  a.rpix().stop().nop();
  const std::vector<uint8_t> code = a.finish();
  rig.load(code);
  rig.write(0x303A, 0x19);
  rig.start();
  rig.sync_by(3000);
  const std::vector<uint8_t> block =
      memory_stream_save([&](SaveLoadStream *s) { superfx_saveload(rig.gsu, s); });

  std::vector<uint8_t> seed(8, 0);
  seed[7] = 3;
  seed.insert(seed.end(), block.begin(), block.end());
  seed.insert(seed.end(), code.begin(), code.end());

  uint32_t x = 0x2545F491;
  auto next = [&x]() {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
  };
  ASSERT_EQ(superfx_fuzz_one(seed.data(), seed.size()), kSuperFxFuzzOk);
  for (int i = 0; i < 300; i++) {
    std::vector<uint8_t> in;
    if (i % 10 == 9) {
      for (uint32_t n = next() % 1200; n; n--) in.push_back((uint8_t)next());
    } else {
      in = seed;
      for (uint32_t edits = 1 + next() % 12; edits; edits--) {
        const size_t at = next() % 3 ? 8 + next() % kSuperFxStateSize : next() % in.size();
        in[at] ^= (uint8_t)(1u << (next() % 8) | next());
      }
      if (next() % 8 == 0) in.resize(next() % in.size());
    }
    SCOPED_TRACE(i);
    ASSERT_EQ(superfx_fuzz_one(in.data(), in.size()), kSuperFxFuzzOk);
  }
}

}  // namespace
