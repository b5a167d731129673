#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "coprocessors/coprocessors.h"
#include "coprocessors/sdd1.h"
#include "coprocessors/sdd1_tables.h"
#include "support/sdd1_encoder.h"

namespace {

std::vector<uint8_t> decode(const std::vector<uint8_t> &stream, uint32_t length) {
  std::vector<uint8_t> out(length ? length : 65536);
  sdd1_decompress(out.data(), stream.data(), stream.size(), (uint16_t)length);
  return out;
}

TEST(Sdd1Tables, MatchThePublishedRowsAndRunCounts) {
  const uint8_t first[] = {0, 0, 1, 0, 3, 1, 2, 0, 7, 3, 5, 1, 6, 2, 4, 0, 15};
  for (size_t i = 0; i < sizeof first; i++) EXPECT_EQ(kSdd1RunCount[i], first[i]) << i;
  EXPECT_EQ(kSdd1RunCount[255], 0);
  EXPECT_EQ(kSdd1RunCount[128], 127);
  EXPECT_EQ(kSdd1Evolution[0].next_mps, 25);
  EXPECT_EQ(kSdd1Evolution[32].order, 7);
  EXPECT_EQ(kSdd1Evolution[32].next_lps, 22);
  EXPECT_EQ(kSdd1Evolution[31].order, 6);
}

// Streams of nothing but 1 bits: every codeword is the one-bit least
// probable symbol of order 0, so each context's output runs 1, 0, then
// alternates 0, 1 as its most probable symbol flips (status 0 -> 25 -> 1 -> 1).
// Worked by hand per context:
// - mode-7 bytes: bit k uses plane k with empty history, so contexts 0 and 16
//   alternate: 1 1 0 0 0 0 1 1 from bit 0 up = $C3.
// - bitplane pairs: plane 0 and plane 1 alternate with disjoint contexts; plane
//   0's history picks contexts 0 1 1 0 0 0 1 2 for its eight bits, giving
//   1 1 0 0 0 1 0 1 from bit 7 down = $C5, and plane 1 the same. For the first
//   128 bits types 1 and 2 visit planes 0 and 1 just like type 0.
// The last case climbs to a Golomb order of 1: mode-7 bytes, contexts 0 and
// 16 alternating. Codewords 0 0 0 0 take both contexts through status 0 and
// 25 to 26 (order 1) with zero bits out; then context 0 reads "11" (order 1,
// run count 0: a least probable symbol at once, out 1, status 2), context 16
// reads "0" (two most probable symbols; out 0), context 0 reads "1" (order 0:
// out 1) and context 16 takes the second symbol of its run (out 0). Bits
// 0-7 are 0 0 0 0 1 0 1 0 = $50; the codewords 0000 1101 fill the header's
// low nibble and the next byte's high one.
TEST(Sdd1Decompress, HandWorkedStreams) {
  struct Case {
    std::vector<uint8_t> stream;
    std::vector<uint8_t> expect;
  } cases[] = {
      {{0x0F, 0xFF, 0xFF, 0xFF}, {0xC5, 0xC5}},
      {{0x4F, 0xFF, 0xFF, 0xFF}, {0xC5, 0xC5}},
      {{0x8F, 0xFF, 0xFF, 0xFF}, {0xC5, 0xC5}},
      {{0xCF, 0xFF, 0xFF, 0xFF}, {0xC3}},
      {{0xC0, 0xD0, 0x00}, {0x50}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stream[0]);
    EXPECT_EQ(decode(c.stream, (uint32_t)c.expect.size()), c.expect);
  }
}

// Only most probable runs: every type and context code gives zeros, however
// far the statuses climb through the longer Golomb orders.
TEST(Sdd1Decompress, AllZeroStreamGivesZerosForEveryType) {
  for (uint8_t header : {0x00, 0x50, 0xA0, 0xF0}) {
    std::vector<uint8_t> stream(64, 0);
    stream[0] = header;
    const std::vector<uint8_t> out = decode(stream, 4096);
    EXPECT_EQ(std::vector<uint8_t>(4096, 0), out) << (int)header;
  }
}

// A length of 0 is 65536 bytes: a stream the encoder made from 64 KiB of
// data comes back whole, and nothing past 64 KiB is written.
TEST(Sdd1Decompress, LengthZeroDecodesSixtyFourKiB) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(65536);
  for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)((i / 64) & 0x0F ? rng() & 0x33 : 0);
  const std::vector<uint8_t> stream = sdd1_encode(data.data(), data.size(), 2, 1);
  std::vector<uint8_t> out(65536 + 16, 0xEE);
  sdd1_decompress(out.data(), stream.data(), stream.size(), 0);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
  for (size_t i = 65536; i < out.size(); i++) EXPECT_EQ(out[i], 0xEE);
}

// Every bitplane type with every context code, on random bytes (hard to
// predict, long codewords), sparse tiles (long runs) and odd lengths.
TEST(Sdd1Decompress, EncoderStreamsRoundTripOverTypesAndContextCodes) {
  std::mt19937 rng(1234);
  std::vector<std::vector<uint8_t>> inputs;
  std::vector<uint8_t> random(3000);
  for (auto &b : random) b = (uint8_t)rng();
  inputs.push_back(random);
  std::vector<uint8_t> tiles(2048, 0);
  for (size_t i = 0; i < tiles.size(); i++)
    tiles[i] = (uint8_t)(((i * 37) % 11 == 0) ? 0xFF : ((i & 15) < 4 ? 0x18 << (i & 3) : 0));
  inputs.push_back(tiles);
  std::vector<uint8_t> odd(777);
  for (size_t i = 0; i < odd.size(); i++) odd[i] = (uint8_t)(i * i + (rng() & 1));
  inputs.push_back(odd);
  inputs.push_back(std::vector<uint8_t>(1, 0xA5));
  for (size_t k = 0; k < inputs.size(); k++) {
    for (int type = 0; type < 4; type++) {
      for (int code = 0; code < 4; code++) {
        SCOPED_TRACE(testing::Message() << "input " << k << " type " << type << " code " << code);
        const std::vector<uint8_t> &in = inputs[k];
        const std::vector<uint8_t> stream = sdd1_encode(in.data(), in.size(), type, code);
        EXPECT_EQ(decode(stream, (uint32_t)in.size()), in);
      }
    }
  }
}

// A truncated stream reads zeros past its end instead of memory beyond it.
TEST(Sdd1Decompress, ShortInputReadsZerosPastItsEnd) {
  std::vector<uint8_t> data(512);
  for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 29);
  std::vector<uint8_t> stream = sdd1_encode(data.data(), data.size(), 0, 0);
  std::vector<uint8_t> padded = stream;
  padded.resize(stream.size() + 4096, 0);
  const std::vector<uint8_t> cut(stream.begin(), stream.begin() + (long)stream.size() / 2);
  const std::vector<uint8_t> from_cut = decode(cut, 512);
  std::vector<uint8_t> zero_tail = cut;
  zero_tail.resize(cut.size() + 4096, 0);
  EXPECT_EQ(from_cut, decode(zero_tail, 512));
  EXPECT_EQ(decode(padded, 512), data);
}

}  // namespace
