/*
 * Feeds reproducible mutated inputs to the coprocessor fuzz entry points: S-DD1 streams from
 * sdd1_encode, saved S-DD1 and Cx4 state blocks, Cx4 programs built from listed instruction words,
 * and Cx4 data ROM bytes. Each test builds its seeds, runs a fixed count of mutations through
 * Mutator and asserts that the entry returns true. It stops at the first input that fails and
 * names that input's index. A fixed seed per test makes every run see the same inputs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "coprocessors/coprocessors.h"
#include "coprocessors/cx4.h"
#include "coprocessors/sdd1.h"
#include "support/coprocessor_fuzz_entry.h"
#include "support/memory_stream.h"
#include "support/sdd1_encoder.h"
#include "tests/coprocessors/cx4_rig.h"

namespace {

// The fuzz entries over fixed mutated corpora: valid seeds with bytes
// flipped, cut short or lengthened, plus raw random inputs.
struct Mutator {
  // The xorshift state must start non-zero, because zero maps to itself forever.
  uint32_t x;
  uint32_t next() {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
  }
  std::vector<uint8_t> mutate(std::vector<uint8_t> in) {
    // Remainders 0 and 4 keep the shape. 1 cuts the input to 0 up to its full size, 2 appends up
    // to 63 random bytes, and 3 replaces every byte.
    switch (next() % 5) {
      case 0: break;
      case 1: in.resize(next() % (in.size() + 1)); break;
      case 2: for (uint32_t n = next() % 64; n; n--) in.push_back((uint8_t)next()); break;
      case 3: for (auto &b : in) b = (uint8_t)next(); break;
      default: break;
    }
    // Then up to 7 single-bit flips at random positions, skipped when the input is empty.
    for (uint32_t edits = next() % 8; edits && !in.empty(); edits--) in[next() % in.size()] ^= (uint8_t)(1u << (next() % 8));
    return in;
  }
};

TEST(CoprocessorFuzz, Sdd1StreamsDecodeAlikeFromBufferAndDma) {
  Mutator m{0x1234567};
  std::vector<std::vector<uint8_t>> seeds;
  for (int type = 0; type < 4; type++) {
    std::vector<uint8_t> data(700);
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(m.next() & (type == 1 ? 0xFF : 0x0F));
    std::vector<uint8_t> stream = sdd1_encode(data.data(), data.size(), type, type ^ 1);
    // A two-byte little-endian length is put in front: 700 is $02BC, stored as BC 02.
    stream.insert(stream.begin(), {(uint8_t)data.size(), (uint8_t)(data.size() >> 8)});
    seeds.push_back(stream);
  }
  for (int i = 0; i < 400; i++) {
    std::vector<uint8_t> in = m.mutate(seeds[i % seeds.size()]);
    // A zero length word stands for 65536 bytes, which about one input in 40 tries.
    if (in.size() >= 2 && m.next() % 40 == 0) in[0] = in[1] = 0;  // 65536 bytes
    else if (in.size() >= 2) in[1] &= 0x0F;
    ASSERT_TRUE(sdd1_stream_fuzz_one(in.data(), in.size())) << "input " << i;
  }
}

TEST(CoprocessorFuzz, Sdd1StateBlocksLoadIdleAndInRange) {
  Mutator m{0x2345};
  std::vector<uint8_t> rom(0x8000, 0x55);
  Sdd1 *sdd1 = sdd1_create(rom.data(), (uint32_t)rom.size(), nullptr, 0);
  sdd1_reset(sdd1);
  sdd1_write(sdd1, 0x4800, 0x0F);
  sdd1_write(sdd1, 0x4801, 0x0F);
  sdd1_dma_init(sdd1, 3, 0xC01234, 77);
  const std::vector<uint8_t> seed = memory_stream_save([&](SaveLoadStream *s) { sdd1_saveload(sdd1, s); });
  sdd1_destroy(sdd1);
  for (int i = 0; i < 400; i++) {
    const std::vector<uint8_t> in = m.mutate(seed);
    ASSERT_TRUE(sdd1_state_fuzz_one(in.data(), in.size())) << "input " << i;
  }
}

TEST(CoprocessorFuzz, Cx4ProgramsStayInRangeAndSettleTheirCycles) {
  Mutator m{0x3456};
  // Programs made of real instruction forms, jumps and halts among them.
  static const uint16_t kForms[] = {0x0800, 0x0A00, 0x0C00, 0x1C00, 0x2400, 0x2800, 0x3C00, 0x4000, 0x4800,
                                    0x5400, 0x5900, 0x6000, 0x6200, 0x6400, 0x6700, 0x6800, 0x6C00, 0x7000,
                                    0x7400, 0x7C00, 0x8400, 0x9000, 0x9800, 0x9C00, 0xA400, 0xB000, 0xC400,
                                    0xCC00, 0xD400, 0xDC00, 0xE000, 0xE100, 0xE800, 0xEC00, 0xF000, 0xF800,
                                    0xFC00, 0x602E, 0xE02F, 0xE013, 0xE01C, 0xE028};
  for (int i = 0; i < 300; i++) {
    std::vector<uint8_t> in = {(uint8_t)m.next(), (uint8_t)m.next()};
    for (int w = 0; w < 512; w++) {
      uint16_t word = kForms[m.next() % (sizeof kForms / sizeof kForms[0])];
      // Forms with a zero low byte get 10 random bits ORed in, which can also change bits 8 and 9.
      if ((word & 0xFF) == 0) word |= (uint16_t)(m.next() & 0x3FF);
      in.push_back((uint8_t)word);
      in.push_back((uint8_t)(word >> 8));
    }
    in = m.mutate(in);
    ASSERT_TRUE(cx4_program_fuzz_one(in.data(), in.size())) << "input " << i;
  }
}

TEST(CoprocessorFuzz, Cx4StateBlocksLoadInRangeAndRun) {
  Mutator m{0x4567};
  Cx4Rig r;
  r.run_program({0x6405, 0x2810, 0xFC00});
  r.io(0x7F40, 0x12);
  const std::vector<uint8_t> seed = memory_stream_save([&](SaveLoadStream *s) { cx4_saveload(r.cx4, s); });
  for (int i = 0; i < 300; i++) {
    const std::vector<uint8_t> in = m.mutate(seed);
    ASSERT_TRUE(cx4_state_fuzz_one(in.data(), in.size())) << "input " << i;
  }
}

TEST(CoprocessorFuzz, Cx4CrossCheckFilesAlwaysLoad) {
  Mutator m{0x5678};
  Cx4Rig r;
  std::vector<uint8_t> seed;
  // The seed is the data ROM packed as three bytes per entry, low byte first.
  for (uint32_t e : r.cx4->data_rom)
    for (int b = 0; b < 3; b++) seed.push_back((uint8_t)(e >> (8 * b)));
  // Diagnostics printed while loading are captured and thrown away.
  testing::internal::CaptureStderr();
  for (int i = 0; i < 100; i++) {
    const std::vector<uint8_t> in = m.mutate(seed);
    ASSERT_TRUE(cx4_datarom_fuzz_one(in.data(), in.size())) << "input " << i;
  }
  testing::internal::GetCapturedStderr();
}

}  // namespace
