// Native-mode BRK and COP with 16-bit index registers: the test program
// checks after RTI that P, X and Y are what they were and that the handler
// saw P pushed unchanged.
#include <gtest/gtest.h>

#include <string>

#include "support/guest_cpu_rig.h"
#include "support/rom_image.h"

namespace {

class BrkNative : public ::testing::TestWithParam<const char *> {};

TEST_P(BrkNative, ReturnsWithPAndIndexRegistersIntact) {
  std::vector<uint8_t> image = read_file_bytes(test_rom_path(GetParam()));
  ASSERT_FALSE(image.empty()) << test_rom_path(GetParam());
  GuestCpuRig rig;
  ASSERT_TRUE(rig.load(image));
  const int steps = rig.run_until_stopped(10000);
  ASSERT_TRUE(rig.cpu.stopped) << "still running after " << steps << " steps";
  EXPECT_EQ(std::string((const char *)&rig.machine.wram[0x10], 4), "PASS")
      << "failed check " << (int)rig.machine.wram[0x02] << ", pushed P $" << std::hex
      << (int)rig.machine.wram[0x04] << ", entry P $" << (int)rig.machine.wram[0x06];
}

INSTANTIATE_TEST_SUITE_P(Images, BrkNative, ::testing::Values("brk_native_lorom", "brk_native_hirom"));

}  // namespace
