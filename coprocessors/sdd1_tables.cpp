// The S-DD1 decompressor's tables. The run counts follow from a closed form:
// for an index with its highest set bit at n, the n bits below it, reversed,
// count down from 2^n - 1.
#include "coprocessors/sdd1_tables.h"

#include <array>

const Sdd1Evolution kSdd1Evolution[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

namespace {

constexpr std::array<uint8_t, 256> make_run_counts() {
  std::array<uint8_t, 256> t{};
  for (unsigned i = 1; i < 256; i++) {
    unsigned n = 0;
    while ((2u << n) <= i) n++;
    const unsigned low = i - (1u << n);
    unsigned reversed = 0;
    for (unsigned b = 0; b < n; b++)
      if (low & (1u << b)) reversed |= 1u << (n - 1 - b);
    t[i] = (uint8_t)(((1u << n) - 1) - reversed);
  }
  return t;
}

constexpr std::array<uint8_t, 256> kRunCounts = make_run_counts();
static_assert(kRunCounts[2] == 1 && kRunCounts[4] == 3 && kRunCounts[8] == 7 && kRunCounts[9] == 3 &&
              kRunCounts[15] == 0 && kRunCounts[16] == 15);

}  // namespace

const uint8_t kSdd1RunCount[256] = {
#define R(i) kRunCounts[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef R
};
