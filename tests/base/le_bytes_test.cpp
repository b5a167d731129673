// The little-endian reader and writer every stored format uses: the byte
// order on disk is fixed whatever the host's, the buffer needs no alignment,
// and the widest values keep their top bits.
#include <gtest/gtest.h>

#include <cstring>

#include "base/le_bytes.h"

namespace {

TEST(LeBytes, FieldsLieLowByteFirstAtAnyOffset) {
  // One byte in front of every field, so none of them is aligned.
  uint8_t b[1 + 2 + 4 + 8] = {};
  le_put16(b + 1, 0xA1B2);
  le_put32(b + 3, 0xC1D2E3F4u);
  le_put64(b + 7, 0x8877665544332211ull);
  const uint8_t expected[] = {0x00, 0xB2, 0xA1, 0xF4, 0xE3, 0xD2, 0xC1,
                              0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  EXPECT_EQ(0, std::memcmp(b, expected, sizeof b));
  EXPECT_EQ(le_get16(b + 1), 0xA1B2);
  EXPECT_EQ(le_get24(b + 3), 0xD2E3F4u);
  EXPECT_EQ(le_get32(b + 3), 0xC1D2E3F4u);
  EXPECT_EQ(le_get64(b + 7), 0x8877665544332211ull);
}

TEST(LeBytes, TopBitsSurviveTheRoundTrip) {
  // A sign-extending or int-promoting copy would get these wrong.
  uint8_t b[8];
  le_put16(b, 0xFFFF);
  EXPECT_EQ(le_get16(b), 0xFFFF);
  le_put32(b, 0x80000000u);
  EXPECT_EQ(le_get32(b), 0x80000000u);
  le_put64(b, 0xFFFFFFFF00000001ull);
  EXPECT_EQ(le_get64(b), 0xFFFFFFFF00000001ull);
}

}  // namespace
