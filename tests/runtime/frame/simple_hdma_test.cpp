/*
 * Drives the simplified HDMA stepper against DMA channel 0 of a machine loaded with a blank 64 KiB
 * HiROM image, and checks the widescreen copy and the frame BMP dump. start() fills the channel's
 * registers before SimpleHdma_Init reads them, and run() then steps one line at a time, recording
 * BGMODE and MOSAIC. The BMP tests set environment variables, reload the dump settings, step the
 * global frame counter, and reload again once unset so later tests dump nothing.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/dma.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/frame/simple_hdma.h"
#include "runtime/frame/frame_bmp_dump.h"
#include "runtime/frame/frame_bmp_dump.h"
#include "runtime/frame/widescreen_present.h"
#include "support/machine_fixture.h"
#include "support/rom_image.h"

namespace {

struct SimpleHdmaTest : ::testing::Test {
  MachineFixture m{g_ram};
  std::vector<uint8_t> rom;
  void SetUp() override {
    RomImageLayout layout;
    layout.hirom = true;
    layout.size = 0x10000;
    rom = rom_image_build(layout);
    ASSERT_TRUE(m.load(rom));
  }
  // Channel 0 writing to BGMODE (and MOSAIC, BG1SC... by mode).
  SimpleHdma start(uint32_t table, uint8_t mode, bool indirect = false, uint8_t ind_bank = 0) {
    DmaChannel &ch = m.snes->dma->channel[0];
    ch.hdma_active = 1;
    ch.a_bank = (uint8_t)(table >> 16);
    ch.a_adr = (uint16_t)table;
    ch.mode = mode;
    ch.indirect = indirect;
    ch.ind_bank = ind_bank;
    ch.b_adr = 0x05;
    SimpleHdma h;
    SimpleHdma_Init(&h, 0);
    return h;
  }
  void poke(uint32_t offset, std::vector<uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); i++) g_ram[offset + i] = bytes[i];
  }
  // BGMODE and MOSAIC after each of n lines (0xEE: not written that line).
  std::vector<std::pair<int, int>> run(SimpleHdma &h, int lines) {
    std::vector<std::pair<int, int>> seen;
    for (int i = 0; i < lines; i++) {
      // Resetting both to 0xEE before every line tells a line that wrote nothing apart from one
      // that wrote.
      g_ppu->bgmode = g_ppu->mosaic = 0xEE;
      SimpleHdma_DoLine(&h);
      seen.push_back({g_ppu->bgmode, g_ppu->mosaic});
    }
    return seen;
  }
};

using Lines = std::vector<std::pair<int, int>>;

TEST_F(SimpleHdmaTest, CountedAndRepeatEntriesWriteOnTheirLines) {
  // Trace: 0x03 is three lines without repeat, so 11 22 is written on the first line and the next
  // two write nothing. 0x83 is three lines with repeat, taking a new pair each line (33 44, 55 66,
  // 77 88). The 0x00 then leaves line seven untouched and the table null.
  poke(0x0100, {0x03, 0x11, 0x22, 0x83, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x00});
  SimpleHdma h = start(0x7E0100, 1);
  EXPECT_EQ(run(h, 7), (Lines{{0x11, 0x22}, {0xEE, 0xEE}, {0xEE, 0xEE}, {0x33, 0x44}, {0x55, 0x66},
                              {0x77, 0x88}, {0xEE, 0xEE}}));
  EXPECT_EQ(h.table, nullptr);
}

TEST_F(SimpleHdmaTest, TablesInTheUpperBankAndIndirectData) {
  // g_ram offset 0x10200 is $7F:0200, in the second 64 KiB of work RAM; mode 0 writes only BGMODE,
  // so MOSAIC stays 0xEE.
  poke(0x10200, {0x01, 0x42, 0x00});
  SimpleHdma h = start(0x7F0200, 0);
  EXPECT_EQ(run(h, 1), (Lines{{0x42, 0xEE}}));

  // Indirect: 0x82 repeats for two lines, and the two bytes after it point to $0400 in ind_bank
  // $7E, where the data pairs are read.
  poke(0x0300, {0x82, 0x00, 0x04, 0x00});
  poke(0x0400, {0x01, 0x02, 0x03, 0x04});
  h = start(0x000300, 1, true, 0x7E);
  EXPECT_EQ(run(h, 3), (Lines{{0x01, 0x02}, {0x03, 0x04}, {0xEE, 0xEE}}));
}

TEST_F(SimpleHdmaTest, ATableRunningOffTheRomImageEndsTheChannel) {
  // HiROM bank $C0 ends at $FFFF; the entry's data byte lies beyond the image.
  rom[0xFFFF] = 0x01;
  ASSERT_TRUE(m.load(rom));
  SimpleHdma h = start(0xC0FFFF, 0);
  EXPECT_NE(h.table, nullptr);
  EXPECT_EQ(run(h, 2), (Lines{{0xEE, 0xEE}, {0xEE, 0xEE}}));
  EXPECT_EQ(h.table, nullptr);

  // A channel that is not active gets no table from Init.
  m.snes->dma->channel[1].hdma_active = 0;
  SimpleHdma off;
  SimpleHdma_Init(&off, 1);
  EXPECT_EQ(off.table, nullptr);
}

TEST(WidescreenPresent, CopiesRowsAndDumpsEveryStepFrames) {
  std::string dir = testing::TempDir() + "frame_bmp_test";
  // Old dumps are removed so only files from this run are checked.
  std::string mk = "mkdir -p '" + dir + "' && rm -f '" + dir + "'/*.bmp";
  ASSERT_EQ(std::system(mk.c_str()), 0);
  setenv("HALVEX_FRAME_BMP_DIR", dir.c_str(), 1);
  setenv("HALVEX_FRAME_BMP_STEP", "60", 1);
  rtl_frame_bmp_settings_reload();
  uint32_t src[4 * 2] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint32_t dst[6 * 2] = {};
  for (uint32_t f = 0; f < 200; f++) {
    snes_frame_counter = f;
    RtlWidescreenPresent((uint8_t *)dst, 6 * 4, src, 4, 2);
    RtlFrameBmpDump(src, 4, 2);
  }
  unsetenv("HALVEX_FRAME_BMP_DIR");
  unsetenv("HALVEX_FRAME_BMP_STEP");
  rtl_frame_bmp_settings_reload();
  snes_frame_counter = 0;
  // Destination rows are six pixels wide: column 4 of row 0 lies past the four source pixels and
  // stays zero, and dst[6] starts row 1 with the source's 5.
  EXPECT_EQ(dst[4], 0u);
  EXPECT_EQ(dst[6], 5u);
  // A step of 60 over frames 0 to 199 dumps frames 0, 60, 120 and 180; frame 240 is never reached,
  // so its file is absent.
  for (int n : {0, 60, 120, 180, 240}) {
    char path[512];
    std::snprintf(path, sizeof path, "%s/frame_%06d.bmp", dir.c_str(), n);
    std::vector<uint8_t> bmp = read_file_bytes(path);
    if (n == 240) {
      EXPECT_TRUE(bmp.empty());
      continue;
    }
    // A 54-byte header plus 4 × 2 pixels of 4 bytes each.
    ASSERT_EQ(bmp.size(), 54u + 32u) << path;
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[22], 0xFE);  // height -2: rows top-down
    // Byte 16 of the pixel data is the first pixel of row 1, which top-down order makes the
    // source's 5.
    EXPECT_EQ(bmp[54 + 16], 5);
  }
}

}  // namespace

namespace {

TEST(WidescreenPresent, OneFileAtTheChosenFrame) {
  std::string file = testing::TempDir() + "frame_once.bmp";
  std::remove(file.c_str());
  setenv("HALVEX_FRAME_BMP", file.c_str(), 1);
  setenv("HALVEX_FRAME_BMP_FRAME", "5", 1);
  rtl_frame_bmp_settings_reload();
  uint32_t src[2] = {0x112233, 0x445566};
  uint32_t dst[2];
  for (uint32_t f = 0; f < 10; f++) {
    snes_frame_counter = f;
    // Each frame's first pixel holds its own frame number, so the dumped file shows which frame
    // was written.
    src[0] = f;
    RtlWidescreenPresent((uint8_t *)dst, 8, src, 2, 1);
    RtlFrameBmpDump(src, 2, 1);
  }
  unsetenv("HALVEX_FRAME_BMP");
  unsetenv("HALVEX_FRAME_BMP_FRAME");
  rtl_frame_bmp_settings_reload();
  snes_frame_counter = 0;
  std::vector<uint8_t> bmp = read_file_bytes(file);
  ASSERT_EQ(bmp.size(), 54u + 8u);
  EXPECT_EQ(bmp[54], 5);  // written once, when the counter reached 5
}

}  // namespace
