// The main loop run in-process with a descriptor whose hooks switch turbo
// or unpaced running on, counting what was presented.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "console/apu.h"
#include "console/apu_dsp.h"
#include "console/dsp.h"
#include "console/snes.h"
#include "host/app/desktop_main.h"
#include "game/game_module.h"
#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "host/config/config.h"
#include "runtime/audio/audio_output.h"
#include "support/desktop_run.h"
#include "support/temp_dir.h"

namespace {

uint32_t g_hook_frames;
void turbo_on(void) { g_host.turbo = true; }

// A run that ends in turbo leaves the audio renderer fast-forwarding, which
// a process that ends with it never meets again; the tests after it in this
// one do: the turbo tests end with it off.
struct TurboEndsOff {
  ~TurboEndsOff() {
    g_host.turbo = false;
    rtl_audio_output_reset_all();
  }
};
void count_frames(const DesktopPostFrame *info) { g_hook_frames = info->frame; }

TEST(MainLoop, TurboPresentsEverySixteenthFrame) {
  TurboEndsOff turbo_ends_off;
  TempDir dir;
  DesktopGameDescriptor game = kGameHost;
  game.pre_frame = turbo_on;
  game.post_frame = count_frames;
  g_hook_frames = 0;
  const DesktopRun run = desktop_run(game, "showcase_hirom", 48);
  ASSERT_EQ(run.exit_code, 0) << run.err;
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
void turbo_for_a_while(void) { g_host.turbo = g_ff.size() + 1 >= 5 && g_ff.size() + 1 <= 20; }
void note_fast_forward(const DesktopPostFrame *) {
  g_ff.push_back({g_audio_fast_forward, g_audio_recovery_frames, g_audio_recovery_remaining});
}

TEST(MainLoop, TurboTellsTheAudioRendererWhenItStartsAndEnds) {
  TurboEndsOff turbo_ends_off;
  TempDir dir;
  DesktopGameDescriptor game = kGameHost;
  game.pre_frame = turbo_for_a_while;
  game.post_frame = note_fast_forward;
  g_ff.clear();
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n";
  const DesktopRun run = desktop_run(game, "showcase_hirom", 24);
  ASSERT_EQ(run.exit_code, 0) << run.err;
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

// A program that never writes an APU port still feeds the audio device at
// the console's rate: over 600 paced frames the S-DSP makes a frame's worth
// of samples (534) every frame, and the device plays nearly all of them.
// (How many blocks fall silent in a paced run depends on the load of the
// machine that runs it; FrameProgram.ApuRunsItsShareWithoutPortWrites counts
// them against the device's own block logic without the wall clock.)
TEST(MainLoop, ApuFeedsTheDeviceWithoutPortWrites) {
  TempDir dir;
  std::ofstream("config.ini") << "[Sound]\nAudioFreq = 32000\nAudioSamples = 512\n";
  const DesktopRun run = desktop_run(kGameHost, "long_dma_program_hirom", 600);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(g_host_run_totals.frames, 600u);
  ASSERT_TRUE(g_snes && g_snes->apu);
  Dsp *dsp = apu_dsp(g_snes->apu);
  EXPECT_GE(dsp_output_ring_write(dsp), 534u * 599);
  EXPECT_LE(dsp_output_ring_write(dsp), 534u * 600 + 1);
  EXPECT_GT(dsp->st.ring_read, 534u * 500);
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
  g_host.game = nullptr;
}

}  // namespace
