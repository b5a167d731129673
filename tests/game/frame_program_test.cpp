#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "console/apu_dsp.h"
#include "console/dsp.h"
#include "console/snes.h"
#include "game/game_module.h"
#include "base/apu_lock.h"
#include "host/audio/audio_device.h"
#include "runtime/frame/beam_frame_driver.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/recomp/dispatch.h"
#include "runtime/frame/frame_core.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/callstack/recomp_stack.h"
#include "runtime/bridge/watchdog.h"
#include "support/game_harness.h"
#include "support/rom_image.h"

namespace {

std::vector<uint8_t> program(const char *name) { return read_file_bytes(test_rom_path(name)); }

// Per-frame CRCs of work RAM and the picture.
// Per-frame CRCs of work RAM and the picture; drains the audio ring as a
// host would and counts the stereo frames taken.
std::vector<std::pair<uint32_t, uint32_t>> run_recorded(GameHarness &h, int frames, size_t *audio = nullptr) {
  std::vector<std::pair<uint32_t, uint32_t>> crcs;
  for (int f = 0; f < frames; f++) {
    h.frame();
    crcs.push_back({h.ram_crc(), h.picture_crc()});
    size_t taken = h.take_audio(2048).size() / 2;
    if (audio) *audio += taken;
  }
  return crcs;
}

TEST(FrameProgram, InterruptsPictureAndAudioStayInStepOverSeveralHundredFrames) {
  const int kFrames = 300;
  GameHarness h;
  ASSERT_TRUE(h.boot(program("frame_program_hirom"), &kGameInfo));
  size_t audio = 0;
  auto first = run_recorded(h, kFrames, &audio);

  // No NMI on the boot frame, then one each frame; the V-IRQ at line 100
  // every frame, the boot frame included; WAI wakes on both.
  EXPECT_EQ(h.ram16(0x10), kFrames - 1);
  EXPECT_EQ(h.ram16(0x12), kFrames);
  EXPECT_EQ(h.ram16(0x14), 2 * kFrames - 1);
  EXPECT_EQ(h.ram16(0x20), 2 * kFrames - 1);
  EXPECT_EQ(h.regs().S, 0x01FF);
  EXPECT_EQ(snes_frame_counter, (uint32_t)kFrames);
  EXPECT_EQ(h.ram8(0x18), 0xAA);  // the APU's boot program is running

  // Backdrop colour = NMI count (BGR555), full brightness above line 100
  // and the IRQ's dimmed brightness below it.
  uint16_t c = h.ram16(0x10);
  uint32_t rgb = 0;
  for (int k = 0; k < 3; k++) {
    uint32_t v = (c >> (5 * k)) & 0x1F;
    rgb |= ((v << 3) | (v >> 2)) << (16 - 8 * k);
  }
  EXPECT_EQ(h.pixel(0, 0) & 0xFFFFFF, rgb);
  EXPECT_EQ(h.pixel(255, 99) & 0xFFFFFF, rgb);
  EXPECT_NE(h.pixel(0, 150) & 0xFFFFFF, rgb);
  EXPECT_EQ(h.pixel(17, 150) & 0xFFFFFF, h.pixel(200, 223) & 0xFFFFFF);

  // The S-DSP runs a frame's worth of 32 kHz frames per frame (534).
  EXPECT_GE(audio, 534u * (kFrames - 1));
  EXPECT_LE(audio, 534u * kFrames + 1);
  EXPECT_EQ(h.audio_written(), (uint32_t)audio);

  // A second console from the same image runs the same frames exactly.
  ASSERT_TRUE(h.boot(program("frame_program_hirom"), &kGameInfo));
  auto second = run_recorded(h, kFrames);
  EXPECT_EQ(first, second);
  EXPECT_NE(first[10], first[11]);
}

TEST(FrameProgram, PadInputReachesTheAutomaticRead) {
  GameHarness h;
  ASSERT_TRUE(h.boot(program("frame_program_hirom"), &kGameInfo));
  struct Case { uint32_t input; uint16_t joy1; } cases[] = {
      {1u << 0, 0x8000},                                   // B
      {(1u << 0) | kPadUp | kPadDown, 0x8000},             // Up and Down cancel
      {(1u << 8) | kPadLeft, 0x0080 | 0x0200},             // A and Left
      {1u << 12, 0x0000},                                  // player 2 only
  };
  for (const Case &c : cases) {
    h.frames(2, c.input);
    EXPECT_EQ(h.ram16(0x16), c.joy1) << std::hex << c.input;
  }
}

TEST(FrameProgram, EmulationModeInterruptsLeaveTheStackBalanced) {
  GameHarness h;
  ASSERT_TRUE(h.boot(program("emulation_irq_hirom"), &kGameInfo));
  for (int f = 1; f <= 60; f++) {
    h.frame();
    ASSERT_EQ(g_cpu.S, 0x01FF) << f;
  }
  EXPECT_EQ(g_cpu.e, 1);
  EXPECT_EQ(h.ram16(0x10), 59);
  EXPECT_EQ(h.ram16(0x12), 60);
}

// A body at Sub's address that spins as a runaway recompiled routine would,
// for as long as g_spin is set.
bool g_spin;
double g_now;
double fake_clock(void) { return g_now; }
uint32_t spinning_sub(CpuState *cpu) {
  RecompStackPush("SpinningSub");
  while (g_spin) {
    g_now += 0.001;
    WatchdogCheck();
  }
  RecompStackPop();
  cpu->S = (uint16_t)(cpu->S + 3);
  return 0;
}

TEST(FrameProgram, AnAbandonedFrameLeavesTheBridgeIdleAndTheNextFrameRuns) {
  GameHarness h;
  ASSERT_TRUE(h.boot(program("frame_program_hirom"), &kGameInfo));
  DispatchEntry rows[1] = {};
  rows[0].address = 0xC10000;
  rows[0].bodies[2] = spinning_sub;  // Main calls Sub with M=1, X=0
  RamRoutineGuard guards[1] = {{0xFFFFFFFFu, 0, 0}};
  cpu_select_program(rows, 1, guards, 1);
  rtl_watchdog_set_clock(fake_clock);
  h.frames(3);
  uint16_t wakes = h.ram16(0x14);

  g_spin = true;
  testing::internal::CaptureStderr();
  h.frame();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("=== WATCHDOG: Frame 3 exceeded"), std::string::npos);
  EXPECT_EQ(snes_frame_counter, 4u);
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
  EXPECT_EQ(interp_bridge_master_deadline(), 0u);
  EXPECT_EQ(recomp_stack_depth(), 0);

