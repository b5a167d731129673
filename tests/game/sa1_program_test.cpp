// The assembled SA-1 board run as a game: both processors, the S-CPU's IRQ
// from the SA-1, snapshots and a console reset.
#include <gtest/gtest.h>

#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "coprocessors/sa1.h"
#include "game/game_module.h"
#include "runtime/frame/frame_core.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/state/snapshot.h"
#include "support/game_harness.h"
#include "support/rom_image.h"

namespace {

Sa1 *board_sa1() { return g_snes && g_snes->cart ? g_snes->cart->sa1 : nullptr; }

std::vector<uint8_t> snapshot() {
  std::vector<uint8_t> out(RtlSaveSnapshotToMemory(nullptr, 0));
  out.resize(RtlSaveSnapshotToMemory(out.data(), out.size()));
  return out;
}

// Frames until the S-CPU's IRQ handler has run once; -1 when it never does.
int frames_to_results(GameHarness &h, int limit) {
  for (int f = 1; f <= limit; f++) {
    h.frame();
    if (h.ram8(0x0101) != 0) return f;
  }
  return -1;
}

void expect_results(const GameHarness &h) {
  EXPECT_EQ(h.ram8(0x0100), 0x85);  // IRQ flag and message 5
  EXPECT_EQ(h.ram8(0x0101), 1);
  // 1234 x -56 = -69104 = $FFFEF210.
  const uint8_t product[4] = {0x10, 0xF2, 0xFE, 0xFF};
  // -1000 / 7: remainder 1, quotient -143 = $FF71.
  const uint8_t division[4] = {0x71, 0xFF, 0x01, 0x00};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(h.ram8(0x0110 + i), product[i]) << i;
    EXPECT_EQ(h.ram8(0x0114 + i), division[i]) << i;
  }
  // Fields of $3C6DB4: bits 0-7, bits 8-15, then after 4 bits bits 4-11.
  EXPECT_EQ(h.ram8(0x0118), 0xB4);
  EXPECT_EQ(h.ram8(0x0119), 0x6D);
  EXPECT_EQ(h.ram8(0x011A), 0xDB);
  // Timer IRQ at H = 200 of line 100: the latch follows a few cycles later.
  const uint16_t h_latch = h.ram16(0x011C), v_latch = h.ram16(0x011E);
  EXPECT_EQ(v_latch, 100);
  EXPECT_GE(h_latch, 50);
  EXPECT_LE(h_latch, 58);
  EXPECT_EQ(h.ram8(0x0120), 1);
  // Pixels 1, 2, 4, 8, F, 0, 5, A as four planes.
  EXPECT_EQ(h.ram8(0x0150), 0x8A);
  EXPECT_EQ(h.ram8(0x0151), 0x49);
  EXPECT_EQ(h.ram8(0x0160), 0x2A);
  EXPECT_EQ(h.ram8(0x0161), 0x19);
}

struct Sa1ProgramTest : ::testing::Test {
  GameHarness h;
  void SetUp() override {
    ASSERT_TRUE(h.boot(read_file_bytes(test_rom_path("sa1_program")), &kGameInfo));
    ASSERT_EQ(g_snes->cart->kind, kCartSa1);
    ASSERT_NE(board_sa1(), nullptr);
    EXPECT_EQ(g_snes->cart->sram_size, 0x2000u);
  }
};

TEST_F(Sa1ProgramTest, ResultsReachWorkRamThroughTheCpuIrq) {
  const int frames = frames_to_results(h, 10);
  ASSERT_GT(frames, 0);
  EXPECT_LE(frames, 2);
  expect_results(h);
  // The SA-1 keeps counting and the S-CPU keeps seeing it.
  const uint16_t before = h.ram16(0x0180);
  h.frames(3);
  EXPECT_NE(h.ram16(0x0180), before);
  EXPECT_EQ(h.ram8(0x0101), 1);
  EXPECT_FALSE(sa1_cpu_irq_pending(board_sa1()));
  // Both processors ran about in step.
  EXPECT_GE(sa1_master_clock(board_sa1()) + 100, g_cpu.master_clock);
}

TEST_F(Sa1ProgramTest, FramesAfterALoadRepeatExactly) {
  // Kept before the first frame (nothing computed yet), and twice later on
  // while the SA-1 is in its running sum.
  for (int kept_at : {0, 1, 3}) {
    h.frames(kept_at);
    const std::vector<uint8_t> kept = snapshot();
    ASSERT_FALSE(kept.empty());
    std::vector<uint32_t> first;
    for (int f = 0; f < 8; f++) {
      h.frame();
      first.push_back(h.ram_crc());
    }
    const std::vector<uint8_t> end = snapshot();
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(kept.data(), kept.size()));
    std::vector<uint32_t> second;
    for (int f = 0; f < 8; f++) {
      h.frame();
      second.push_back(h.ram_crc());
    }
    EXPECT_EQ(second, first) << kept_at;
    EXPECT_EQ(snapshot(), end) << kept_at;
  }
}

TEST_F(Sa1ProgramTest, AConsoleResetIsFollowedByOrdinaryFrames) {
  h.frames(5);
  expect_results(h);
  const uint64_t insns_per_frame = [&] {
    const uint64_t before = sa1_instructions_executed(board_sa1());
    h.frame();
    return sa1_instructions_executed(board_sa1()) - before;
  }();
  RtlReset(1);
  Sa1 *sa1 = board_sa1();
  ASSERT_NE(sa1, nullptr);
  // The SA-1 starts its clock at the present time (within its last
  // instruction), held until released.
  EXPECT_EQ(sa1->regs.sa1_held, 1);
  EXPECT_LE(sa1_master_clock(sa1), g_cpu.master_clock + 1000);
  EXPECT_GE(sa1_master_clock(sa1) + 1000, g_cpu.master_clock);
  EXPECT_EQ(sa1->timer_h, 0u);
  EXPECT_EQ(h.ram8(0x0101), 0);
  const int frames = frames_to_results(h, 10);
  ASSERT_GT(frames, 0);
  EXPECT_LE(frames, 2);
  expect_results(h);
  const uint64_t before = sa1_instructions_executed(sa1);
  h.frame();
  const uint64_t after_reset = sa1_instructions_executed(sa1) - before;
  EXPECT_GT(after_reset, insns_per_frame / 2);
  EXPECT_LT(after_reset, insns_per_frame * 2);
}

}  // namespace
