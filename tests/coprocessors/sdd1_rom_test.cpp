/*
 * Boots a small LoROM test program on an S-DD1 cart whose image has encoder-made tiles spliced in
 * at offset $8000. The first test checks that the decompressed tiles reach VRAM, that the
 * program's raw, unenabled and CPU-read copies land in RAM, that battery RAM maps, and that every
 * screen pixel matches the tile pattern. The second test checks that loading a snapshot replays
 * the following frames exactly. A separate test drives a bare 2 MiB cart through cart_read and
 * cart_write to check the controller's banking.
 */
#include <gtest/gtest.h>

#include <vector>

#include "console/cart.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "coprocessors/coprocessors.h"
#include "game/game_module.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"
#include "base/digest/digest.h"
#include "runtime/state/snapshot.h"
#include "support/game_harness.h"
#include "support/png_shot.h"
#include "support/rom_image.h"
#include "support/sdd1_encoder.h"

namespace {

// Sixteen 2bpp tiles: a frame in colour 1, and per tile a bar pattern in
// colour 2 or 3 that spells the tile number in binary down its rows.
std::vector<uint8_t> make_tiles() {
  std::vector<uint8_t> t(256);
  for (int tile = 0; tile < 16; tile++)
    for (int y = 0; y < 8; y++) {
      // Rows 0 and 7 are solid colour 1 on plane 0, which frames the tile.
      const bool edge = y == 0 || y == 7;
      // Rows 1-6 show bit (y - 1) & 3 of the tile number, so rows 1-4 hold bits 0-3 and rows 5-6
      // repeat bits 0-1.
      const bool bar = !edge && ((tile >> ((y - 1) & 3)) & 1);
      t[tile * 16 + y * 2] = (uint8_t)(edge ? 0xFF : bar ? 0xBD : 0x81);
      // On a bar row, plane 1's $3C over plane 0's $BD gives colour 3 in the four middle pixels.
      // Row 3 without a bar gets colour 2 in its two centre pixels from $18.
      t[tile * 16 + y * 2 + 1] = (uint8_t)(bar ? 0x3C : (y == 3 ? 0x18 : 0));
    }
  return t;
}

struct Sdd1Program {
  std::vector<uint8_t> tiles = make_tiles();
  std::vector<uint8_t> stream = sdd1_encode(tiles.data(), tiles.size(), 0, 1);
  std::vector<uint8_t> image;
  Sdd1Program() {
    image = read_file_bytes(test_rom_path("sdd1_program_lorom"));
    // Images under 64 KiB are left as loaded, so the size assertion in the first test reports
    // them.
    if (image.size() >= 0x10000) std::copy(stream.begin(), stream.end(), image.begin() + 0x8000);
  }
};

uint32_t expected_pixel(const std::vector<uint8_t> &tiles, int x, int row) {
  // Tiles repeat every 128 pixels across and every 8 rows down, and bit 7 is the leftmost pixel.
  // For example, x = 9 and row 3 read tile 1, y 3, bit 6.
  const int tile = (x / 8) % 16, y = row % 8, bit = 7 - x % 8;
  // Plane 0 gives bit 0 of the colour index and plane 1 gives bit 1.
  const int index = ((tiles[tile * 16 + y * 2] >> bit) & 1) | ((tiles[tile * 16 + y * 2 + 1] >> bit) & 1) << 1;
  // Compared as 0xRRGGBB against h.pixel with its top byte masked off.
  static const uint32_t colours[4] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFFFF};
  return colours[index];
}

TEST(Sdd1Rom, DecompressesTilesIntoVramAndShowsThem) {
  Sdd1Program p;
  ASSERT_EQ(p.image.size(), 0x10000u);
  GameHarness h;
  ASSERT_TRUE(h.boot(p.image, &kGameInfo));
  ASSERT_EQ(g_snes->cart->kind, kCartSdd1);
  h.frames(3);
  ASSERT_EQ(h.ram8(0x0002), 0xA5);
  EXPECT_GE(h.ram16(0x0010), 1);

  for (int w = 0; w < 128; w++)
    ASSERT_EQ(g_ppu->vram[w], p.tiles[2 * w] | p.tiles[2 * w + 1] << 8) << "VRAM word " << w;
  EXPECT_EQ(h.ram8(0x0000), 0x00);  // $4801 bit 0 cleared by the transfer's end
  for (int i = 0; i < 16; i++) {
    // The bank $01 DMA and the unenabled channel copy the compressed stream as is; only the CPU
    // reads give decoded tiles.
    EXPECT_EQ(h.ram8(0x2000 + i), p.stream[i]) << "bank $01 DMA " << i;
    EXPECT_EQ(h.ram8(0x2010 + i), p.stream[i]) << "unenabled channel " << i;
    EXPECT_EQ(h.ram8(0x2020 + i), p.tiles[i]) << "CPU read " << i;
  }
  EXPECT_EQ(h.ram8(0x0001), 0x00);
  EXPECT_EQ(h.ram8(0x2030), 0x5A);
  // The $5A reached battery RAM: the program read it back into $2030, and the host sees it in
  // g_sram.
  EXPECT_EQ(g_sram[0], 0x5A);
  // The guest bus: battery RAM in the low half of $F0-$FF as of $70-$7D.
  cpu_write8(&g_cpu, 0xFF, 0x0001, 0x66);
  EXPECT_EQ(g_sram[1], 0x66);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x70, 0x0001), 0x66);
  EXPECT_EQ(cpu_read8(&g_cpu, 0xC0, 0x8000), p.stream[0]);  // through the memory controller

  png_shot_maybe("sdd1_program", h.picture, 256, 224);
  int wrong = 0;
  for (int row = 0; row < 224; row++)
    for (int x = 0; x < 256; x++)
      if ((h.pixel(x, row) & 0xFFFFFF) != expected_pixel(p.tiles, x, row)) wrong++;
  EXPECT_EQ(wrong, 0);
}