  g_spin = false;
  h.frames(3);
  EXPECT_GT(h.ram16(0x14), wakes + 2);
  EXPECT_EQ(snes_frame_counter, 7u);
  cpu_select_program(nullptr, 0, nullptr, 0);
  rtl_watchdog_set_clock(nullptr);
}

TEST(FrameProgram, FirstFrameBootsAtTheResetVectorWithoutNmi) {
  GameHarness h;
  ASSERT_TRUE(h.boot(program("frame_program_hirom"), &kGameInfo));
  uint32_t pc = 1;
  snes_beam_frame_driver_get_position(&pc, nullptr);
  EXPECT_EQ(pc, 0u);
  h.frame();
  EXPECT_EQ(h.ram16(0x10), 0);
  EXPECT_EQ(g_snes->vpos, 225);
  EXPECT_EQ(g_snes->hpos, 0);
  snes_beam_frame_driver_get_position(&pc, nullptr);
  EXPECT_EQ(pc >> 16, 0u);  // waiting in Main
  EXPECT_NE(pc, 0u);

  std::vector<int> lines;
  snes_beam_frame_driver_draw_ppu_frame_observed(
      [](Ppu *, int line, void *user) { static_cast<std::vector<int> *>(user)->push_back(line); }, &lines);
  ASSERT_EQ(lines.size(), 224u);
  EXPECT_EQ(lines.front(), 1);
  EXPECT_EQ(lines.back(), 224);
}

}  // namespace

namespace {

TEST(FrameProgram, DiagnosticsDescribeTheFrameAndResetRestartsTheCount) {
  GameHarness h;
  ASSERT_TRUE(h.boot(program("frame_program_hirom"), &kGameInfo));
  h.frames(4);
  EXPECT_EQ(diagnostic_frame, 4u);
  std::string dump = testing::TempDir() + "apu_dump.bin";
  setenv("BRINMOOR_APU_DUMP", dump.c_str(), 1);
  testing::internal::CaptureStderr();
  game_write_diagnostics();
  std::string err = testing::internal::GetCapturedStderr();
  unsetenv("BRINMOOR_APU_DUMP");
  EXPECT_EQ(err.rfind("[brinmoor] f=4 pc=00", 0), 0u) << err;
  size_t lines = 0;
  for (size_t at = err.find("[brinmoor] "); at != std::string::npos; at = err.find("[brinmoor] ", at + 1)) lines++;
  EXPECT_EQ(lines, 4u);
  EXPECT_NE(err.find("IRQ maskI=0 H=0/511 V=1/100"), std::string::npos) << err;
  EXPECT_EQ(read_file_bytes(dump).size(), 65536u);

  RtlReset(0);
  EXPECT_EQ(diagnostic_frame, 0u);
  h.frames(3);
  EXPECT_EQ(h.ram16(0x10), 2);  // booted again: no NMI on the first frame
}

}  // namespace

