#include <gtest/gtest.h>

#include "console/cart.h"
#include "console/snes.h"
#include "game/game_module.h"
#include "runtime/init/snes_init.h"
#include "support/game_harness.h"
#include "support/rom_image.h"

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
