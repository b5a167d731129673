// What the host derives from a descriptor's raw fields.
#include <gtest/gtest.h>

#include "host/game_descriptor.h"

namespace {

// Needs exactly 64 hex digits for SHA-256 and 8 for CRC-32, in either letter case. A wrong length,
// a non-hex digit such as G, or a null field fails the check.
TEST(GameDescriptor, DigestsAreWellFormedOnlyAsHexOfTheRightLength) {
  const char *sha = "00112233445566778899aabbccddeeffAABBCCDDEEFF00112233445566778899";
  struct Case {
    const char *sha256, *crc32;
    bool ok;
  } cases[] = {{sha, "a3C5e17B", true}, {sha, "A3C5E17G", false}, {sha, "A3C5E17", false},
               {"0011", "A3C5E17B", false}, {nullptr, "A3C5E17B", false}, {sha, nullptr, false}};
  for (const Case &c : cases) {
    // Zeroed so only the digest fields affect the result.
    DesktopGameDescriptor d = {};
    d.expected_sha256 = c.sha256;
    d.expected_crc32 = c.crc32;
    EXPECT_EQ(game_descriptor_digests_well_formed(&d), c.ok) << (c.crc32 ? c.crc32 : "(null)");
  }
}

// Fewer than 2 seats become 2, more than 8 become 8, and values between are kept.
TEST(GameDescriptor, PadSeatsAreClamped) {
  struct Case {
    int in, out;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {8, 8}, {12, 8}};
  for (const Case &c : cases) {
    DesktopGameDescriptor d = {};
    d.pad_seats = c.in;
    EXPECT_EQ(game_descriptor_pad_seats(&d), c.out) << c.in;
  }
}

}  // namespace