namespace {

TEST(FrameProgram, LiveHdmaChangesAreDrawnOnTheirLines) {
  GameHarness h;
  ASSERT_TRUE(h.boot(program("hdma_program_hirom"), &kGameInfo));
  h.frames(3);
  struct Band { int first, last; } bands[] = {{0, 39}, {40, 79}, {80, 223}};
  uint32_t previous = 0x100;
  for (const Band &b : bands) {
    uint32_t c = h.pixel(128, b.first) & 0xFFFFFF;
    EXPECT_EQ(h.pixel(3, b.last) & 0xFFFFFF, c) << b.first;
    EXPECT_LT(c & 0xFF, previous) << b.first;  // each band darker than the one above
    previous = c & 0xFF;
  }
  EXPECT_EQ(h.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace

namespace {

// A 20 KiB general DMA from every NMI runs on through the top of the next
// frame, while HDMA lights lines 47-175 through INIDISP: each HDMA write of
// those lines is drawn on its own line.
TEST(FrameProgram, HdmaDuringALongDmaIsDrawnOnItsLines) {
  GameHarness h;
  ASSERT_TRUE(h.boot(program("long_dma_program_hirom"), &kGameInfo));
  h.frames(4);
  struct Band { int first, last; uint32_t rgb; } bands[] = {
      {1, 46, 0x000000}, {47, 175, 0xFFFFFF}, {176, 224, 0x000000}};
  for (const Band &b : bands)
    for (int line = b.first; line <= b.last; line++)
      for (int x : {0, 128, 255}) ASSERT_EQ(h.pixel(x, line - 1) & 0xFFFFFF, b.rgb) << "line " << line;
}

uint32_t ring_available(void *) { return dsp_available(apu_dsp(g_snes->apu)); }
void ring_render(void *, int16_t *out, int frames) { dsp_getSamples(apu_dsp(g_snes->apu), out, frames); }

// The same program never writes an APU port: the APU still runs a frame's
// worth of cycles every frame (534 S-DSP frames), so an audio device that
// takes the console's rate (one block of 534 frames a frame, by the
// device's own block logic) starts and never runs dry.
TEST(FrameProgram, ApuRunsItsShareWithoutPortWrites) {
  const int kFrames = 600;
  GameHarness h;
  ASSERT_TRUE(h.boot(program("long_dma_program_hirom"), &kGameInfo));
  const AudioRingSource ring{ring_available, ring_render, nullptr, nullptr};
  std::vector<int16_t> block(534 * 2);
  AudioBlockState device{};
  device.block = block.data();
  device.frames_per_block = 534;
  std::vector<uint8_t> out(534 * 4);
  for (int f = 0; f < kFrames; f++) {
    h.frame();
    RtlApuLock();
    audio_fill_request(&device, &ring, out.data(), (int)out.size(), 128);
    RtlApuUnlock();
  }
  EXPECT_GE(h.audio_written(), 534u * (kFrames - 1));
  EXPECT_LE(h.audio_written(), 534u * kFrames + 1);
  EXPECT_TRUE(device.ever_primed);
  EXPECT_EQ(device.underflows_after_priming, 0u);
}

// The guest sees the frame begin at the beam's wrap: the interlace field
// alternates from frame to frame and the sprite overflow flags of the frame
// drawn last are there in vertical blank and gone once the frame has begun.
// The mosaic written in vertical blank starts its blocks on line 1.
TEST(FrameProgram, FrameStartsAtTheWrapAndTheMosaicOnLineOne) {
  GameHarness h;
  ASSERT_TRUE(h.boot(program("frame_start_program_hirom"), &kGameInfo));
  h.frames(6);
  const int nmis = h.ram16(0x10);
  ASSERT_EQ(nmis, 5);
  for (int n = 1; n < nmis; n++) {
    SCOPED_TRACE(n);
    EXPECT_EQ((h.ram8(0x400 + n) ^ h.ram8(0x400 + n - 1)) & 0x80, 0x80);
    EXPECT_EQ(h.ram8(0x500 + n) & 0xC0, 0xC0);  // time over, range over
    EXPECT_EQ(h.ram8(0x600 + n) & 0xC0, 0x00);
  }
  const uint32_t red = h.pixel(100, 0) & 0xFFFFFF;
  EXPECT_EQ(red, 0xFF0000u);
  for (int row = 0; row < 224; row++)
    for (int x : {32, 100, 255}) ASSERT_EQ(h.pixel(x, row) & 0xFFFFFF, red) << "line " << row + 1;
}

}  // namespace
