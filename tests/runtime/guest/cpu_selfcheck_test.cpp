// The self-checking 65816 program on a LoROM and a HiROM image, run by the
// interpreter through the guest memory access; and the master clocks that
// single instructions are charged, region by region.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/cart.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"
#include "support/guest_cpu_rig.h"
#include "support/rom_image.h"

namespace {

class SelfCheck : public ::testing::TestWithParam<const char *> {};

// Loads the named image, checks its mapping from whether the name contains "hirom", and steps
// until the CPU stops; the program leaves "PASS" at work RAM $10, and the failure message reads a
// check number from $02.
TEST_P(SelfCheck, ReachesItsPassMarker) {
  std::vector<uint8_t> image = read_file_bytes(test_rom_path(GetParam()));
  ASSERT_FALSE(image.empty()) << test_rom_path(GetParam());
  GuestCpuRig rig;
  ASSERT_TRUE(rig.load(image));
  EXPECT_EQ(rig.machine.snes->cart->kind,
            std::strstr(GetParam(), "hirom") ? kCartHiRom : kCartLoRom);
  const int steps = rig.run_until_stopped(200000);
  ASSERT_TRUE(rig.cpu.stopped) << "still running after " << steps << " steps";
  EXPECT_EQ(std::string((const char *)&rig.machine.wram[0x10], 4), "PASS")
      << "failed check " << (int)rig.machine.wram[0x02];
}

INSTANTIATE_TEST_SUITE_P(Images, SelfCheck,
                         ::testing::Values("cpu_selfcheck_lorom", "cpu_selfcheck_hirom"));

// One instruction placed at ROM offset 0, the bank it runs from, the FastROM switch, whether A is
// 16 bits wide, and the clocks expected.
struct ChargeCase {
  const char *name;
  std::vector<uint8_t> code;  // at $8000 of the bank in `pb`
  uint8_t pb;
  uint8_t memsel;
  bool wide_a;
  uint64_t clocks;
};

TEST(GuestCharges, OneInstructionAtRegionSpeeds) {
  // fetches x speed of the code's region + data accesses x their speed +
  // 6 per internal cycle
  const ChargeCase cases[] = {
      {"NOP from slow ROM", {0xEA}, 0x00, 0, false, 8 + 6},
      {"NOP from FastROM", {0xEA}, 0x80, 1, false, 6 + 6},
      {"NOP in bank $80 without FastROM", {0xEA}, 0x80, 0, false, 8 + 6},
      {"LDA $4016 joypad port", {0xAD, 0x16, 0x40}, 0x00, 0, false, 3 * 8 + 12},
      {"LDA $4016 from FastROM", {0xAD, 0x16, 0x40}, 0x80, 1, false, 3 * 6 + 12},
      {"LDA $41FF", {0xAD, 0xFF, 0x41}, 0x00, 0, false, 3 * 8 + 12},
      {"LDA $2100 B-bus", {0xAD, 0x00, 0x21}, 0x00, 0, false, 3 * 8 + 6},
      {"STA $4300 DMA register", {0x8D, 0x00, 0x43}, 0x00, 0, false, 3 * 8 + 6},
      {"LDA $7E0000", {0xAF, 0x00, 0x00, 0x7E}, 0x00, 0, false, 4 * 8 + 8},
      {"LDA $C00000 with FastROM", {0xAF, 0x00, 0x00, 0xC0}, 0x80, 1, false, 4 * 6 + 6},
      {"LDA $C00000 without FastROM", {0xAF, 0x00, 0x00, 0xC0}, 0x80, 0, false, 4 * 8 + 8},
      {"LDA $400000 with FastROM", {0xAF, 0x00, 0x00, 0x40}, 0x80, 1, false, 4 * 6 + 8},
      {"16-bit LDA dp", {0xA5, 0x10}, 0x00, 0, true, 2 * 8 + 2 * 8},
      {"16-bit LDA $41FF spans two regions", {0xAD, 0xFF, 0x41}, 0x00, 0, true, 3 * 8 + 12 + 6},
      {"INC dp", {0xE6, 0x10}, 0x00, 0, false, 2 * 8 + 8 + 8 + 6},
  };
  // A blank 64 KiB LoROM image, rebuilt for each case; the code is patched into offset 0, which
  // LoROM maps to $8000 in bank $00 and in bank $80.
  RomImageLayout layout;
  layout.size = 0x10000;
  layout.title = "CHARGES";
  layout.rom_size_byte = 0x06;
  // Example: 16-bit LDA $41FF fetches three bytes from slow ROM (24), reads $41FF at joypad speed
  // (12) and $4200 at register speed (6), 42 in all.
  for (const ChargeCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image = rom_image_build(layout);
    GuestCpuRig rig;
    ASSERT_TRUE(rig.load(image));
    ASSERT_EQ(rig.machine.snes->cart->kind, kCartLoRom);
    for (size_t k = 0; k < c.code.size(); k++) rig.machine.snes->cart->rom[k] = c.code[k];
    // Native mode, so m alone picks an 8- or 16-bit accumulator.
    rig.cpu.e = 0;
    rig.cpu.PB = c.pb;
    rig.cpu.PC = 0x8000;
    rig.cpu.DB = 0;
    rig.cpu.m = c.wide_a ? 0 : 1;
    // Only with g_memsel set do code in bank $80 and data in bank $C0 cost 6 clocks per access
    // rather than 8.
    g_memsel = c.memsel;
    EXPECT_EQ(rig.step(), c.clocks);
  }
}

}  // namespace
