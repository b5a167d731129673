#include <gtest/gtest.h>

#include "console/cart.h"
#include "console/snes.h"
#include "game/game_module.h"
#include "runtime/init/snes_init.h"
#include "support/game_harness.h"
#include "support/rom_image.h"
#include "video/ws_shadow.h"
#include "video/ws_shadow_internal.h"

// Booting one ROM after another in one process replaces the machine: the
// second console runs on its own, and the first one is freed (the sanitizer
// build runs this test with leak detection on).
TEST(ConsoleRebuild, ASecondBootReplacesTheFirstMachine) {
  GameHarness first;
  ASSERT_TRUE(first.boot(read_file_bytes(test_rom_path("busy_program_hirom")), &kGameInfo));
  first.frames(5);
  GameHarness second;
  ASSERT_TRUE(second.boot(read_file_bytes(test_rom_path("frame_program_lorom")), &kGameInfo));
  second.frames(5);
  EXPECT_NE(g_snes, nullptr);
  EXPECT_EQ(g_snes->cart->kind, 1u);
  // A ROM the cartridge refuses leaves no machine rather than a half-built one.
  const std::vector<uint8_t> junk(100, 0xFF);
  EXPECT_EQ(SnesInit(junk.data(), junk.size()), nullptr);
  EXPECT_EQ(g_snes, nullptr);
  ASSERT_TRUE(first.boot(read_file_bytes(test_rom_path("busy_program_hirom")), &kGameInfo));
  first.frames(2);
}

// The widescreen shadow remembers the world of the machine that drew it: a
// second boot starts it afresh, so the next ROM draws no margin tile, keeps
// no setting and misses no line of the motion log for the one before.
TEST(ConsoleRebuild, ASecondBootStartsTheWidescreenShadowAfresh) {
  GameHarness first;
  ASSERT_TRUE(first.boot(read_file_bytes(test_rom_path("busy_program_hirom")), &kGameInfo));
  WsShadowSetWorld(0, 256, 0);
  WsShadowFrame(g_snes->ppu);
  WsShadowForceTile(0, 31, 0, 0x0002);
  WsShadowSetRetainHistory(0, true);
  WsShadowSetWestKeep(0, 5);
  g_ws_ylog_lines = 200;
  uint16_t entry = 0;
  ASSERT_TRUE(WsShadowLookupWorldTile(0, 31, 0, &entry));
  GameHarness second;
  ASSERT_TRUE(second.boot(read_file_bytes(test_rom_path("frame_program_lorom")), &kGameInfo));
  EXPECT_FALSE(WsShadowLookupWorldTile(0, 31, 0, &entry));
  EXPECT_EQ(WsShadowWorldX(0), 0);
  EXPECT_FALSE(g_ws_layers[0].retainHistory);
  EXPECT_EQ(g_ws_layers[0].westKeep, 0);
  EXPECT_EQ(g_ws_ylog_lines, 0);
}
