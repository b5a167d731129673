/*
 * Checks the system bus through MachineFixture after loading a built HiROM image with 8 KiB of
 * cartridge RAM. A plain-function hook records every work-RAM write with its tag into a file-scope
 * log. SetUp installs the hook after clearing the log, and TearDown removes it. The tests cover
 * work-RAM mirrors, the 17-bit port, the multiply and divide registers, reset values and
 * read-to-clear status registers. They also cover the beam nudge on a status read, cartridge RAM
 * mirrors, and where a general DMA's clock charge goes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cart.h"
#include "support/machine_fixture.h"
#include "support/rom_image.h"

namespace {

// One recorded work-RAM write; the tag is copied into a std::string so the log does not depend on
// the hook's char pointer staying valid.
struct LoggedWrite {
  uint32_t offset;
  uint8_t value;
  std::string tag;
};
// File scope so the hook, a plain function pointer with no context argument, can reach it; cleared
// in each SetUp.
std::vector<LoggedWrite> g_log;
void log_hook(uint32_t offset, uint8_t value, const char *tag) { g_log.push_back({offset, value, tag}); }

// The cartridge type and RAM size byte give the image cartridge RAM, which the SRAM mirror test
// relies on.
struct BusTest : ::testing::Test {
  MachineFixture m;
  void SetUp() override {
    RomImageLayout layout;
    layout.hirom = true;
    layout.map_mode = 0x21;
    layout.size = 0x20000;
    layout.cart_type = 0x02;
    layout.ram_size_byte = 0x03;  // 8 KiB
    // ASSERT in SetUp stops the test body from running on a machine with no cartridge.
    ASSERT_TRUE(m.load(rom_image_build(layout)));
    g_log.clear();
    snes_set_wram_write_log_hook(log_hook);
  }
  // The hook is global, so it is removed here to keep it from logging into later tests.
  void TearDown() override { snes_set_wram_write_log_hook(nullptr); }
};

TEST_F(BusTest, WorkRamBanksAndMirrorShareBytesWithTheirTags) {
  // Bank $7F is the upper 64 KiB, so $7F:1234 lands at offset $11234.
  m.write(0x7F1234, 0xAB);
  EXPECT_EQ(m.wram[0x11234], 0xAB);
  // $00:0100 and $80:0100 reach offset $100 through the low mirror, as does $7E:0100 directly, so
  // the last write, 0x33, is what both reads return.
  m.write(0x000100, 0x11);
  m.write(0x7E0100, 0x22);
  m.write(0x800100, 0x33);
  EXPECT_EQ(m.read(0x000100), 0x33);
  EXPECT_EQ(m.read(0x7E0100), 0x33);
  // Four writes so far: direct, mirror, direct, mirror; the $2000 write below comes after this
  // count.
  ASSERT_EQ(g_log.size(), 4u);
  EXPECT_EQ(g_log[0].tag, "snes_write");
  EXPECT_EQ(g_log[0].offset, 0x11234u);
  EXPECT_EQ(g_log[1].tag, "snes_write_mirror");
  EXPECT_EQ(g_log[2].tag, "snes_write");
  EXPECT_EQ(g_log[3].tag, "snes_write_mirror");
  // The mirror ends at $1FFF: $2000 is not work RAM.
  m.write(0x002000, 0x44);
  EXPECT_EQ(m.wram[0x2000], 0);
}

TEST_F(BusTest, WramPortWrapsAt17Bits) {
  m.wram[0x1FFFF] = 0x5A;
  m.wram[0] = 0xA5;
  // The port address is low byte, middle byte, then bit 0 of $2183: here $1FFFF. Each $2180 access
  // steps it by one and it wraps to 0.
  m.write(0x2181, 0xFF);
  m.write(0x2182, 0xFF);
  m.write(0x2183, 0x01);
  EXPECT_EQ(m.read(0x2180), 0x5A);
  EXPECT_EQ(m.snes->wram_port_addr, 0u);
  EXPECT_EQ(m.read(0x2180), 0xA5);
  m.write(0x2181, 0x00);
  m.write(0x2182, 0x00);
  m.write(0x2183, 0xFE);  // only bit 0 counts
  m.write(0x2180, 0x77);
  EXPECT_EQ(m.wram[0], 0x77);
  EXPECT_EQ(g_log.back().tag, "wmdata");
}

TEST_F(BusTest, MultiplyAndDivideAnswerAtOnce) {
  // 0xFF × 0xFF = 0xFE01, low byte at $4216 and high at $4217.
  m.write(0x4202, 0xFF);
  m.write(0x4203, 0xFF);
  EXPECT_EQ(m.read(0x4216), 0x01);
  EXPECT_EQ(m.read(0x4217), 0xFE);
  m.write(0x4204, 0x34);
  m.write(0x4205, 0x12);
  // Dividing by zero gives quotient 0xFFFF and leaves the dividend 0x1234 as remainder; 0x1234 /
  // 0x10 gives 0x123 rem 4.
  m.write(0x4206, 0x00);
  EXPECT_EQ(m.read(0x4214) | m.read(0x4215) << 8, 0xFFFF);
  EXPECT_EQ(m.read(0x4216) | m.read(0x4217) << 8, 0x1234);
  m.write(0x4206, 0x10);
  EXPECT_EQ(m.read(0x4214) | m.read(0x4215) << 8, 0x0123);
  EXPECT_EQ(m.read(0x4216) | m.read(0x4217) << 8, 4);
}

TEST_F(BusTest, HardResetValues) {
  // The multiplier written before a hard reset does not survive it; the result registers hold
  // fixed values afterwards.
  m.write(0x4203, 0x12);
  snes_reset(m.snes, 1);
  EXPECT_EQ(m.read(0x4214), 0x01);
  EXPECT_EQ(m.read(0x4215), 0x01);
  EXPECT_EQ(m.read(0x4216), 0x01);
  EXPECT_EQ(m.read(0x4217), 0xFE);
  EXPECT_EQ(m.snes->htime, 0x1FF);
  EXPECT_EQ(m.snes->vtime, 0x1FF);
}

TEST_F(BusTest, UnusedRegistersReadZero) {
  // This range starts at the write-only port address registers, which still read 0.
  for (uint32_t a = 0x2181; a <= 0x21FF; a++) {
    EXPECT_EQ(m.read(a), 0) << std::hex << a;
  }
  for (uint32_t a = 0x4200; a <= 0x420F; a++) EXPECT_EQ(m.read(a), 0) << std::hex << a;
}

TEST_F(BusTest, TimeupReadsOnceAndClearsWithTheEnables) {
  m.snes->irq_flag = 1;
  EXPECT_EQ(m.read(0x4211), 0x80);
  EXPECT_EQ(m.read(0x4211), 0x00);
  // Writing $4200 without the 0x30 IRQ enable bits drops a pending IRQ flag, so $4211 then reads
  // 0.
  m.write(0x4200, 0x30);
  m.snes->irq_flag = 1;
  m.write(0x4200, 0x00);
  EXPECT_EQ(m.read(0x4211), 0x00);
}

TEST_F(BusTest, RdnmiReportsBeamFlagThenClears) {
  m.snes->beam_nmi_flag = 1;
  // Bit 7 reports beam_nmi_flag or nmi_flag and clears on read; 0x02 is set on every read.
  EXPECT_EQ(m.read(0x4210), 0x82);
  EXPECT_EQ(m.read(0x4210), 0x02);
  m.snes->nmi_flag = 1;
  EXPECT_EQ(m.read(0x4210), 0x82);
  EXPECT_EQ(m.read(0x4210), 0x02);
}

TEST_F(BusTest, HvbjoyNudgesTheBeamButNotTheClock) {
  m.snes->vpos = 224;
  m.snes->hpos = 1330;
  uint64_t clock = m.snes->master_clock;
  uint8_t v = m.read(0x4212);
  EXPECT_EQ(m.snes->vpos, 225);
  EXPECT_EQ(m.snes->hpos, 30);
  EXPECT_EQ(m.snes->master_clock, clock);
  EXPECT_EQ(m.snes->beam_nmi_flag, 1);
  EXPECT_EQ(v & 0x80, 0x80);
  // With the no-nudge flag the beam stays put.
  m.snes->no_nudge = 1;
  m.read(0x4212);
  EXPECT_EQ(m.snes->hpos, 30);
}

TEST_F(BusTest, WritesReachCartridgeSramAlsoThroughMirrors) {
  // Cartridge RAM at $20:6000 is also reached through $A0:6000 and $21:6000.
  m.write(0x206000, 0x99);
  EXPECT_EQ(m.read(0xA06000), 0x99);
  EXPECT_EQ(m.read(0x216000), 0x99);  // ($21 << 13 | 0) & $1FFF = 0
  // Work RAM writes are offered to the cartridge too, which ignores them.
  m.write(0x7E6000, 0x01);
  EXPECT_EQ(m.read(0x206000), 0x99);
}

TEST_F(BusTest, GeneralDmaChargeWithoutHook) {
  struct Case {
    uint8_t enable;
    uint16_t count0, count1;
    uint64_t charge;
  };
  // Charge is 12, plus 8 per enabled channel, plus 8 per byte. A count of 0 means 65536 bytes. The
  // second case gives 12 + 2×8 + 3×8 = 52.
  const Case cases[] = {
      {0x01, 0, 0, 12 + 8 + 8 * 65536ull},
      {0x03, 1, 2, 12 + 16 + 24},
  };
  for (const Case &c : cases) {
    m.snes->hpos = m.snes->vpos = 0;
    m.snes->hdma_beam_off = 1;
    m.write(0x4305, (uint8_t)c.count0);
    m.write(0x4306, (uint8_t)(c.count0 >> 8));
    m.write(0x4315, (uint8_t)c.count1);
    m.write(0x4316, (uint8_t)(c.count1 >> 8));
    uint64_t before = m.snes->master_clock;
    m.write(0x420B, c.enable);
    EXPECT_EQ(m.snes->master_clock - before, c.charge) << int(c.enable);
  }
}

// Sums what the hook is given; reset before each use.
uint64_t g_charged;
void charge_hook(Snes *, uint64_t clocks) { g_charged += clocks; }

TEST_F(BusTest, GeneralDmaChargeGoesToTheHook) {
  snes_set_master_clock_charge_hook(charge_hook);
  g_charged = 0;
  m.write(0x4305, 1);
  m.write(0x4306, 0);
  uint64_t before = m.snes->master_clock;
  m.write(0x420B, 0x01);
  snes_set_master_clock_charge_hook(nullptr);
  // One channel with one byte: 12 + 8 + 8 = 28 goes to the hook, and master_clock is not advanced.
  // The hook is removed right after the write so no later test reaches it.
  EXPECT_EQ(g_charged, 12u + 16u);
  EXPECT_EQ(m.snes->master_clock, before);
}

}  // namespace
