/*
 * Drives the frame runtime through a registered fake game whose hooks count frames, post-frames
 * and resets, record and change input, and can spin inside watchdog checks. The tests cover
 * console construction, input cleanup, multitap settings, pad latching and APU catch-up, extended
 * frame timing, the watchdog, DRAM refresh charging, guest-scope budgets, reset, and running with
 * no game. Each test registers kInfo and boots a 64 KiB HiROM image with SRAM size byte 3.
 * Teardown clears the watchdog clock, extended timing, the registered game and the ROM digest,
 * which are all process-wide.
 */
#include <gtest/gtest.h>

#include <csetjmp>
#include <vector>

#include "console/apu.h"
#include "console/cpu.h"
#include "console/joypad.h"
#include "console/snes.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/frame/frame_core.h"
#include "runtime/game_info.h"
#include "runtime/init/game_registration.h"
#include "runtime/state/rom_tag.h"
#include "runtime/guest/guest_scope.h"
#include "runtime/callstack/recomp_stack.h"
#include "runtime/init/snes_init.h"
#include "runtime/bridge/watchdog.h"
#include "support/rom_image.h"

namespace {

// A frame that lasts a given number of master clocks; optionally spins in
// watchdog checks as a runaway recompiled body would.
uint64_t g_frame_clocks = kMasterClocksPerFrame;
bool g_spin;
int g_frames_run, g_post_frames, g_resets;
uint32_t g_seen_input;
double g_fake_now;

double fake_clock(void) { return g_fake_now; }

// Nothing in the loop clears g_spin, so a spinning frame ends only when WatchdogCheck leaves it.
// Each pass pushes a frame and moves fake time forward 1 ms.
void run_frame(void) {
  g_frames_run++;
  g_cpu.master_clock += g_frame_clocks;
  while (g_spin) {
    RecompStackPush("SpinningBody");
    g_fake_now += 0.001;
    WatchdogCheck();
  }
}
void post_frame(void) { g_post_frames++; }
void reset_hook(void) { g_resets++; }
// Bit $800000 makes the hook skip the frame. Otherwise it ORs in bit 8, which shows up as 0x100 in
// player 1's pad word.
bool pre_frame(uint32_t *input) {
  g_seen_input = *input;
  if (*input & 0x800000) return false;
  *input |= 1u << 8;  // adds A for player 1
  return true;
}

const RtlGameInfo kInfo = [] {
  RtlGameInfo info{};
  info.title = "frame-test";
  info.run_frame = run_frame;
  info.post_frame = post_frame;
  info.reset = reset_hook;
  info.pre_frame = pre_frame;
  return info;
}();

struct FrameCoreTest : ::testing::Test {
  std::vector<uint8_t> rom;
  void SetUp() override {
    g_frame_clocks = kMasterClocksPerFrame;
    g_spin = false;
    g_frames_run = g_post_frames = g_resets = 0;
    g_extended_frame_timing = 0;
    RtlRegisterGame(&kInfo);
    RomImageLayout layout;
    layout.hirom = true;
    layout.size = 0x10000;
    layout.ram_size_byte = 3;
    layout.cart_type = 2;
    rom = rom_image_build(layout);
    ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
  }
  void TearDown() override {
    rtl_watchdog_set_clock(nullptr);
    g_extended_frame_timing = 0;
    RtlRegisterGame(nullptr);
    // The console built here named its ROM for the saves: the tests after
    // these start with none, as a process does.
    rtl_rom_digest_set(nullptr);
  }
};

// RAM size byte 3 gives 1024<<3 = $2000 bytes of SRAM. A 100-byte junk image is rejected, while a
// null ROM still boots, with 2048 bytes of SRAM.
TEST_F(FrameCoreTest, ConsoleConstructionLeavesTheConsoleCpuNative) {
  EXPECT_EQ(g_snes_cpu->e, 0);
  EXPECT_EQ(g_snes_cpu->s, 0x01FF);
  EXPECT_EQ(g_snes_cpu->mf, 0);
  EXPECT_EQ(g_snes_cpu->xf, 0);
  EXPECT_EQ(g_snes_cpu->i, 1);
  EXPECT_EQ(g_snes->master_clock, g_cpu.master_clock);
  EXPECT_EQ(g_sram_size, 0x2000u);
  EXPECT_EQ(snes_frame_counter, 0u);

  std::vector<uint8_t> junk(100, 0xAB);
  EXPECT_EQ(SnesInit(junk.data(), junk.size()), nullptr);
  ASSERT_NE(SnesInit(nullptr, 0), nullptr);
  EXPECT_EQ(g_sram_size, 2048u);
}

// Opposite directions cancel separately in each player's 12-bit field, so player 2 sits at bit 12,
// and bits above both fields pass through untouched.
TEST_F(FrameCoreTest, OppositeDirectionsCancelAndTheRestPassesThrough) {
  struct Case { uint32_t in, out; } cases[] = {
      {kPadUp | kPadDown | kPadLeft, kPadLeft},
      {kPadLeft | kPadRight | 0x100, 0x100},
      {(kPadUp | kPadDown) << 12 | kPadUp, kPadUp},
      {(kPadLeft | kPadRight | kPadDown) << 12, kPadDown << 12},
      {0xFF000000u | kPadUp | kPadDown, 0xFF000000u},
      {kPadUp | kPadRight, kPadUp | kPadRight},
  };
  for (const Case &c : cases) EXPECT_EQ(rtl_clean_frame_input(c.in), c.out) << std::hex << c.in;
}

// Rejected values ("3", "Both") leave the ports as they were: after "3", port 2 is still on from
// "2".
TEST_F(FrameCoreTest, MultitapSettingsTurnPortsOnOrAreIgnored) {
  struct Case { const char *value; bool ok, p1, p2; } cases[] = {
      {"8", true, true, true},    {"port1", true, true, false}, {"2", true, false, true},
      {"3", false, false, true},  {"off", true, false, false},  {"Both", false, false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(rtl_apply_multitap_setting(c.value), c.ok) << c.value;
    EXPECT_EQ(joypad_get_multitap(0), c.p1) << c.value;
    EXPECT_EQ(joypad_get_multitap(1), c.p2) << c.value;
  }
}

// With the APU anchored at 0, each frame moves it 17088 cycles. Player 1's Up|Down|Left becomes
// Left plus the 0x100 that pre_frame adds; player 2's Right at bit 12 is latched as pad_word[1].
TEST_F(FrameCoreTest, AFrameLatchesPadsCountsAndCatchesTheApuUp) {
  Apu *apu = g_snes->apu;
  apu->anchored = 1;
  apu->anchor_guest = apu->anchor_apu = 0;
  uint32_t input = (kPadUp | kPadDown | kPadLeft) | (uint32_t)kPadRight << 12;
  for (uint32_t f = 1; f <= 3; f++) {
    EXPECT_EQ(RtlRunFrame(input), 0);
    EXPECT_EQ(snes_frame_counter, f);
    EXPECT_EQ(apu->apu_cycles, f * 17088u);
  }
  EXPECT_EQ(g_snes->pad_word[0], kPadLeft | 0x100);
  EXPECT_EQ(g_snes->pad_word[1], kPadRight);
  EXPECT_EQ(joypad_get_pad(0), kPadLeft | 0x100);
  EXPECT_EQ(g_post_frames, 3);

  // A skipped frame runs neither the frame, the counter nor post_frame.
  EXPECT_EQ(RtlRunFrame(0x800000), 0);  // the pre-frame hook skips it
  EXPECT_EQ(g_seen_input, 0x800000u);
  EXPECT_EQ(snes_frame_counter, 3u);
  EXPECT_EQ(g_post_frames, 3);
}

// Slot 2 accumulates the APU target and slot 3 holds this frame's share. A doubled frame adds
// 2*17088 = 34176, and a 1000-clock frame is rounded up to one whole frame, or 1.0 periods.
TEST_F(FrameCoreTest, ExtendedTimingStretchesTheApuTargetWithTheFrame) {
  RtlEnableExtendedFrameTiming();
  RtlRunFrame(0);
  uint64_t base = g_apu_frame_clock[2];
  g_frame_clocks = 2ull * kMasterClocksPerFrame;
  RtlRunFrame(0);
  EXPECT_EQ(g_apu_frame_clock[2], base + 34176);
  EXPECT_EQ(g_apu_frame_clock[3], 34176u);
  g_frame_clocks = 1000;  // a short frame still moves the APU a whole frame
  RtlRunFrame(0);
  EXPECT_EQ(g_apu_frame_clock[3], 17088u);
  EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), 1.0);
}