TEST(Sdd1Rom, RunSaveRunLoadRunRepeatsExactly) {
  Sdd1Program p;
  GameHarness h;
  ASSERT_TRUE(h.boot(p.image, &kGameInfo));
  h.frames(5);
  // A null buffer returns the size needed, and the second call must then write exactly that many
  // bytes.
  std::vector<uint8_t> state(RtlSaveSnapshotToMemory(nullptr, 0));
  ASSERT_EQ(RtlSaveSnapshotToMemory(state.data(), state.size()), state.size());
  // For each of eight frames, records the RAM, picture and VRAM checksums, so any divergence after
  // the reload shows up frame by frame.
  auto run = [&]() {
    std::vector<uint32_t> out;
    for (int f = 0; f < 8; f++) {
      h.frame();
      out.push_back(h.ram_crc());
      out.push_back(h.picture_crc());
      out.push_back(crc32_compute(g_ppu->vram, sizeof g_ppu->vram));
    }
    return out;
  };
  const std::vector<uint32_t> first = run();
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(state.data(), state.size()));
  EXPECT_EQ(run(), first);
  // first[0] and first[3] are the RAM checksums of the first two frames run.
  EXPECT_NE(first[0], first[3]);  // the frame counter moves
}

// The cartridge's own mapping on a 2 MiB S-DD1 board.
TEST(Sdd1Cart, MemoryControllerAndLowBankWindowMapTheRom) {
  std::vector<uint8_t> rom(0x200000);
  for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)(i ^ (i >> 15) * 7);
  Cart *cart = cart_init(nullptr);
  ASSERT_TRUE(cart_load(cart, kCartSdd1, rom.data(), (uint32_t)rom.size(), 0x2000));
  cart_reset(cart);
  // Under reset banking, bank $C0 covers the first 1 MiB.
  EXPECT_EQ(cart_read(cart, 0xC0, 0x9234), rom[0x9234]);
  EXPECT_EQ(cart_read(cart, 0xD0, 0x1234), rom[0x101234]);
  // $81 moves bank $C0 onto the second 1 MiB.
  cart_write(cart, 0x00, 0x4804, 0x81);
  EXPECT_EQ(cart_read(cart, 0x00, 0x4804), 0x81);
  EXPECT_EQ(cart_read(cart, 0xC0, 0x1234), rom[0x101234]);
  const uint8_t with_bit = cart_read(cart, 0xC7, 0x0042);
  cart_write(cart, 0x00, 0x4804, 0x01);
  // Bit 7 of $4804 does not change the mapping, so $81 and $01 read the same byte.
  EXPECT_EQ(cart_read(cart, 0xC7, 0x0042), with_bit);
  cart_write(cart, 0x00, 0x4804, 0x8F);
  const uint8_t high = cart_read(cart, 0xC0, 0x0042);
  cart_write(cart, 0x00, 0x4804, 0x0F);
  EXPECT_EQ(cart_read(cart, 0xC0, 0x0042), high);
  EXPECT_EQ(cart_getRomPtr(cart, 0xC0, 0x0042), nullptr);  // $F00042 is past the ROM

  EXPECT_EQ(cart_read(cart, 0x20, 0x8000), rom[0x100000]);
  // The register is also reachable through bank $80. $81 folds bank $20's window onto bank $00's.
  cart_write(cart, 0x80, 0x4805, 0x81);
  EXPECT_EQ(cart_read(cart, 0x20, 0x8000), cart_read(cart, 0x00, 0x8000));
  EXPECT_EQ(cart_read(cart, 0x20, 0x8000), rom[0]);

  // Writes to bank $70 stick, unlike ROM.
  cart_write(cart, 0x70, 0x0000, 0x77);
  EXPECT_EQ(cart_read(cart, 0x70, 0x0000), 0x77);
  cart_free(cart);
}

}  // namespace
