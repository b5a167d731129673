/*
 * Tests the S-CPU side of the GSU: its registers and control registers at $30xx, and its cache
 * window at $3100. It also covers clearing GO, the stop IRQ, and what the S-CPU sees of ROM and
 * RAM while the GSU owns them. Most tests drive a GsuRig through its read and write calls. Others
 * call the superfx_cpu_* entry points directly, including on a null record and on a GSU created
 * without memories.
 */
#include <gtest/gtest.h>

#include "support/gsu_asm.h"
#include "support/gsu_rig.h"

namespace {

// A GSU that keeps running: a branch to itself.
void start_spinning(GsuRig &rig) {
  // Running the branch with a padding NOP lets the GSU keep running without ever stopping. An
  // ASSERT failure here only returns from this helper, so the calling test carries on.
  GsuAsm a(0x8000);
  a.label("spin").bra("spin").nop();
  rig.load(a.finish());
  rig.start();
  rig.sync_by(200);
  ASSERT_TRUE(superfx_is_running(rig.gsu));
}

TEST(SuperFxRegisterMap, RegistersReadAndWriteByByte) {
  GsuRig rig;
  // R2's low and high bytes are written separately at $3004 and $3005. Neither write starts the
  // GSU.
  rig.write(0x3004, 0x34);
  rig.write(0x3005, 0x12);
  EXPECT_EQ(superfx_reg(rig.gsu, 2), 0x1234);
  EXPECT_EQ(rig.read(0x3004), 0x34);
  EXPECT_EQ(rig.read(0x3005), 0x12);
  EXPECT_FALSE(superfx_is_running(rig.gsu));  // only $301F starts it
  EXPECT_EQ(rig.read(0x303B), 4);             // VCR
}

TEST(SuperFxRegisterMap, ControlRegistersKeepTheirBits) {
  GsuRig rig;
  // Each case writes $FF and reads the field back through a member pointer, so the kept value is
  // the register's mask. For example, PBR keeps $7F and CFGR keeps only $A0.
  struct { uint16_t address; uint8_t written; uint8_t SuperFxState::*field; uint8_t kept; } cases[] = {
      {0x3033, 0xFF, &SuperFxState::bramr, 0x01},
      {0x3034, 0xFF, &SuperFxState::pbr, 0x7F},
      {0x3037, 0xFF, &SuperFxState::cfgr, 0xA0},
      {0x3038, 0xFF, &SuperFxState::scbr, 0xFF},
      {0x3039, 0xFF, &SuperFxState::clsr, 0x01},
      {0x303A, 0xFF, &SuperFxState::scmr, 0x3F},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.address);
    rig.write(c.address, c.written);
    EXPECT_EQ(rig.gsu->s.*c.field, c.kept);
  }
  EXPECT_EQ(rig.read(0x3034), 0x7F);
  EXPECT_EQ(rig.read(0x3037), 0);  // write-only registers read 0
  rig.write(0x3036, 9);            // ROMBR is set by the GSU only
  EXPECT_EQ(rig.read(0x3036), 0);
}

TEST(SuperFxRegisterMap, CacheWindowFollowsCbrAndMarksFullLines) {
  GsuRig rig;
  rig.gsu->s.cbr = 0x0020;
  for (int i = 0; i < 15; i++) rig.write((uint16_t)(0x3100 + i), (uint8_t)i);
  EXPECT_EQ(rig.gsu->s.cache[0x20 + 3], 3);
  EXPECT_EQ(rig.gsu->s.line_valid[2], 0);
  rig.write(0x310F, 15);
  EXPECT_EQ(rig.gsu->s.line_valid[2], 1);
  EXPECT_EQ(rig.read(0x310F), 15);
  EXPECT_EQ(rig.read(0x303E), 0x20);
  rig.write(0x3034, 0);  // PBR write invalidates
  EXPECT_EQ(rig.gsu->s.line_valid[2], 0);
}

TEST(SuperFxRegisterMap, ClearingGoStopsTheGsuZeroesCbrAndEmptiesTheCache) {
  GsuRig rig;
  GsuAsm a(0x8000);
  a.cache().label("spin").bra("spin").nop();
  rig.load(a.finish());
  rig.start();
  rig.sync_by(400);
  ASSERT_TRUE(superfx_is_running(rig.gsu));
  // The CACHE instruction at $8000 set CBR to that address. Clearing GO must then zero CBR and
  // invalidate every line.
  ASSERT_EQ(rig.gsu->s.cbr, 0x8000);
  rig.write(0x3030, 0x00);
  EXPECT_FALSE(superfx_is_running(rig.gsu));
  EXPECT_EQ(rig.gsu->s.cbr, 0);
  for (uint8_t v : rig.gsu->s.line_valid) EXPECT_EQ(v, 0);
  // While stopped, a write of $3030 only sets the low byte of SFR.
  rig.gsu->s.cbr = 0x0100;
  rig.gsu->s.line_valid[1] = 1;
  rig.write(0x3030, kSfrCy);
  EXPECT_EQ(rig.gsu->s.cbr, 0x0100);
  EXPECT_EQ(rig.gsu->s.line_valid[1], 1);
  EXPECT_EQ(rig.gsu->s.sfr & 0xFF, kSfrCy);
}

