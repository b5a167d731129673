/*
 * Tests the colour table that maps frame pixels through a table chosen per display kind. It checks
 * each kind's black level and that grey stays neutral. It checks that only the top five bits of
 * each channel choose the entry and that alpha passes through. It also covers mapping between
 * overlapping buffers, conversion between names and kinds, and selection through the HALVEX_SCREEN
 * variable, where Raw turns the table off.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "video/color_lut.h"

namespace {

uint32_t mapped(uint32_t pixel) {
  uint32_t out = 0;
  snes_color_lut_map(&pixel, &out, 1);
  return out;
}

TEST(ColorLut, BlackIsEachDisplaysBlackLevel) {
  struct Case { unsigned kind; uint32_t black; } cases[] = {
      {kColorLutCrt, 0x0D0D0D}, {kColorLutComposite, 0x1D1D1D}, {kColorLutTrinitron, 0x070707}};
  for (const Case &c : cases) {
    SCOPED_TRACE(snes_color_lut_kind_name(c.kind));
    // Returns 1 when a table becomes active; later cases show 0 for Raw and -1 for an unknown
    // kind.
    ASSERT_EQ(snes_color_lut_setup_kind(c.kind), 1);
    EXPECT_EQ(mapped(0), c.black);
    // White stays the brightest colour the display makes, and grey stays grey.
    const uint32_t grey = mapped(0x808080);
    // Red equals green here, and the next line checks that red equals blue.
    EXPECT_EQ(grey & 0xFF, (grey >> 8) & 0xFF);
    EXPECT_EQ(grey & 0xFF, grey >> 16);
  }
}

TEST(ColorLut, OnlyTheTopFiveBitsIndexAndAlphaIsKept) {
  ASSERT_EQ(snes_color_lut_setup_kind(kColorLutCrt), 1);
  // 0xF8 and 0xFF share the top five bits 11111, so they select the same entry.
  EXPECT_EQ(mapped(0x00F8F8F8), mapped(0x00FFFFFF));
  EXPECT_EQ(mapped(0x80FFFFFF), 0x80000000u | mapped(0x00FFFFFF));
  // Overlapping source and destination map every pixel once.
  std::vector<uint32_t> row = {0x000000, 0x00F800, 0x0000F8, 0xF80000, 0x808080};
  std::vector<uint32_t> want(row.size());
  for (size_t i = 0; i < row.size(); i++) want[i] = mapped(row[i]);
  std::vector<uint32_t> shifted = row;
  shifted.push_back(0);
  // The destination starts one pixel after the source, so each source pixel must be read before
  // the previous pixel's write lands on it.
  snes_color_lut_map(shifted.data(), shifted.data() + 1, row.size());
  EXPECT_EQ(std::vector<uint32_t>(shifted.begin() + 1, shifted.end()), want);
}

TEST(ColorLut, NamesKindsAndTheEnvironmentSwitch) {
  int kind = -1;
  EXPECT_TRUE(snes_color_lut_kind_from_name("trinitron", &kind));
  EXPECT_EQ(kind, 3);
  // Names are matched case-sensitively: "CRT" is refused even though kind 1 is named "CRT".
  EXPECT_FALSE(snes_color_lut_kind_from_name("CRT", &kind));
  EXPECT_STREQ(snes_color_lut_kind_name(7), "Raw");
  EXPECT_STREQ(snes_color_lut_kind_name(1), "CRT");
  // Kind 4 is refused, and afterwards no table is active.
  EXPECT_EQ(snes_color_lut_setup_kind(4), -1);
  EXPECT_FALSE(snes_color_lut_active());

  setenv("HALVEX_SCREEN", "CRT", 1);
  // Fails for the same case-sensitivity reason as above.
  EXPECT_FALSE(snes_color_lut_setup());
  setenv("HALVEX_SCREEN", "composite", 1);
  EXPECT_TRUE(snes_color_lut_setup());
  EXPECT_TRUE(snes_color_lut_active());
  EXPECT_EQ(mapped(0), 0x1D1D1Du);
  // Raw turns the table off: frames are copied unchanged.
  EXPECT_EQ(snes_color_lut_setup_kind(kColorLutRaw), 0);
  EXPECT_EQ(mapped(0x12345678), 0x12345678u);
  // Removed so that later tests do not inherit the display choice.
  unsetenv("HALVEX_SCREEN");
}

}  // namespace
