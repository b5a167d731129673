#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "console/snes.h"
#include "game/game_module.h"
#include "host/fatal.h"
#include "host/session_end.h"
#include "runtime/console_globals.h"
#include "runtime/game_info.h"
#include "runtime/state/battery_read.h"
#include "runtime/state/save_files.h"
#include "runtime/state/session_saves.h"
#include "support/game_harness.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

// A fatal error mid-game writes the battery save before the process ends;
// one between building the console and reading the save (the renderer's
// start, the audio device) leaves the player's save exactly as it was.
TEST(DieTest, WritesBatteryRamOnlyOnceTheSaveWasRead) {
  TempDir dir;
  std::filesystem::create_directory("saves");
  std::vector<uint8_t> players_save(0x2000);
  for (size_t i = 0; i < players_save.size(); i++) players_save[i] = (uint8_t)(i * 7 + 3);
  std::ofstream("saves/save.srm", std::ios::binary)
      .write((const char *)players_save.data(), (std::streamsize)players_save.size());
  EXPECT_EXIT(
      {
        GameHarness h;
        if (!h.boot(read_file_bytes(test_rom_path("showcase_hirom")), &kGameInfo)) std::exit(9);
        Die("before the save was read");
      },
      ::testing::ExitedWithCode(1), "Error: before the save was read");
  EXPECT_EQ(read_file_bytes("saves/save.srm"), players_save);
  EXPECT_FALSE(std::filesystem::exists("saves/save.srm.bak"));

  EXPECT_EXIT(
      {
        GameHarness h;
        if (!h.boot(read_file_bytes(test_rom_path("showcase_hirom")), &kGameInfo)) std::exit(9);
        // As start-up reads it: the session's saves begin.
        RtlReadSram();
        HostSessionSavesBegin();
        if (g_sram_size != players_save.size() || g_sram[0] != players_save[0]) std::exit(8);
        g_sram[0] = 0x77;
        Die("the test's fatal error");
      },
      ::testing::ExitedWithCode(1), "Error: the test's fatal error");
  std::vector<uint8_t> written = players_save;
  written[0] = 0x77;
  EXPECT_EQ(read_file_bytes("saves/save.srm"), written);
  EXPECT_EQ(read_file_bytes("saves/save.srm.bak"), players_save);
}

}  // namespace
