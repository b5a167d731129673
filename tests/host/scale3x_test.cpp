#include <gtest/gtest.h>

#include <vector>

#include "host/render/scale3x.h"

namespace {

std::vector<uint32_t> enlarge(const std::vector<uint32_t> &src, int w, int h) {
  std::vector<uint32_t> out((size_t)w * 3 * h * 3, 0xDEADBEEF);
  scale3x(src.data(), w * 4, w, h, out.data(), w * 3 * 4);
  return out;
}

TEST(Scale3x, FlatAreasAndLinesStayBlocks) {
  // A flat picture, a single pixel and a straight line have no diagonal edges:
  // every source pixel becomes a 3x3 block.
  struct Case {
    const char *name;
    int w, h;
    std::vector<uint32_t> src;
  } cases[] = {
      {"flat", 3, 2, {7, 7, 7, 7, 7, 7}},
      {"one pixel", 1, 1, {5}},
      {"lone dot", 3, 3, {0, 0, 0, 0, 9, 0, 0, 0, 0}},
      {"vertical line", 3, 3, {0, 9, 0, 0, 9, 0, 0, 9, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto out = enlarge(c.src, c.w, c.h);
    for (int y = 0; y < c.h * 3; y++)
      for (int x = 0; x < c.w * 3; x++) ASSERT_EQ(out[y * c.w * 3 + x], c.src[(y / 3) * c.w + x / 3]) << x << "," << y;
  }
}

TEST(Scale3x, DiagonalEdgeIsRounded) {
  // 1 1 0
  // 1 0 0      the centre pixel (0) has B = D = 1 above and left: its
  // 0 0 0      top-left corner takes the edge colour, the rest stays 0.
  std::vector<uint32_t> src = {1, 1, 0, 1, 0, 0, 0, 0, 0};
  auto out = enlarge(src, 3, 3);
  auto at = [&](int x, int y) { return out[y * 9 + x]; };
  EXPECT_EQ(at(3, 3), 1u);  // E0 = D where D == B
  EXPECT_EQ(at(4, 3), 0u);  // E1: D == B but E == C
  EXPECT_EQ(at(3, 4), 0u);  // E3: D == B but E == G
  EXPECT_EQ(at(4, 4), 0u);  // centre
  EXPECT_EQ(at(5, 5), 0u);
  // The top-left pixel (1) at the frame's corner repeats its edge pixels and
  // stays a solid block.
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 3; x++) EXPECT_EQ(at(x, y), 1u);
}

}  // namespace