// The timing is the game's: a second boot (another ROM, whose module does
// not ask for it) runs without it, and so does every test after this one.
TEST_F(FrameCoreTest, ASecondBootRunsWithoutTheFirstGamesExtendedTiming) {
  RtlEnableExtendedFrameTiming();
  ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
  EXPECT_FALSE(rtl_apu_extended_frame_timing());
}

// The spinning frame is abandoned with a report naming frame 1 and the top stack entry, yet it
// still counts and still runs post_frame. The next frame starts with an empty stack and the trip
// flag cleared.
TEST_F(FrameCoreTest, WatchdogAbandonsARunawayFrameAndTheNextFrameRuns) {
  rtl_watchdog_set_clock(fake_clock);
  RtlRunFrame(0);  // the first frame is never watched
  g_spin = true;
  testing::internal::CaptureStderr();
  RtlRunFrame(0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("=== WATCHDOG: Frame 1 exceeded"), std::string::npos);
  EXPECT_NE(err.find("[0] SpinningBody"), std::string::npos);
  EXPECT_EQ(g_watchdog_tripped, 1);
  EXPECT_EQ(snes_frame_counter, 2u);
  EXPECT_EQ(g_post_frames, 2);
  g_spin = false;
  RtlRunFrame(0);
  EXPECT_EQ(snes_frame_counter, 3u);
  EXPECT_EQ(recomp_stack_depth(), 0);
  EXPECT_EQ(g_watchdog_tripped, 0);
}

