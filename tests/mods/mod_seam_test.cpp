// The host's start-up order around the mod runtime, on the game harness's
// console: catalog, initialise, commit, RtlRegisterGame and SnesInit, then
// activation; afterwards the frame tick and the audio renderer reach what
// the plugin armed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "coprocessors/msu1.h"
#include "console/cart.h"
#include "console/console_hooks.h"
#include "console/snes.h"
#include "base/rom_identity.h"
#include "mods/mod_audio.h"
#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"
#include "mods/mod_state.h"
#include "runtime/audio/audio_output.h"
#include "runtime/frame/generic_frame_driver.h"
#include "runtime/runtime_hooks.h"
#include "support/game_harness.h"
#include "support/mod_fixtures.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> g_steps;
int g_ticks = 0;

void seam_tick() { g_ticks++; }
void seam_activate() {
  g_steps.push_back(g_snes ? "activate after SnesInit" : "activate before SnesInit");
  snes_mod_register_frame_callback(seam_tick);
  snes_mod_request_synthetic_sram_c(8192);
}

TEST(ModSeam, EntryPointsInStartUpOrderAroundTheHarness) {
  TempDir dir;
  RomImageLayout layout;
  layout.hirom = true;
  layout.map_mode = 0x21;
  layout.size = 0x10000;
  std::vector<uint8_t> rom = rom_image_build(layout);
  const uint8_t busy[] = {0x78, 0x18, 0xFB, 0xE6, 0x20, 0x80, 0xFC};  // SEI CLC XCE; INC $20; BRA
  std::memcpy(&rom[0x8000], busy, sizeof busy);
  const std::string rom_path = dir.path + "/game.sfc";
  mod_fixture_write(rom_path, std::string(rom.begin(), rom.end()));
  std::string sha;
  ASSERT_TRUE(Halvex::sha256_file(rom_path, sha, nullptr));
  std::filesystem::create_directories(dir.path + "/msu");
  const std::string root = dir.path + "/mods";
  mod_fixture_write(root + "/packages/seam/1.0.0/manifest.toml",
                    "format_version = 1\nid = \"seam\"\nversion = \"1.0.0\"\nname = \"Seam\"\n"
                    "[[target]]\ngame_id = \"brinmoor\"\nrom_sha256 = \"" + sha + "\"\n"
                    "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                    "[[plugin]]\nid = \"test.seam\"\nfeature = \"main\"\n"
                    "[[resource]]\nfeature = \"main\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
                    "identity = \"snes.msu1.pack\"\n");
  mod_fixture_write(root + "/state.toml", "format_version = 1\n[[package]]\nid = \"seam\"\nversion = \"1.0.0\"\n"
                                          "[[feature]]\npackage_id = \"seam\"\nid = \"main\"\nenabled = true\n"
                                          "[[resource]]\npackage_id = \"seam\"\nfeature_id = \"main\"\nid = \"pack\"\n"
                                          "path = \"" + dir.path + "/msu\"\n");
  ASSERT_EQ(snes_mod_register_activation_plugin("test.seam", seam_activate), 1);
  unsetenv("HALVEX_MSU1");
  g_steps.clear();
  // The calls the runtime and the console make to the mods, connected as
  // the host connects them.
  struct HooksBack {
    RuntimeHooks runtime = g_runtime_hooks;
    ConsoleHooks console = g_console_hooks;
    ~HooksBack() { g_runtime_hooks = runtime, g_console_hooks = console; }
  } hooks_back;
  g_runtime_hooks.mods_frame_tick = snes_mod_runtime_frame_tick_c;
  g_runtime_hooks.mod_audio_mix = snes_mod_audio_mix;
  g_console_hooks.synthetic_sram_size = snes_mod_runtime_synthetic_sram_size_c;

  static const RomRevision kCatalog[] = {{"Seam (test)", nullptr, nullptr, nullptr, nullptr}};
  snes_mod_runtime_set_rom_catalog_c(kCatalog, 1);
  ASSERT_EQ(snes_mod_runtime_initialize_c(root.c_str(), "brinmoor", sha.c_str()), 1) << snes_mod_runtime_last_error_c();
  ASSERT_EQ(snes_mod_runtime_commit_c(rom_path.c_str()), 1) << snes_mod_runtime_last_error_c();
  EXPECT_TRUE(g_steps.empty());  // nothing activates at commit
  // RtlRegisterGame's MSU-1 start reads the pack the commit chose.
  ASSERT_NE(msu1_pack(), nullptr);
  EXPECT_EQ(std::string(msu1_pack()), dir.path + "/msu");
  GameHarness h;
  ASSERT_TRUE(h.boot(rom, snes_generic_frame_driver_game_info("seam")));
  EXPECT_EQ(g_snes->cart->sram_size, 0u);  // the console was built before any request
  snes_mod_runtime_activate_plugins_c();
  EXPECT_EQ(g_steps, std::vector<std::string>{"activate after SnesInit"});
  h.frames(3);
  EXPECT_EQ(g_ticks, 3);
  EXPECT_NE(h.ram8(0x20), 0);  // the guest ran

  // The audio renderer carries a mod voice over the still-priming S-DSP.
  const std::vector<int16_t> tone(4096, 5000);
  const uint32_t clip = snes_mod_audio_register_pcm_s16(tone.data(), 4096, 32040, 1);
  ASSERT_NE(snes_mod_audio_play_loop(clip, 100, 0, 0), 0u);
  std::vector<int16_t> out(2 * 64, 0);
  RtlRenderAudio(out.data(), 64, 2);
  EXPECT_EQ(out, std::vector<int16_t>(2 * 64, 5000));
  snes_mod_audio_stop_all();
  snes_mod_audio_unregister(clip);

  // The synthetic battery RAM requested at activation applies from the next
  // ROM load.
  ASSERT_TRUE(h.boot(rom, snes_generic_frame_driver_game_info("seam")));
  EXPECT_EQ(g_snes->cart->sram_size, 8192u);

  Halvex::registry_clear_run_callbacks();
  Halvex::state() = Halvex::Runtime{};
  snes_mod_runtime_set_rom_catalog_c(nullptr, 0);
  unsetenv("HALVEX_MSU1");
  msu1_set_pack(nullptr);
}

}  // namespace
