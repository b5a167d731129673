/*
 * Checks how the cartridge maps bank:address pairs to ROM, SRAM and chip windows for each board
 * kind, through a MachineFixture that owns the console and its cartridge. marked_rom fills the
 * image so that each byte reveals its offset, and mark recomputes that value, so a read proves
 * which offset a mapping reached. Several tests load a plain board and then overwrite kind, so the
 * mapping follows kind as it stands at each access.
 */
#include <gtest/gtest.h>

#include <vector>

#include "console/cart.h"
#include "support/machine_fixture.h"

namespace {

// A ROM whose every byte tells its offset: byte k = (k >> 15) ^ (k & 0xFF).
std::vector<uint8_t> marked_rom(uint32_t size) {
  std::vector<uint8_t> rom(size);
  // The high part separates 32 KiB blocks whose low bytes match. Offset 0x12345 gives 2 ^ 0x45 =
  // 0x47, while 0x2345 gives 0 ^ 0x45 = 0x45.
  for (uint32_t k = 0; k < size; k++) rom[k] = (uint8_t)((k >> 15) ^ (k & 0xFF));
  return rom;
}
uint8_t mark(uint32_t k) { return (uint8_t)((k >> 15) ^ (k & 0xFF)); }

struct CartTest : ::testing::Test {
  MachineFixture m;
  Cart *cart() { return m.snes->cart; }
  void load(int kind, uint32_t rom_size, uint32_t sram_size) {
    std::vector<uint8_t> rom = marked_rom(rom_size);
    ASSERT_TRUE(cart_load(cart(), kind, rom.data(), rom_size, sram_size));
  }
};

TEST_F(CartTest, HiRomSramWindowAndRom) {
  load(kCartHiRom, 0x200000, 0x2000);
  // An SRAM write in bank $20 reads back from $A0 and from $21, so the $6000 window mirrors across
  // those banks.
  cart_write(cart(), 0x20, 0x6000, 0x5A);
  EXPECT_EQ(cart_read(cart(), 0xA0, 0x6000), 0x5A);
  EXPECT_EQ(cart_read(cart(), 0x21, 0x6000), 0x5A);
  // Banks $40 and $C0 map ROM linearly from offset 0, one 64 KiB block per bank, so $C1:2345
  // reaches 0x12345.
  EXPECT_EQ(cart_read(cart(), 0x40, 0x6000), mark(0x6000));
  EXPECT_EQ(cart_read(cart(), 0xC0, 0x0000), mark(0));
  EXPECT_EQ(cart_read(cart(), 0x40, 0x0000), mark(0));
  EXPECT_EQ(cart_read(cart(), 0x00, 0x8000), mark(0x8000));
  EXPECT_EQ(cart_read(cart(), 0xC1, 0x2345), mark(0x12345));
}

TEST_F(CartTest, HiRomWithoutSramReadsZeroInTheWindow) {
  load(kCartHiRom, 0x200000, 0);
  EXPECT_EQ(cart_read(cart(), 0x00, 0x6000), 0);
  EXPECT_EQ(cart_getRomPtr(cart(), 0x00, 0x6000), nullptr);
  EXPECT_EQ(m.read(0x000000), m.wram[0]);  // work RAM, never the cartridge
}

TEST_F(CartTest, LoRomSramAndRom) {
  load(kCartLoRom, 0x100000, 0x8000);
  cart_write(cart(), 0x70, 0x0000, 0x11);
  EXPECT_EQ(cart_read(cart(), 0xF0, 0x0000), 0x11);
  cart_write(cart(), 0xF0, 0x0001, 0x22);
  EXPECT_EQ(cart_read(cart(), 0x70, 0x0001), 0x22);
  // LoRom maps $70:8000 to 0x70 x 0x8000 = 0x380000, which wraps in the 1 MiB image to 0x80000.
  EXPECT_EQ(cart_read(cart(), 0x70, 0x8000), mark(0x380000 & 0xFFFFF));
  EXPECT_EQ(cart_read(cart(), 0x01, 0x8000), mark(0x8000));
  EXPECT_EQ(cart_read(cart(), 0x81, 0x8000), mark(0x8000));
}

TEST_F(CartTest, LoRomWithoutSramReadsRomAtSramBanks) {
  load(kCartLoRom, 0x100000, 0);
  // Without SRAM, $70:0000 reads the same ROM byte as $70:8000 does above.
  EXPECT_EQ(cart_read(cart(), 0x70, 0x0000), mark(0x380000 & 0xFFFFF));
}

TEST_F(CartTest, WorkRamBanksHaveNoRomPointer) {
  const int kinds[] = {kCartLoRom, kCartHiRom, kCartCx4, kCartDsp1LoRom, kCartDsp1HiRom};
  for (int kind : kinds) {
    cart_free(cart());
    m.snes->cart = cart_init(m.snes);
    std::vector<uint8_t> rom = marked_rom(0x80000);
    // Coprocessor boards cannot be created in this build; the mapping is
    // still decided by the kind alone.
    ASSERT_TRUE(cart_load(cart(), kCartLoRom, rom.data(), (uint32_t)rom.size(), 0x2000));
    // Overwriting kind after a plain LoRom load exercises each board's mapping without its chip.
    cart()->kind = (uint8_t)kind;
    EXPECT_NE(cart_getRomPtr(cart(), 0xC0, 0x8000), nullptr) << kind;
    EXPECT_EQ(cart_getRomPtr(cart(), 0x7E, 0x8000), nullptr) << kind;
    EXPECT_EQ(cart_getRomPtr(cart(), 0x7F, 0x8000), nullptr) << kind;
  }
  // SuperFx gives no ROM pointer even at $00:8000.
  cart()->kind = kCartSuperFx;
  EXPECT_EQ(cart_getRomPtr(cart(), 0x00, 0x8000), nullptr);
}

TEST_F(CartTest, Dsp1LoRomWindows) {
  // The board's windows with the chip absent: the registers read as a null
  // chip answers.
  load(kCartLoRom, 0x80000, 0x800);
  cart()->kind = kCartDsp1LoRom;
  // SRAM at $30:6000 still stores and reads back, but $00:6000 gives no ROM pointer.
  EXPECT_EQ(cart_read(cart(), 0x00, 0x7000), 0);
  cart_write(cart(), 0x30, 0x6000, 0x42);
  EXPECT_EQ(cart_read(cart(), 0x30, 0x6000), 0x42);
  EXPECT_EQ(cart_getRomPtr(cart(), 0x00, 0x6000), nullptr);
}

TEST_F(CartTest, UnknownKindAnswersNothing) {
  load(kCartHiRom, 0x10000, 0x2000);
  // Kind 9 matches no known board. Reads give 0, and the SRAM write below is dropped, as the read
  // after restoring HiRom shows.
  cart()->kind = 9;
  EXPECT_EQ(cart_read(cart(), 0xC0, 0x0000), 0);
  cart_write(cart(), 0x20, 0x6000, 1);
  cart()->kind = kCartHiRom;
  EXPECT_EQ(cart_read(cart(), 0x20, 0x6000), 0);
}

TEST_F(CartTest, ChipCreationFailureIsReportedAndLeavesAnEmptyCartridge) {
  std::vector<uint8_t> rom = marked_rom(0x80000);
  cart_set_chip_refusal(true);
  EXPECT_FALSE(cart_load(cart(), kCartSdd1, rom.data(), (uint32_t)rom.size(), 0x2000));
  // Refusal is switched off again at once, so later loads in this fixture can create chips.
  cart_set_chip_refusal(false);
  EXPECT_EQ(cart()->kind, kCartNone);
  EXPECT_EQ(cart()->rom, nullptr);
  EXPECT_EQ(cart()->sram, nullptr);
  EXPECT_EQ(cart_read(cart(), 0x00, 0x8000), 0);
}

TEST_F(CartTest, ChipFactsFollowTheBoard) {
  // What the rest of the machine asks the cartridge instead of listing kinds.
  struct Case {
    int kind;
    const char *name;
    bool chip, alongside, sa1, io_2200, io_3000, io_3400, io_4800;
  } cases[] = {
      {kCartLoRom, "lorom", false, false, false, false, false, false, false},
      {kCartHiRom, "hirom", false, false, false, false, false, false, false},
      {kCartSuperFx, "superfx", true, true, false, false, true, false, false},
      {kCartSa1, "sa1", true, true, true, true, true, true, false},
      {kCartSdd1, "sdd1", true, false, false, false, false, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    load(c.kind, 0x80000, 0x2000);
    EXPECT_STREQ(cart_kind_name(cart()->kind), c.name);
    EXPECT_EQ(cart_has_coprocessor(cart()), c.chip);
    EXPECT_EQ(cart_coprocessor_runs_alongside(cart()), c.alongside);
    EXPECT_EQ(cart_is_sa1_board(cart()), c.sa1);
    EXPECT_FALSE(cart_coprocessor_irq_pending(cart()));  // nothing has run yet
    EXPECT_EQ(cart_decodes_io(cart(), 0x2200), c.io_2200);
    EXPECT_EQ(cart_decodes_io(cart(), 0x3000), c.io_3000);
    EXPECT_EQ(cart_decodes_io(cart(), 0x3400), c.io_3400);
    EXPECT_EQ(cart_decodes_io(cart(), 0x4800), c.io_4800);
    EXPECT_FALSE(cart_decodes_io(cart(), 0x2100));  // the PPU's, whatever the board
  }
  EXPECT_FALSE(cart_coprocessor_irq_pending(nullptr));
  EXPECT_FALSE(cart_is_sa1_board(nullptr));
  // The kind without its chip is no SA-1 board.
  load(kCartLoRom, 0x80000, 0x2000);
  cart()->kind = kCartSa1;
  EXPECT_FALSE(cart_is_sa1_board(cart()));
  cart()->kind = kCartLoRom;
  // Negative values, None, the kind count and 255 all name "unknown".
  for (int kind : {-1, (int)kCartNone, (int)kCartKindCount, 255}) EXPECT_STREQ(cart_kind_name(kind), "unknown");
  EXPECT_STREQ(cart_kind_name(kCartDsp1HiRom), "dsp1_hirom");
}

TEST_F(CartTest, WordReadAtTheLastRomByteStaysInTheAllocation) {
  load(kCartHiRom, 0x10000, 0);
  // This points at the last byte of a 64 KiB image, and a word read through it touches p[1], one
  // byte past the image.
  uint8_t *p = cart_getRomPtr(cart(), 0xC0, 0xFFFF);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[1], mark(0));  // the guard mirrors the start of the image
}

}  // namespace