// Refresh charges 40 clocks per whole 1364-clock line since from: 1363 gives 0, 1364 gives 40,
// 3*1364+5 gives 120. A jump of kRefreshDropClocks or a start of 0 charges nothing, but the
// charged-up-to mark still moves to the clock.
TEST_F(FrameCoreTest, RefreshChargesFortyClocksPerLineUnlessTheJumpIsTooLong) {
  struct Case { uint64_t from, elapsed, charged; } cases[] = {
      {1000, 1363, 0}, {1000, 1364, 40}, {1000, 1364 * 3 + 5, 120},
      {1000, kRefreshDropClocks, 0}, {0, 5000, 0},
  };
  for (const Case &c : cases) {
    snes_refresh_state_set(0, c.from);
    g_cpu.master_clock = 1000 + c.elapsed;
    snes_refresh_charge();
    EXPECT_EQ(g_cpu.master_clock, 1000 + c.elapsed + c.charged) << c.elapsed;
    EXPECT_EQ(g_refresh_charged_upto, g_cpu.master_clock);
  }
}

// A budget of 3 makes the third WatchdogCheck longjmp back to setjmp. checks is volatile so its
// count survives the jump.
TEST_F(FrameCoreTest, GuestScopeBudgetEndsOnItsLastCheckpoint) {
  std::jmp_buf jump;
  volatile int checks = 0;
  if (setjmp(jump) == 0) {
    rtl_guest_scope_enter(3, &jump);
    for (;;) {
      checks = checks + 1;
      WatchdogCheck();
    }
  }
  rtl_guest_scope_leave();
  EXPECT_EQ(checks, 3);
}

// RtlReset(1) puts the guest back in emulation mode with M and X set and D=0. It keeps the master
// clock and SRAM, zeroes the frame counter, bumps the state generation by one, calls the reset
// hook, and leaves the console CPU native. RtlReset(0) clears SRAM.
TEST_F(FrameCoreTest, ResetStartsAgainAndKeepsBatteryRamOnRequest) {
  RtlRunFrame(0);
  uint64_t generation = RtlStateGeneration();
  g_sram[5] = 0x77;
  g_cpu.e = g_cpu.m = g_cpu.x = 0;
  g_cpu.D = 0x1234;
  uint64_t master = g_cpu.master_clock;
  RtlReset(1);
  EXPECT_EQ(g_cpu.e, 1);  // the guest boots again as after power-on
  EXPECT_EQ(g_cpu.m, 1);
  EXPECT_EQ(g_cpu.x, 1);
  EXPECT_EQ(g_cpu.D, 0);
  EXPECT_EQ(g_cpu.master_clock, master);
  EXPECT_EQ(g_snes->master_clock, master);
  EXPECT_EQ(g_sram[5], 0x77);
  EXPECT_EQ(snes_frame_counter, 0u);
  EXPECT_EQ(RtlStateGeneration(), generation + 1);
  EXPECT_EQ(g_resets, 1);
  EXPECT_EQ(g_snes_cpu->e, 0);
  RtlReset(0);
  EXPECT_EQ(g_sram[5], 0);
}

// With no game registered, frames neither run nor count, and the message appears once across two
// calls.
TEST(FrameCoreWithoutGame, RunsNothingAndSaysSoOnce) {
  RtlRegisterGame(nullptr);
  uint32_t before = snes_frame_counter;
  testing::internal::CaptureStderr();
  RtlRunFrame(0);
  RtlRunFrame(0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(snes_frame_counter, before);
  size_t first = err.find("no frame runs");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(err.find("no frame runs", first + 1), std::string::npos);
}

}  // namespace
