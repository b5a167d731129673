// The main loop run in-process with a descriptor whose hooks switch turbo
// or unpaced running on, counting what was presented.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/app/desktop_main.h"
#include "host/app/game_descriptor.h"
#include "host/app/host_state.h"
#include "host/config/config.h"
#include "runtime/audio/audio_output.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

uint32_t g_hook_frames;
std::string dir_path() { return std::filesystem::current_path().string(); }
void turbo_on(void) { g_turbo = true; }
void count_frames(const DesktopPostFrame *info) { g_hook_frames = info->frame; }

int run_in_process(const DesktopGameDescriptor *game, const char *frames) {
  setenv("HALVEX_RUN_FRAMES", frames, 1);
  setenv("HALVEX_NO_DIALOGS", "1", 1);
  std::string rom = test_rom_path("showcase_hirom");
  std::string program = dir_path() + "/brinmoor-test";
  char *argv[] = {program.data(), const_cast<char *>("--config"), const_cast<char *>("config.ini"), rom.data(),
                  nullptr};
  int code = halvex_desktop_main(game, 4, argv);
  unsetenv("HALVEX_RUN_FRAMES");
  g_turbo = false;
  g_game = nullptr;  // the descriptor lives on the test's stack
  return code;
}

TEST(MainLoop, TurboPresentsEverySixteenthFrame) {
  TempDir dir;
  DesktopGameDescriptor game = kGameHost;
  game.pre_frame = turbo_on;
  game.post_frame = count_frames;
  g_hook_frames = 0;
  ASSERT_EQ(run_in_process(&game, "48"), 0);
  EXPECT_EQ(g_host_run_totals.frames, 48u);
  EXPECT_EQ(g_hook_frames, 48u);
  EXPECT_EQ(g_host_run_totals.presentations, 3u);  // frames 16, 32, 48
}

// Turbo for frames 5-20 only; the renderer's fast-forward state after each.
struct AudioFastForward {
  uint8_t on;
  int recovery_frames, crossfade;
};
std::vector<AudioFastForward> g_ff;
void turbo_for_a_while(void) { g_turbo = g_ff.size() + 1 >= 5 && g_ff.size() + 1 <= 20; }
void note_fast_forward(const DesktopPostFrame *) {
  g_ff.push_back({g_audio_fast_forward, g_audio_recovery_frames, g_audio_recovery_remaining});
}

TEST(MainLoop, TurboTellsTheAudioRendererWhenItStartsAndEnds) {
  TempDir dir;
  DesktopGameDescriptor game = kGameHost;
  game.pre_frame = turbo_for_a_while;
  game.post_frame = note_fast_forward;
  g_ff.clear();
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n";
  ASSERT_EQ(run_in_process(&game, "24"), 0);
  ASSERT_EQ(g_ff.size(), 24u);
  for (size_t i = 0; i < g_ff.size(); i++) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(g_ff[i].on, i + 1 >= 5 && i + 1 <= 20);
  }
  // When it ends, the ring is trimmed for a window of up to 30 frames and the
  // sound crossfades over 128 frames (no audio device consumes them here).
  EXPECT_GT(g_ff[20].recovery_frames, 0);
  EXPECT_LE(g_ff[20].recovery_frames, kAudioRecoveryWindow);
  EXPECT_EQ(g_ff[20].crossfade, kAudioCrossfadeFrames);
}

TEST(MainLoop, DescriptorWithoutItsRequiredFieldsIsRefused) {
  DesktopGameDescriptor game = kGameHost;
  game.display_name = nullptr;
  char program[] = "x";
  char *argv[] = {program, nullptr};
  EXPECT_EQ(halvex_desktop_main(&game, 1, argv), 2);
  EXPECT_EQ(halvex_desktop_main(nullptr, 1, argv), 2);
  game = kGameHost;
  game.game_info = nullptr;
  EXPECT_EQ(halvex_desktop_main(&game, 1, argv), 2);
  g_game = nullptr;
}

}  // namespace
