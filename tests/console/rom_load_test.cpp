#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/cart.h"
#include "support/machine_fixture.h"
#include "support/rom_image.h"

namespace {

RomImageLayout hirom_spec(uint32_t size) {
  RomImageLayout layout;
  layout.hirom = true;
  layout.map_mode = 0x21;
  layout.size = size;
  return layout;
}

TEST(RomHeader, ScoresOfAValidHiRomHeader) {
  std::vector<uint8_t> img = rom_image_build(hirom_spec(0x200000));
  CartHeader h;
  readHeader(img.data(), (uint32_t)img.size(), 0xFFC0, &h);
  EXPECT_EQ(h.score, 47);
  EXPECT_EQ(h.layout, 2);
  readHeader(img.data(), (uint32_t)img.size(), 0x7FC0, &h);
  EXPECT_LT(h.score, 47);
  readHeader(img.data(), 0x10000, 0x101C0, &h);  // not readable: too short
  EXPECT_EQ(h.score, -50);
}

// A header is plausible by the signs loading goes by; the checksum pair,
// which homebrew leaves as placeholder bytes, is one sign among them.
TEST(RomHeader, APlausibleHeaderNeedsMoreThanItsChecksumPair) {
  struct Case {
    const char *what;
    RomImageLayout layout;
    void (*change)(std::vector<uint8_t> &image, uint32_t header);
    bool plausible;
    uint32_t offset;
  };
  RomImageLayout lorom;
  lorom.size = 0x40000;
  RomImageLayout copier = lorom;
  copier.copier_header = true;
  RomImageLayout fast = hirom_spec(0x100000);
  fast.map_mode = 0x31;
  auto nothing = [](std::vector<uint8_t> &, uint32_t) {};
  auto no_pair = [](std::vector<uint8_t> &image, uint32_t h) { std::fill_n(&image[h + 28], 4, 0); };
  const Case cases[] = {
      {"a full HiROM header", hirom_spec(0x100000), nothing, true, 0xFFC0},
      {"placeholder pair", hirom_spec(0x100000), no_pair, true, 0xFFC0},
      {"LoROM after a copier header, placeholder pair", copier, no_pair, true, 0x81C0},
      {"FastROM", fast, nothing, true, 0xFFC0},
      {"a LoROM map byte at the HiROM place", hirom_spec(0x100000),
       [](std::vector<uint8_t> &image, uint32_t h) { image[h + 21] = 0x20; }, false, 0xFFC0},
      {"no reset vector", lorom, [](std::vector<uint8_t> &image, uint32_t h) { image[h + 61] = 0; }, false, 0x7FC0},
      {"placeholder pair and no title", lorom,
       [](std::vector<uint8_t> &image, uint32_t h) {
         std::fill_n(&image[h], 21, 0);
         std::fill_n(&image[h + 28], 4, 0);
       },
       false, 0x7FC0},
      {"zeros", lorom, [](std::vector<uint8_t> &image, uint32_t) { std::fill(image.begin(), image.end(), 0); }, false,
       0x7FC0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = rom_image_build(c.layout);
    c.change(image, rom_image_header_offset(c.layout) + (c.layout.copier_header ? 512 : 0));
    CartHeaderSigns best;
    EXPECT_EQ(snes_rom_header_signs(image.data(), image.size(), &best), c.plausible);
    EXPECT_EQ(best.plausible, c.plausible);
    EXPECT_EQ(best.offset, c.offset);
  }
}

// Size bytes are 1024 << (byte & 31) in 32 bits: from 22 on the size wraps to 0.
TEST(RomHeader, SizeBytesAreComputedIn32Bits) {
  const struct {
    uint8_t byte;
    uint32_t size;
  } cases[] = {{0x00, 1024}, {0x0B, 0x200000}, {0x15, 0x80000000u}, {0x16, 0}, {0x1F, 0}, {0xE3, 0x2000}};
  for (const auto &c : cases) {
    RomImageLayout layout = hirom_spec(0x10000);
    layout.rom_size_byte = c.byte;
    layout.ram_size_byte = c.byte;
    std::vector<uint8_t> img = rom_image_build(layout);
    CartHeader h;
    readHeader(img.data(), (uint32_t)img.size(), 0xFFC0, &h);
    EXPECT_EQ(h.ram_size, c.size) << int(c.byte);
    EXPECT_EQ(h.rom_size, c.size) << int(c.byte);
  }
}

struct LoadCase {
  const char *name;
  RomImageLayout layout;
  int kind;
  uint32_t rom_size;
  uint32_t real_size;
  uint32_t sram_size;
  uint32_t first_rom_byte_offset;  // where the cart's ROM starts in the layout'd ROM
};

void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.name; }

class RomLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(RomLoad, ChoosesKindSizeAndSram) {
  const LoadCase &c = GetParam();
  MachineFixture m;
  std::vector<uint8_t> img = rom_image_build(c.layout);
  img[c.layout.copier_header ? 512 : 0] = 0xEE;  // mark the ROM's first byte
  ASSERT_TRUE(m.load(img)) << c.name;
  Cart *cart = m.snes->cart;
  EXPECT_EQ(cart->kind, c.kind) << c.name;
  EXPECT_EQ(cart->rom_size, c.rom_size) << c.name;
  EXPECT_EQ(cart->real_size, c.real_size) << c.name;
  EXPECT_EQ(cart->sram_size, c.sram_size) << c.name;
  EXPECT_EQ(cart->rom[0], 0xEE) << c.name;
}

RomLoad::ParamType make(const char *name, RomImageLayout layout, int kind, uint32_t rom_size,
                        uint32_t real_size, uint32_t sram) {
  return {name, layout, kind, rom_size, real_size, sram, 0};
}

std::vector<LoadCase> load_cases() {
  std::vector<LoadCase> v;
  RomImageLayout lo;
  lo.size = 0x8000;
  v.push_back(make("32 KiB LoROM", lo, kCartLoRom, 0x8000, 0x8000, 0));
  RomImageLayout hi = hirom_spec(0x200000);
  v.push_back(make("2 MiB HiROM", hi, kCartHiRom, 0x200000, 0x200000, 0));
  RomImageLayout hic = hi;
  hic.copier_header = true;
  v.push_back(make("2 MiB HiROM with copier header", hic, kCartHiRom, 0x200000, 0x200000, 0));
  RomImageLayout loc;
  loc.size = 0x80000;
  loc.copier_header = true;
  v.push_back(make("LoROM with copier header", loc, kCartLoRom, 0x80000, 0x80000, 0));
  RomImageLayout junk;
  junk.size = 0x20000;
  junk.map_mode = 0xFF;
  junk.cart_type = 0xFF;
  junk.region = 0xFF;
  junk.valid_checksum = false;
  junk.reset_vector = 0x0000;
  junk.first_opcode = 0x00;
  v.push_back(make("every candidate negative: LoROM", junk, kCartLoRom, 0x20000, 0x20000, 1024));
  RomImageLayout sram = hi;
  sram.cart_type = 0x02;
  sram.ram_size_byte = 0x03;
  v.push_back(make("HiROM with 8 KiB SRAM", sram, kCartHiRom, 0x200000, 0x200000, 0x2000));
  RomImageLayout sram0 = hi;
  sram0.cart_type = 0x02;
  sram0.ram_size_byte = 0x00;
  v.push_back(make("RAM size byte 0 with chips 2", sram0, kCartHiRom, 0x200000, 0x200000, 1024));
  RomImageLayout huge = hi;
  huge.cart_type = 0x02;
  huge.ram_size_byte = 0x15;
  v.push_back(make("2 GiB SRAM request is capped", huge, kCartHiRom, 0x200000, 0x200000,
                   kCartMaxSramSize));
  RomImageLayout wrapped = huge;
  wrapped.ram_size_byte = 0x1F;  // wraps to 0: the synthetic size, none without a mod
  v.push_back(make("RAM size byte that wraps to 0", wrapped, kCartHiRom, 0x200000, 0x200000, 0));
  RomImageLayout odd = hirom_spec(0x300000);
  v.push_back(make("3 MiB pads to 4 MiB", odd, kCartHiRom, 0x400000, 0x300000, 0));
  RomImageLayout ext = hirom_spec(0x140000);
  v.push_back(make("1.25 MiB pads to 2 MiB", ext, kCartHiRom, 0x200000, 0x140000, 0));
  return v;
}

INSTANTIATE_TEST_SUITE_P(Images, RomLoad, ::testing::ValuesIn(load_cases()));

TEST(RomLoadFill, TailIsMirroredInPowerOfTwoSteps) {
  MachineFixture m;
  RomImageLayout layout = hirom_spec(0x140000);
  std::vector<uint8_t> img = rom_image_build(layout);
  for (uint32_t i = 0x100000; i < 0x140000; i++) img[i] = (uint8_t)(i >> 12);
  ASSERT_TRUE(m.load(img));
  const uint8_t *rom = m.snes->cart->rom;
  // 1.25 MiB: the last 256 KiB are appended, then the last 512 KiB.
  for (uint32_t i = 0; i < 0x40000; i += 0x1000) EXPECT_EQ(rom[0x140000 + i], img[0x100000 + i]);
  for (uint32_t i = 0; i < 0x80000; i += 0x1000) EXPECT_EQ(rom[0x180000 + i], rom[0x100000 + i]);
}

TEST(RomLoadErrors, RefusedImagesSayWhyAndLeaveTheCartridgeAlone) {
  RomImageLayout dsp;
  dsp.size = 0x80000;
  dsp.map_mode = 0x23;
  dsp.cart_type = 0x05;
  struct Case {
    const char *name;
    std::vector<uint8_t> image;
    const char *why;
  } cases[] = {
      {"six bytes", std::vector<uint8_t>(6, 0), "ROM too small (6 bytes)"},
      {"one byte short of a bank", std::vector<uint8_t>(32767, 0), "ROM too small (32767 bytes)"},
      {"past the largest board", std::vector<uint8_t>(kMaxRomImageSize + 1, 0),
       "ROM too large (8389121 bytes, at most 8389120)"},
      {"DSP board of no known map", rom_image_build(dsp), "unsupported NEC DSP board (map=23, cartridge type=05)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char why[96];
    EXPECT_TRUE(snes_rom_refused(c.image.data(), c.image.size(), why, sizeof why));
    EXPECT_STREQ(why, c.why);
    MachineFixture m;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(m.load(c.image));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("Failed to load rom: ") + c.why + "\n");
    EXPECT_EQ(m.snes->cart->kind, kCartNone);
  }
  // The size alone decides before any byte is read.
  char why[96];
  EXPECT_TRUE(snes_rom_refused(nullptr, 1ull << 32, why, sizeof why));
  EXPECT_STREQ(why, "ROM too large (4294967296 bytes, at most 8389120)");
  const std::vector<uint8_t> fine = rom_image_build(hirom_spec(0x200000));
  EXPECT_FALSE(snes_rom_refused(fine.data(), fine.size(), why, sizeof why));
  EXPECT_STREQ(why, "");
}

TEST(RomLoadErrors, CoprocessorBoardFailsWhenTheChipCannotBeMade) {
  MachineFixture m;
  RomImageLayout sdd1 = hirom_spec(0x100000);
  sdd1.map_mode = 0x22;
  sdd1.cart_type = 0x43;  // S-DD1
  sdd1.maker = 0x33;
  cart_set_chip_refusal(true);
  EXPECT_FALSE(m.load(rom_image_build(sdd1)));
  cart_set_chip_refusal(false);
  EXPECT_EQ(m.snes->cart->kind, kCartNone);
}

TEST(RomLoadPrograms, AssembledTestProgramsLoad) {
  for (const char *name : {"smoke_lorom", "smoke_hirom"}) {
    MachineFixture m;
    std::vector<uint8_t> img = read_file_bytes(test_rom_path(name));
    ASSERT_FALSE(img.empty()) << name;
    ASSERT_TRUE(m.load(img)) << name;
    EXPECT_EQ(m.snes->cart->kind, name[6] == 'h' ? kCartHiRom : kCartLoRom) << name;
    EXPECT_EQ(m.snes->cart->sram_size, 0x2000u) << name;
    // The reset vector reaches the program's first instruction (SEI).
    uint16_t reset = (uint16_t)(m.read(0x00FFFC) | m.read(0x00FFFD) << 8);
    EXPECT_EQ(m.read(reset), 0x78) << name;
  }
}

}  // namespace
