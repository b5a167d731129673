#include <gtest/gtest.h>

#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "coprocessors/coprocessors.h"
#include "game/game_module.h"
#include "base/digest/digest.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/guest/register_bus.h"
#include "runtime/state/snapshot.h"
#include "support/game_harness.h"
#include "support/rom_image.h"

namespace {

std::vector<uint8_t> program() { return read_file_bytes(test_rom_path("cx4_program_lorom")); }

TEST(Cx4Rom, StartsAProgramThroughTheIoBlockAndTakesItsIrq) {
  GameHarness h;
  ASSERT_TRUE(h.boot(program(), &kGameInfo));
  ASSERT_EQ(g_snes->cart->kind, kCartCx4);
  h.frames(3);
  ASSERT_EQ(h.ram8(0x02), 0xA5);
  EXPECT_EQ(h.ram8(0x05) & 0x02, 0x02);  // the IRQ status flag
  EXPECT_EQ(h.ram8(0x20), 8);            // 3 + 5
  EXPECT_EQ(h.ram8(0x21), 0x00);         // $800000
  EXPECT_EQ(h.ram8(0x22), 0x00);
  EXPECT_EQ(h.ram8(0x23), 0x80);
  EXPECT_EQ(h.ram8(0x24), 21);           // 3 x 7
  EXPECT_GE(h.ram16(0x12), 2);           // restarted by the NMIs
  EXPECT_EQ(cx4_irq_pending(g_snes->cart->cx4), 0);
}

// A pointer into data RAM is handed out only after the chip has caught up
// with the CPU, so it shows what the program wrote by then.
TEST(Cx4Rom, DataRamPointersSeeTheChipCaughtUp) {
  GameHarness h;
  ASSERT_TRUE(h.boot(program(), &kGameInfo));
  h.frames(2);
  Cart *cart = g_snes->cart;
  ASSERT_EQ(*RomPtr(0x006010), 8);
  cart_write(cart, 0x00, 0x7F80, 10);  // R0 = 10, then start again
  cart_write(cart, 0x00, 0x7F4F, 0);
  g_cpu.last_sync_master_clock += 100000;  // the clock the cartridge follows
  EXPECT_EQ(*RomPtr(0x006010), 15);
}

TEST(Cx4Rom, RunSaveRunLoadRunRepeatsExactly) {
  GameHarness h;
  ASSERT_TRUE(h.boot(program(), &kGameInfo));
  h.frames(4);
  std::vector<uint8_t> state(RtlSaveSnapshotToMemory(nullptr, 0));
  ASSERT_EQ(RtlSaveSnapshotToMemory(state.data(), state.size()), state.size());
  auto run = [&]() {
    std::vector<uint32_t> out;
    for (int f = 0; f < 8; f++) {
      h.frame();
      out.push_back(h.ram_crc());
      out.push_back(h.picture_crc());
    }
    std::vector<uint8_t> after(RtlSaveSnapshotToMemory(nullptr, 0));
    RtlSaveSnapshotToMemory(after.data(), after.size());
    out.push_back(crc32_compute(after.data(), after.size()));
    return out;
  };
  const std::vector<uint32_t> first = run();
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(state.data(), state.size()));
  EXPECT_EQ(run(), first);
  EXPECT_NE(first[0], first[2]);
}

}  // namespace
