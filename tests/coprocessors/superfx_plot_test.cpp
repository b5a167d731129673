#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "support/gsu_asm.h"
#include "support/gsu_rig.h"

namespace {

struct PlotCase {
  const char *name;
  uint8_t scmr, scbr, por, colr;
  std::vector<std::pair<int, int>> pixels;
  uint8_t prefill;
  std::map<uint32_t, uint8_t> expected;  // RAM offset -> byte; all others keep the prefill
};

// Each expectation is worked by hand from the bitmap layout: character
// number by screen height, bytes per character by depth, two planes per
// 16-byte group, bit 7 the leftmost pixel.
const PlotCase kPlotCases[] = {
    {"2bpp h128 origin", 0x00, 0, 0x00, 3, {{0, 0}}, 0, {{0, 0x80}, {1, 0x80}}},
    {"2bpp h128 last pixel", 0x00, 0, 0x00, 2, {{255, 127}}, 0, {{8191, 0x01}}},
    {"2bpp h192", 0x20, 0, 0x00, 2, {{8, 9}}, 0, {{403, 0x80}}},
    {"4bpp h128 screen base 2", 0x01, 2, 0x00, 5, {{9, 10}}, 0, {{2596, 0x40}, {2612, 0x40}}},
    {"4bpp h160", 0x05, 0, 0x00, 0x0A, {{17, 3}}, 0, {{1287, 0x40}, {1303, 0x40}}},
    {"depth 2 is 4bpp, h160", 0x06, 0, 0x00, 5, {{17, 3}}, 0, {{1286, 0x40}, {1302, 0x40}}},
    {"4bpp h256 (sprite layout)", 0x25, 0, 0x00, 7, {{130, 129}}, 0, {{24578, 0x20}, {24579, 0x20}, {24594, 0x20}}},
    {"4bpp POR sprite layout", 0x01, 0, 0x10, 7, {{130, 129}}, 0, {{24578, 0x20}, {24579, 0x20}, {24594, 0x20}}},
    {"8bpp h192", 0x23, 0, 0x00, 0x81, {{8, 9}}, 0, {{1602, 0x80}, {1651, 0x80}}},
    {"8bpp h256", 0x27, 0, 0x00, 0xFF, {{130, 129}}, 0,
     {{49154, 0x20}, {49155, 0x20}, {49170, 0x20}, {49171, 0x20}, {49186, 0x20}, {49187, 0x20}, {49202, 0x20}, {49203, 0x20}}},
    {"8bpp colour $10 plots", 0x03, 0, 0x00, 0x10, {{0, 0}}, 0, {{32, 0x80}}},
    {"8bpp freeze-high: low nibble 0 is transparent", 0x03, 0, 0x08, 0x10, {{0, 0}}, 0, {}},
    {"4bpp low nibble 0 is transparent", 0x01, 0, 0x00, 0x10, {{0, 0}}, 0xFF, {}},
    {"4bpp transparency off writes colour 0", 0x01, 0, 0x01, 0x10, {{0, 0}}, 0xFF,
     {{0, 0x7F}, {1, 0x7F}, {16, 0x7F}, {17, 0x7F}}},
    {"4bpp dither picks nibble by (x^y)&1", 0x01, 0, 0x02, 0x3C, {{0, 0}, {1, 0}}, 0,
     {{0, 0x40}, {1, 0x40}, {16, 0x80}, {17, 0x80}}},
    {"2bpp full row replaces without reading", 0x00, 0, 0x00, 1,
     {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}, 0xAA, {{0, 0xFF}, {1, 0x00}}},
    // Screen base $80 puts the bitmap in bank $72, where the GSU bus has no
    // RAM: the flush goes nowhere rather than into a mirror of the RAM.
    {"screen base past the RAM banks draws nothing", 0x00, 0x80, 0x00, 3, {{0, 0}}, 0, {}},
};

TEST(SuperFxPlot, PlotsMatchHandWorkedBitmapBytes) {
  for (const PlotCase &c : kPlotCases) {
    SCOPED_TRACE(c.name);
    GsuRig rig;
    std::fill(rig.ram.begin(), rig.ram.end(), c.prefill);
    GsuAsm a(0x8000);
    a.ibt(0, (int8_t)c.colr).color().ibt(0, (int8_t)c.por).cmode();
    for (auto [x, y] : c.pixels) a.ibt(1, (int8_t)x).ibt(2, (int8_t)y).plot();
    a.rpix().stop().nop();  // RPIX flushes both pixel caches
    rig.load(a.finish());
    rig.write(0x303A, c.scmr);
    rig.write(0x3038, c.scbr);
    rig.start();
    ASSERT_TRUE(rig.run());
    for (uint32_t i = 0; i < rig.ram.size(); i++) {
      auto it = c.expected.find(i);
      const uint8_t want = it == c.expected.end() ? c.prefill : it->second;
      if (rig.ram[i] != want) {
        ADD_FAILURE() << "RAM[" << i << "] = " << (int)rig.ram[i] << ", want " << (int)want;
        break;
      }
    }
    // PLOT advances R1 whether or not it drew.
    EXPECT_EQ(superfx_reg(rig.gsu, 1), (uint16_t)((int8_t)c.pixels.back().first + 1));
  }
}

TEST(SuperFxPlot, RpixReadsBackWhatPlotDrewAtEveryDepth) {
  for (uint8_t scmr : {0x00, 0x01, 0x03, 0x25}) {
    SCOPED_TRACE(scmr);
    GsuRig rig;
    GsuAsm a(0x8000);
    a.ibt(0, 0x5B).color().ibt(1, 77).ibt(2, 45).plot().dec(1).to(3).rpix().stop().nop();
    rig.load(a.finish());
    rig.write(0x303A, scmr);
    rig.start();
    ASSERT_TRUE(rig.run());
    const uint8_t mask = scmr & 3 ? ((scmr & 3) == 3 ? 0xFF : 0x0F) : 0x03;
    EXPECT_EQ(superfx_reg(rig.gsu, 3), 0x5B & mask);
  }
}

// Pixels stay in the two caches until a different row pushes them out;
// only the second change of row writes the first row to RAM.
TEST(SuperFxPlot, PixelCachesHoldTwoRowsUntilPushedOut) {
  GsuRig rig;
  GsuAsm a(0x8000);
  a.ibt(0, 1).color();
  a.ibt(1, 0).ibt(2, 0).plot();   // row A in cache 0
  a.ibt(1, 0).ibt(2, 1).plot();   // row B: A moves to cache 1
  a.stop().nop();
  rig.load(a.finish());
  rig.start();
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(rig.ram[0], 0);
  EXPECT_EQ(rig.ram[2], 0);
  GsuAsm b(0x8000);
  b.ibt(1, 0).ibt(2, 2).plot().stop().nop();  // row C: cache 1 (row A) is written
  rig.load(b.finish());
  rig.start();
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(rig.ram[0], 0x80);
  EXPECT_EQ(rig.ram[2], 0);
}

}  // namespace