TEST(SuperFxRegisterMap, StopRaisesTheIrqUntilTheHighStatusByteIsRead) {
  for (bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "IRQ masked by CFGR" : "IRQ enabled");
    GsuRig rig;
    rig.load({0x00, 0x01});
    // Setting CFGR bit 7 masks the IRQ, so the stop then raises none.
    rig.write(0x3037, masked ? 0x80 : 0x00);
    rig.start();
    ASSERT_TRUE(rig.run());
    EXPECT_EQ(superfx_irq_pending(rig.gsu), masked ? 0 : 1);
    if (masked) continue;
    rig.read(0x3030);  // the low byte leaves it
    EXPECT_EQ(superfx_irq_pending(rig.gsu), 1);
    // Only reading $3031 returns bit 7 set and clears the IRQ, so the second read shows 0.
    EXPECT_EQ(rig.read(0x3031) & 0x80, 0x80);
    EXPECT_EQ(superfx_irq_pending(rig.gsu), 0);
    EXPECT_EQ(rig.read(0x3031) & 0x80, 0);
  }
}

TEST(SuperFxRegisterMap, RomAndRamWhileTheGsuOwnsThem) {
  GsuRig rig;
  rig.rom[0x10] = 0x77;
  rig.ram[0x20] = 0x66;
  rig.write(0x303A, 0x18);  // ROM and RAM to the GSU
  start_spinning(rig);
  static const uint8_t pattern[16] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};
  // While SCMR gives ROM to the GSU, S-CPU reads return a fixed 16-entry pattern chosen by the low
  // four address bits, not the stored $77. Here i & 15 equals address & 15, since $10 is a
  // multiple of 16.
  for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(superfx_cpu_read_rom(rig.gsu, 0x10 + i, 0xEE), pattern[i & 15]);
  // Reads of GSU-owned RAM return the caller's open-bus value, $EE.
  EXPECT_EQ(superfx_cpu_read_ram(rig.gsu, 0x20, 0xEE), 0xEE);
  superfx_cpu_write_ram(rig.gsu, 0x21, 0x55);  // writes still land
  EXPECT_EQ(rig.ram[0x21], 0x55);
  // Given back (SCMR bits clear), the S-CPU sees the memories again.
  rig.write(0x303A, 0x00);
  EXPECT_EQ(superfx_cpu_read_rom(rig.gsu, 0x10, 0xEE), 0x77);
  EXPECT_EQ(superfx_cpu_read_ram(rig.gsu, 0x20, 0xEE), 0x66);
}

TEST(SuperFxRegisterMap, NullRecordAndMissingMemoriesAnswerOpenBus) {
  // Every entry point accepts a null record. Reads give 0 or the open-bus value passed in, and
  // writes and syncs do nothing.
  EXPECT_EQ(superfx_cpu_read_io(nullptr, 0x3030), 0);
  superfx_cpu_write_io(nullptr, 0x301F, 0x80);
  EXPECT_EQ(superfx_cpu_read_rom(nullptr, 0, 0x5A), 0x5A);
  EXPECT_EQ(superfx_cpu_read_ram(nullptr, 0, 0x5A), 0x5A);
  superfx_sync(nullptr, 100);
  EXPECT_FALSE(superfx_is_running(nullptr));
  EXPECT_EQ(superfx_irq_pending(nullptr), 0);

  // A cartridge without RAM: reads give open bus, writes and the GSU's own
  // stores and pixel flushes go nowhere.
  SuperFx *gsu = superfx_create(nullptr, 0, nullptr, 0);
  ASSERT_NE(gsu, nullptr);
  EXPECT_EQ(superfx_cpu_read_ram(gsu, 5, 0x5A), 0x5A);
  EXPECT_EQ(superfx_cpu_read_rom(gsu, 5, 0x5A), 0x5A);
  superfx_cpu_write_ram(gsu, 5, 1);
  superfx_cpu_write_io(gsu, 0x301E, 0x00);
  superfx_cpu_write_io(gsu, 0x301F, 0x80);  // runs the open bus (0 = STOP)
  superfx_sync(gsu, 1000);
  EXPECT_FALSE(superfx_is_running(gsu));
  superfx_destroy(gsu);
}

}  // namespace
