/*
 * Tests how cartridge images are judged and loaded. Images come from `rom_image_build` or
 * `rom_image_homebrew`, which describe a header by layout fields. `readHeader` scores one
 * candidate header at a given offset, and `snes_rom_header_signs` says whether the header that
 * loading would choose looks like a real one. `MachineFixture::load` then loads the image into a
 * machine, and the cart's kind, sizes, SRAM and mirrored padding are checked. `snes_rom_refused`
 * gives the reason text that a failed load prints, and a failed load must leave the cart at
 * `kCartNone`.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/cart.h"
#include "support/machine_fixture.h"
#include "support/rom_image.h"

namespace {

// HiROM layout with map byte $21 and the given size; every other field keeps the `RomImageLayout`
// default.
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
  // The offset 0x101C0 lies past the 0x10000 bytes passed as the length, so the header is scored
  // -50 instead of being read.
  readHeader(img.data(), 0x10000, 0x101C0, &h);  // not readable: too short
  EXPECT_EQ(h.score, -50);
}

// Files that play and files that are no SNES ROM, judged on the header that
// loading chooses. Homebrew test programs leave the checksum pair as
// placeholder bytes and count the size byte in 32 KiB units. Random data
// passes about once in 3,300 files: in a trial, 92 of 300,000 random images
// of 66 KiB passed; the header loading chose had a printable title in one
// file of 230, a map byte it knows in one of 12, a reset vector to code in
// four of five.
TEST(RomHeader, APlausibleHeaderIsTheChosenOneWithAKnownMapByteAndAResetToCode) {
  // An offset of 0 means the chosen header's place is not checked, for images where no place is
  // meaningful.
  struct Case {
    const char *what;
    std::vector<uint8_t> image;
    bool plausible;
    uint32_t offset;
  };
  // Size in KiB and the size byte are separate inputs, so the size byte can follow the 32 KiB-unit
  // convention instead of agreeing with the real size.
  auto homebrew = [](uint32_t kib, uint8_t size_byte, uint8_t map, uint8_t type, bool copier) {
    HomebrewShape shape;
    shape.size_kib = kib;
    shape.size_byte = size_byte;
    shape.map_mode = map;
    shape.cart_type = type;
    shape.copier_header = copier;
    return rom_image_homebrew(shape);
  };
  // Takes the image by value, so each edit works on a copy and `program` stays intact for the
  // cases that follow.
  auto changed = [](std::vector<uint8_t> image, void (*change)(std::vector<uint8_t> &)) {
    change(image);
    return image;
  };
  // One MiB of xorshift32 output from a fixed seed, so the random case is the same image on every
  // run.
  std::vector<uint8_t> noise(1 << 20);
  uint32_t x = 2463534242u;
  for (uint8_t &b : noise) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = (uint8_t)(x >> 24);
  }
  std::string prose;
  while (prose.size() < 0x9000) prose += "The quick brown fox jumps over the lazy dog; 0123456789.\r\n";
  // A NES image: the iNES header, 32 KiB of program with its vectors at the
  // end, 8 KiB of tiles.
  std::vector<uint8_t> nes = {'N', 'E', 'S', 0x1A, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Pads to 16 header bytes plus 32 KiB of program plus 8 KiB of tiles, all $FF.
  nes.resize(16 + 0x8000 + 0x2000, 0xFF);
  // The program's first byte is SEI.
  nes[16] = 0x78;
  // The reset vector at the end of the program points to $8000, little-endian.
  nes[16 + 0x7FFC] = 0x00, nes[16 + 0x7FFD] = 0x80;
  RomImageLayout hirom;
  hirom.hirom = true;
  hirom.map_mode = 0x21;
  hirom.size = 0x100000;
  RomImageLayout lorom_at_hirom_place = hirom;
  lorom_at_hirom_place.map_mode = 0x20;
  RomImageLayout fast = hirom;
  fast.map_mode = 0x31;
  // The 32 KiB LoROM homebrew image that the altered cases start from.
  const std::vector<uint8_t> program = homebrew(32, 1, 0x20, 0x00, false);
  const Case cases[] = {
      {"homebrew, 32 KiB, size byte 1", program, true, 0x7FC0},
      {"homebrew, 64 KiB, Super FX type $14", homebrew(64, 2, 0x20, 0x14, false), true, 0x7FC0},
      {"homebrew, 96 KiB, size byte 3", homebrew(96, 3, 0x20, 0x00, false), true, 0x7FC0},
      {"homebrew, 128 KiB, map $30", homebrew(128, 4, 0x30, 0x00, false), true, 0x7FC0},
      {"homebrew, 512 KiB, Super FX type $13", homebrew(512, 9, 0x20, 0x13, false), true, 0x7FC0},
      {"homebrew, 32 KiB, copier header", homebrew(32, 1, 0x20, 0x00, true), true, 0x81C0},
      {"homebrew, 96 KiB, copier header", homebrew(96, 3, 0x20, 0x00, true), true, 0x81C0},
      {"homebrew, 128 KiB, map $30, copier header", homebrew(128, 4, 0x30, 0x00, true), true, 0x81C0},
      {"homebrew, 512 KiB, Super FX, copier header", homebrew(512, 9, 0x20, 0x13, true), true, 0x81C0},
      {"a full HiROM header", rom_image_build(hirom), true, 0xFFC0},
      {"FastROM", rom_image_build(fast), true, 0xFFC0},
      // Loading scores the map byte, not its place: this plays as HiROM.
      {"a LoROM map byte at the HiROM place", rom_image_build(lorom_at_hirom_place), true, 0xFFC0},
      {"a title of other bytes, but an agreeing pair",
       changed(rom_image_build(hirom), [](std::vector<uint8_t> &i) { std::fill_n(&i[0xFFC0], 21, 0x01); }), true,
       0xFFC0},
      {"homebrew whose title is blank bytes",
       changed(program, [](std::vector<uint8_t> &i) { std::fill_n(&i[0x7FC0], 21, 0x00); }), false, 0x7FC0},
      {"homebrew whose reset routine begins with BRK",
       changed(program, [](std::vector<uint8_t> &i) { i[0] = 0x00; }), false, 0x7FC0},
      {"homebrew whose reset vector is below $8000",
       changed(program, [](std::vector<uint8_t> &i) { i[0x7FFD] = 0x40; }), false, 0x7FC0},
      {"homebrew with an unknown map byte",
       changed(program, [](std::vector<uint8_t> &i) { i[0x7FD5] = 0x24; }), false, 0x7FC0},
      {"random data", noise, false, 0},
      {"zeros", std::vector<uint8_t>(1 << 20, 0x00), false, 0x7FC0},
      {"all $FF", std::vector<uint8_t>(1 << 20, 0xFF), false, 0},
      {"a text file", std::vector<uint8_t>(prose.begin(), prose.end()), false, 0},
      {"a NES image", nes, false, 0},
      {"homebrew shifted by 100 bytes",
       changed(program, [](std::vector<uint8_t> &i) { i.insert(i.begin(), 100, 0x00); }), false, 0},
      {"homebrew with its header zeroed",
       changed(program, [](std::vector<uint8_t> &i) { std::fill_n(&i[0x7FC0], 64, 0x00); }), false, 0x7FC0},
      {"homebrew behind a 511-byte copier header",
       changed(program, [](std::vector<uint8_t> &i) { i.insert(i.begin(), 511, 0x00); }), false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CartHeaderSigns chosen;
    // The return value and the `plausible` field must agree.
    EXPECT_EQ(snes_rom_header_signs(c.image.data(), c.image.size(), &chosen), c.plausible);
    EXPECT_EQ(chosen.plausible, c.plausible);
    if (c.offset) {
      // 0x81C0 is the LoROM place 0x7FC0 moved by a 512-byte copier header.
      EXPECT_EQ(chosen.offset, c.offset);
    }
    // What is judged is what loads: the check's place is the loader's.
    if (!c.plausible) continue;
    // Only plausible images are loaded, to show that the header judged is also one the loader
    // accepts.
    MachineFixture m;
    ASSERT_TRUE(m.load(c.image));
    // Example: a 32 KiB homebrew file with a copier header is 0x8200 bytes, so `real_size` must be
    // 0x8000.
    EXPECT_EQ(m.snes->cart->real_size, c.image.size() - (c.offset == 0x81C0 ? 512 : 0));
  }
  CartHeaderSigns none;
  // Null data and an image one byte short of 32 KiB are both judged implausible and must not be
  // read.
  EXPECT_FALSE(snes_rom_header_signs(nullptr, 1 << 20, &none));
  EXPECT_FALSE(snes_rom_header_signs(program.data(), 0x7FFF, &none));
}

// Size bytes are 1024 << (byte & 31) in 32 bits: from 22 on the size wraps to 0.
TEST(RomHeader, SizeBytesAreComputedIn32Bits) {
  // Traced values: byte $0B gives 1024 << 11 = 0x200000, $15 gives 1024 << 21 = 0x80000000, and
  // $16 gives 1024 << 22, which overflows 32 bits to 0. Byte $E3 is masked to 3 and gives 0x2000.
  const struct {
    uint8_t byte;
    uint32_t size;
  } cases[] = {{0x00, 1024}, {0x0B, 0x200000}, {0x15, 0x80000000u}, {0x16, 0}, {0x1F, 0}, {0xE3, 0x2000}};
  for (const auto &c : cases) {
    RomImageLayout layout = hirom_spec(0x10000);
    // Both bytes get the same value so one header checks both size fields.
    layout.rom_size_byte = c.byte;
    layout.ram_size_byte = c.byte;
    std::vector<uint8_t> img = rom_image_build(layout);
    CartHeader h;
    readHeader(img.data(), (uint32_t)img.size(), 0xFFC0, &h);
    EXPECT_EQ(h.ram_size, c.size) << int(c.byte);
    EXPECT_EQ(h.rom_size, c.size) << int(c.byte);
  }
}

// Expected results of loading one layout; `make` always leaves `first_rom_byte_offset` at 0.
struct LoadCase {
  const char *name;
  RomImageLayout layout;
  int kind;
  uint32_t rom_size;
  uint32_t real_size;
  uint32_t sram_size;
  uint32_t first_rom_byte_offset;  // where the cart's ROM starts in the layout'd ROM
};

// Lets googletest name each parameter by its case name in test output.
void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.name; }

class RomLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(RomLoad, ChoosesKindSizeAndSram) {
  const LoadCase &c = GetParam();
  MachineFixture m;
  std::vector<uint8_t> img = rom_image_build(c.layout);
  // Marks the ROM's first byte after any copier header; `cart->rom[0]` must read it back, so the
  // loader has to drop the 512 header bytes.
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
  // Every header field is bad, so no candidate scores well; the expectation is LoROM with 1024
  // bytes of SRAM.
  v.push_back(make("every candidate negative: LoROM", junk, kCartLoRom, 0x20000, 0x20000, 1024));
  RomImageLayout sram = hi;
  sram.cart_type = 0x02;
  sram.ram_size_byte = 0x03;
  v.push_back(make("HiROM with 8 KiB SRAM", sram, kCartHiRom, 0x200000, 0x200000, 0x2000));
  RomImageLayout sram0 = hi;
  sram0.cart_type = 0x02;
  sram0.ram_size_byte = 0x00;
  // Chips byte 2 asks for SRAM, and size byte 0 gives 1024 << 0 = 1024 bytes.
  v.push_back(make("RAM size byte 0 with chips 2", sram0, kCartHiRom, 0x200000, 0x200000, 1024));
  RomImageLayout huge = hi;
  huge.cart_type = 0x02;
  huge.ram_size_byte = 0x15;
  // Size byte $15 asks for 2 GiB (see the size table above), which the loader caps at
  // `kCartMaxSramSize`.
  v.push_back(make("2 GiB SRAM request is capped", huge, kCartHiRom, 0x200000, 0x200000,
                   kCartMaxSramSize));
  RomImageLayout wrapped = huge;
  wrapped.ram_size_byte = 0x1F;  // wraps to 0: the synthetic size, none without a mod
  v.push_back(make("RAM size byte that wraps to 0", wrapped, kCartHiRom, 0x200000, 0x200000, 0));
  RomImageLayout odd = hirom_spec(0x300000);
  // `rom_size` rounds up to the next power of two, while `real_size` keeps the file's length.
  v.push_back(make("3 MiB pads to 4 MiB", odd, kCartHiRom, 0x400000, 0x300000, 0));
  RomImageLayout ext = hirom_spec(0x140000);
  v.push_back(make("1.25 MiB pads to 2 MiB", ext, kCartHiRom, 0x200000, 0x140000, 0));
  return v;
}

INSTANTIATE_TEST_SUITE_P(Images, RomLoad, ::testing::ValuesIn(load_cases()));

// Each 4 KiB block of the last 256 KiB gets its own value (i >> 12), so a copy taken from the
// wrong place shows.
TEST(RomLoadFill, TailIsMirroredInPowerOfTwoSteps) {
  MachineFixture m;
  RomImageLayout layout = hirom_spec(0x140000);
  std::vector<uint8_t> img = rom_image_build(layout);
  // Example for 0x140000 bytes: the first step copies 0x100000-0x13FFFF to 0x140000-0x17FFFF.
  for (uint32_t i = 0x100000; i < 0x140000; i++) img[i] = (uint8_t)(i >> 12);
  ASSERT_TRUE(m.load(img));
  const uint8_t *rom = m.snes->cart->rom;
  // 1.25 MiB: the last 256 KiB are appended, then the last 512 KiB.
  for (uint32_t i = 0; i < 0x40000; i += 0x1000) EXPECT_EQ(rom[0x140000 + i], img[0x100000 + i]);
  // The second step copies 0x100000-0x17FFFF, which includes the first copy, to 0x180000-0x1FFFFF
  // and reaches 2 MiB.
  for (uint32_t i = 0; i < 0x80000; i += 0x1000) EXPECT_EQ(rom[0x180000 + i], rom[0x100000 + i]);
}

// Each image must be refused with its reason, the load must print that reason after a fixed
// prefix, and the cart must stay `kCartNone`.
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
    // The buffer is large enough for the longest expected message.
    char why[96];
    EXPECT_TRUE(snes_rom_refused(c.image.data(), c.image.size(), why, sizeof why));
    EXPECT_STREQ(why, c.why);
    MachineFixture m;
    // Captures stdout so the printed failure line can be compared exactly.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(m.load(c.image));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("Failed to load rom: ") + c.why + "\n");
    EXPECT_EQ(m.snes->cart->kind, kCartNone);
  }
  // The size alone decides before any byte is read.
  char why[96];
  // A size of 2^32 with null data is refused from the length alone, and the message prints the
  // full 64-bit size.
  EXPECT_TRUE(snes_rom_refused(nullptr, 1ull << 32, why, sizeof why));
  EXPECT_STREQ(why, "ROM too large (4294967296 bytes, at most 8389120)");
  const std::vector<uint8_t> fine = rom_image_build(hirom_spec(0x200000));
  EXPECT_FALSE(snes_rom_refused(fine.data(), fine.size(), why, sizeof why));
  // An accepted image returns false and leaves the reason empty.
  EXPECT_STREQ(why, "");
}

TEST(RomLoadErrors, CoprocessorBoardFailsWhenTheChipCannotBeMade) {
  MachineFixture m;
  RomImageLayout sdd1 = hirom_spec(0x100000);
  sdd1.map_mode = 0x22;
  sdd1.cart_type = 0x43;  // S-DD1
  sdd1.maker = 0x33;
  // The refusal switch is global, so it is turned off straight after the load to keep later tests
  // unaffected.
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
    // `name[6]` is the letter after the "smoke_" prefix: 'h' marks the HiROM program.
    EXPECT_EQ(m.snes->cart->kind, name[6] == 'h' ? kCartHiRom : kCartLoRom) << name;
    EXPECT_EQ(m.snes->cart->sram_size, 0x2000u) << name;
    // The reset vector reaches the program's first instruction (SEI).
    uint16_t reset = (uint16_t)(m.read(0x00FFFC) | m.read(0x00FFFD) << 8);
    EXPECT_EQ(m.read(reset), 0x78) << name;
  }
}

}  // namespace
