#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "console/snes.h"
#include "game/game_module.h"
#include "host/app/host_state.h"
#include "host/app/settings_api.h"
#include "host/config/config.h"
#include "host/render/renderer.h"
#include "runtime/audio/audio_output.h"
#include "runtime/game_info.h"
#include "runtime/console_globals.h"
#include "runtime/init/snes_init.h"
#include "runtime/state/save_files.h"
#include "support/game_harness.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

struct SettingsTest : ::testing::Test {
  Config saved = g_config;
  void SetUp() override { g_host.config_dirty = false; }
  void TearDown() override {
    g_config = saved;
    g_host.config_dirty = false;
    g_host.current_window_scale = 2;
  }
};

TEST_F(SettingsTest, SettersClampStoreAndMarkTheFileForRewriting) {
  g_config.disable_frame_delay = 0;
  struct Case {
    int mode, stored, interval;
  } vsync[] = {{7, 2, -1}, {2, 2, -1}, {1, 1, 1}, {0, 0, 0}, {-4, 0, 0}};
  for (const auto &c : vsync) {
    g_host.config_dirty = false;
    halvex_set_vsync(c.mode);
    EXPECT_EQ(halvex_get_vsync(), c.stored) << c.mode;
    EXPECT_EQ(VSyncInterval(), c.interval) << c.mode;
    EXPECT_TRUE(g_host.config_dirty);
  }
  g_config.disable_frame_delay = 1;
  halvex_set_vsync(1);
  EXPECT_EQ(VSyncInterval(), 0);

  halvex_set_run_ahead(-2);
  EXPECT_EQ(halvex_get_run_ahead(), 0);
  halvex_set_run_ahead(3);
  EXPECT_EQ(halvex_get_run_ahead(), 3);
  halvex_set_frame_blend(5);
  EXPECT_EQ(halvex_get_frame_blend(), 1);

  // Without a window the scale is still clamped and stored.
  halvex_set_window_scale(0);
  EXPECT_EQ(halvex_get_window_scale(), 1);
  halvex_set_window_scale(20);
  EXPECT_EQ(halvex_get_window_scale(), 10);

  halvex_desktop_set_new_renderer(1);
  EXPECT_TRUE(halvex_desktop_new_renderer());
  halvex_desktop_set_new_renderer(0);
  EXPECT_FALSE(halvex_desktop_new_renderer());
}

TEST(WindowScale, LargestScaleForAUsableArea) {
  // 1920 x 1040 usable, borders 31/1/1/1, base 320 x 240: min(1998 / 320,
  // 1068 / 240) = min(6, 4).
  EXPECT_EQ(window_scale_limit(320, 240, 1920, 1040, 31, 1, 1, 1), 4);
  EXPECT_EQ(window_scale_limit(320, 240, 3840, 2160, 31, 1, 1, 1), 9);
  EXPECT_EQ(window_scale_limit(320, 240, 300, 200, 31, 1, 1, 1), 0);
  EXPECT_EQ(window_scale_limit(0, 240, 1920, 1080, 0, 0, 0, 0), 10);
}

TEST(FrameSize, FallsBackWhenUnset) {
  int w = g_host.snes_width, h = g_host.snes_height;
  g_host.snes_width = 0;
  g_host.snes_height = -1;
  EXPECT_EQ(halvex_desktop_frame_width(), 256);
  EXPECT_EQ(halvex_desktop_frame_height(), 224);
  g_host.snes_width = w;
  g_host.snes_height = h;
}

TEST(ExitRequest, NothingDuringASpeculativeFrame) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
  SDL_FlushEvent(SDL_QUIT);
  RtlSetSpeculativeFrame(true);
  halvex_request_exit();
  EXPECT_FALSE(SDL_HasEvent(SDL_QUIT));
  EXPECT_FALSE(halvex_host_frame_is_live());
  RtlSetSpeculativeFrame(false);
  halvex_request_exit();
  EXPECT_TRUE(SDL_HasEvent(SDL_QUIT));
  EXPECT_TRUE(halvex_host_frame_is_live());
  SDL_FlushEvent(SDL_QUIT);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST(Relaunch, ArgumentsReachTheNewProcessUnparsed) {
  TempDir dir;
  // Blanks, quotes, backslashes and shell syntax stay part of one argument.
  const char *name = "a \"b\" \\c\\; touch pwned";
  const char *args[] = {name};
  int pid = halvex_host_spawn("/usr/bin/touch", 1, args);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(std::filesystem::exists(name));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  const char *bad[] = {"x", nullptr};
  EXPECT_EQ(halvex_host_spawn("/usr/bin/touch", 2, bad), -1);
}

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
        RtlReadSram();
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
