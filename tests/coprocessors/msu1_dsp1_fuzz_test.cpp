#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "coprocessors/dsp1.h"
#include "support/dsp1_asm.h"
#include "support/dsp1_fuzz_entry.h"
#include "support/msu1_fuzz_entry.h"

namespace {

struct Rng {
  uint32_t x;
  uint32_t next() {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
  }
};

// Flips, overwrites and cuts: a few edits to a valid seed.
void mutate(std::vector<uint8_t> &bytes, Rng &r, size_t first) {
  for (uint32_t edits = 1 + r.next() % 8; edits && bytes.size() > first; edits--) {
    const size_t at = first + r.next() % (bytes.size() - first);
    switch (r.next() % 4) {
      case 0: bytes[at] ^= (uint8_t)(1u << (r.next() % 8)); break;
      case 1: bytes[at] = (uint8_t)r.next(); break;
      case 2: bytes.resize(at + 1); break;
      default: bytes.insert(bytes.begin() + (long)at, (uint8_t)r.next()); break;
    }
  }
}

// The fuzz entries with a fixed budget of mutated inputs; each must keep
// the entry's invariants (see the entry headers).
TEST(CoprocessorFuzz, MutatedTrackFilesAndRecordsKeepTheMsu1Consistent) {
  Rng r{0x1234567};
  for (int i = 0; i < 400; i++) {
    std::vector<uint8_t> in;
    const uint8_t mode = (uint8_t)r.next();
    in.push_back(mode);
    if (!(mode & 1)) {
      const bool header = r.next() % 4 != 0;
      if (header) {
        const uint32_t loop = r.next() % 300;
        for (char c : {'M', 'S', 'U', '1'}) in.push_back((uint8_t)c);
        for (int k = 0; k < 4; k++) in.push_back((uint8_t)(loop >> 8 * k));
      }
      for (uint32_t n = r.next() % 1200; n; n--) in.push_back((uint8_t)r.next());
    } else {
      for (int rec = 0; rec < 6; rec++) {
        uint8_t b[32] = {'M', 'S', 'U', 'P', 1, (uint8_t)(r.next() % 16), (uint8_t)r.next(), (uint8_t)r.next(),
                         (uint8_t)(r.next() % 3)};
        const uint64_t pos = r.next() % 64;
        for (int k = 0; k < 8; k++) b[16 + k] = (uint8_t)(pos >> 8 * k);
        const double phase = (r.next() % 1000) / 1000.0;
        std::memcpy(b + 24, &phase, 8);
        in.insert(in.end(), b, b + 32);
      }
    }
    mutate(in, r, 1);
    ASSERT_EQ(msu1_fuzz_one(in.data(), in.size()), kMsu1FuzzOk) << "input " << i;
  }
}

TEST(CoprocessorFuzz, RandomFirmwareHostAccessesAndStateBlocksKeepTheDsp1InRange) {
  Rng r{0xC0FFEE};
  // A seed program that talks to the host, so that mutations meet the
  // handshake paths and not only straight-line noise.
  Dsp1Op take{kAluAdd, kPBus, false, kSrcDr, kDstA};
  Dsp1Op give{kAluShl1, kPBus, true, kSrcA, kDstDr};
  const std::vector<uint8_t> seed = dsp1_image(
      {dsp1_ld(0x0400, kDstSr), dsp1_jp(0x0BE, 1), dsp1_op(take), dsp1_op(give), dsp1_jp(0x140, 6), dsp1_jp(0x100, 1),
       dsp1_ld(0x0000, kDstSr), dsp1_op(Dsp1Op{kAluInc, kPRam, false, kSrcMem, kDstMem, 1, 2, true, true})},
      {1, 2, 3}, false);
  for (int i = 0; i < 160; i++) {
    std::vector<uint8_t> in = seed;
    if (r.next() % 3 == 0)
      for (uint8_t &b : in) b = (uint8_t)r.next();  // pure noise firmware
    for (uint32_t n = r.next() % 64; n; n--) in[r.next() % 6144] = (uint8_t)r.next();
    for (uint32_t n = 40 + r.next() % 200; n; n--) {
      const uint8_t op = (uint8_t)r.next();
      in.push_back(op);
      if ((op & 7) == 6 && r.next() % 32) {  // mostly plausible state blocks
        for (int k = 0; k < kDsp1StateSize; k++) {
          const bool owed_high = k > 600 && k < 608;  // little owed: a wild block may owe a frame
          in.push_back(k < 512 ? (uint8_t)r.next() : owed_high ? 0 : (uint8_t)(r.next() % 3));
        }
      } else {
        in.push_back((uint8_t)r.next());
        in.push_back((uint8_t)r.next());
      }
    }
    ASSERT_EQ(dsp1_fuzz_one(in.data(), in.size()), kDsp1FuzzOk) << "input " << i;
  }
}

}  // namespace
