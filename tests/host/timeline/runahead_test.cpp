// Run-ahead on a busy self-made program: each call advances the machine by
// exactly one frame, the per-frame state trace equals a run without
// run-ahead, and the picture shown is the one N frames ahead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/ppu.h"
#include "console/snes.h"
#include "game/game_module.h"
#include "host/timeline/runahead.h"
#include "base/digest/digest.h"
#include "runtime/game_info.h"
#include "runtime/guest/cpu_state.h"
#include "support/game_harness.h"
#include "support/rom_image.h"

namespace {

struct Capture {
  std::vector<uint32_t> scratch = std::vector<uint32_t>(256 * 224);
  std::vector<uint32_t> shown = std::vector<uint32_t>(256 * 224);
  int phase0 = 0, phase1 = 0;
};

void capture(void *context, bool full) {
  Capture *c = (Capture *)context;
  (full ? c->phase1 : c->phase0)++;
  PpuBeginDrawing(g_ppu, (full ? c->shown : c->scratch).data(), 256 * 4, 0);
  if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
}

// Work RAM, registers, frame counter and audio of one frame.
std::vector<uint32_t> frame_trace(GameHarness &h) {
  const std::vector<int16_t> audio = h.take_audio(4096);
  const CpuState &r = h.regs();
  return {h.ram_crc(), snes_frame_counter, r.A, r.X, r.Y, r.S, (uint32_t)(r.master_clock & 0xFFFFFFFFu),
          crc32_compute(audio.data(), audio.size() * 2)};
}

const uint32_t kInput = 0x0080;  // Right held: the program's input path runs too

struct RunaheadTest : ::testing::Test {
  void TearDown() override {
    testing::internal::CaptureStderr();
    snes_runahead_set_frames(0);
    snes_runahead_set_capture(nullptr, nullptr);
    snes_runahead_shutdown();
    testing::internal::GetCapturedStderr();
  }
};

TEST_F(RunaheadTest, FrameCountIsClampedAndReported) {
  struct Step {
    int given;
    const char *message;
  } steps[] = {{7, "[runahead] 4 frame(s)\n"}, {4, ""}, {-1, "[runahead] 0 frame(s) (off)\n"}, {2, "[runahead] 2 frame(s)\n"}};
  for (const Step &s : steps) {
    testing::internal::CaptureStderr();
    snes_runahead_set_frames(s.given);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), s.message) << s.given;
  }
  EXPECT_EQ(snes_runahead_frames(), 2);
}

TEST_F(RunaheadTest, StateTraceEqualsARunWithoutRunAhead) {
  const std::vector<uint8_t> rom = read_file_bytes(test_rom_path("busy_program_hirom"));
  const int kFrames = 16;
  GameHarness plain;
  ASSERT_TRUE(plain.boot(rom, &kGameInfo));
  std::vector<std::vector<uint32_t>> want;
  std::vector<uint32_t> pictures;
  for (int f = 0; f < kFrames + 4; f++) {
    plain.frame(kInput);
    want.push_back(frame_trace(plain));
    pictures.push_back(plain.picture_crc());
  }
  for (int n = 1; n <= 4; n++) {
    GameHarness h;
    ASSERT_TRUE(h.boot(rom, &kGameInfo));
    Capture cap;
    testing::internal::CaptureStderr();
    snes_runahead_set_frames(n);
    snes_runahead_set_capture(capture, &cap);
    for (int f = 0; f < kFrames; f++) {
      const uint32_t before = snes_frame_counter;
      ASSERT_TRUE(snes_runahead_run_frame(kInput)) << n;
      EXPECT_TRUE(snes_runahead_drew_frame());
      EXPECT_FALSE(snes_runahead_drew_frame());  // answered once per frame
      EXPECT_EQ(snes_frame_counter, before + 1) << "run-ahead " << n << " frame " << f;
      ASSERT_EQ(frame_trace(h), want[(size_t)f]) << "run-ahead " << n << " frame " << f;
      // What is shown is the frame n ahead of the machine.
      EXPECT_EQ(crc32_compute(cap.shown.data(), cap.shown.size() * 4), pictures[(size_t)(f + n)])
          << "run-ahead " << n << " frame " << f;
    }
    EXPECT_EQ(cap.phase0, kFrames);
    EXPECT_EQ(cap.phase1, kFrames);
    std::string log = testing::internal::GetCapturedStderr();
    // The buffer grows once and is kept for later calls.
    EXPECT_EQ(log.find("[runahead] snapshot buffer is") != std::string::npos, n == 1) << log;
  }
}

TEST_F(RunaheadTest, WithoutACaptureItSwitchesItselfOff) {
  GameHarness h;
  ASSERT_TRUE(h.boot(read_file_bytes(test_rom_path("busy_program_hirom")), &kGameInfo));
  testing::internal::CaptureStderr();
  snes_runahead_set_frames(2);
  const uint32_t before = snes_frame_counter;
  EXPECT_FALSE(snes_runahead_run_frame(0));
  EXPECT_EQ(snes_frame_counter, before);
  EXPECT_EQ(snes_runahead_frames(), 0);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[runahead] host provided no frame capture; disabling run-ahead\n"), std::string::npos);
  EXPECT_TRUE(snes_runahead_active() == false);
}

// A session's end takes what it set with it: the capture it gave (whose
// context was its loop's frame counter) is never called for a console
// booted after it.
TEST_F(RunaheadTest, ASessionsEndTakesItsCaptureAndFramesWithIt) {
  GameHarness h;
  ASSERT_TRUE(h.boot(read_file_bytes(test_rom_path("busy_program_hirom")), &kGameInfo));
  Capture cap;
  testing::internal::CaptureStderr();
  snes_runahead_set_capture(capture, &cap);
  snes_runahead_set_frames(2);
  snes_runahead_shutdown();
  EXPECT_EQ(snes_runahead_frames(), 0);
  snes_runahead_set_frames(2);
  EXPECT_FALSE(snes_runahead_run_frame(0));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[runahead] host provided no frame capture; disabling run-ahead\n"), std::string::npos) << log;
  EXPECT_EQ(cap.phase0 + cap.phase1, 0);
}

size_t cannot_roll_back(void) { return 0; }

TEST_F(RunaheadTest, AGameThatCannotRollBackRunsPlainAndSwitchesOffAfter120Frames) {
  RtlGameInfo game = kGameInfo;
  game.rollback_extra_bound = cannot_roll_back;
  GameHarness h;
  ASSERT_TRUE(h.boot(read_file_bytes(test_rom_path("busy_program_hirom")), &game));
  Capture cap;
  testing::internal::CaptureStderr();
  snes_runahead_set_frames(3);
  snes_runahead_set_capture(capture, &cap);
  for (int f = 1; f <= 120; f++) {
    const uint32_t before = snes_frame_counter;
    ASSERT_TRUE(snes_runahead_run_frame(0));
    EXPECT_EQ(snes_frame_counter, before + 1);
    EXPECT_EQ(snes_runahead_frames(), f < 120 ? 3 : 0) << f;
  }
  EXPECT_EQ(cap.phase0, 0);  // no speculative frames were run
  EXPECT_EQ(cap.phase1, 120);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n"),
            std::string::npos);
  EXPECT_FALSE(snes_runahead_run_frame(0));
}

}  // namespace
