/*
 * Exercises the S-DD1 chip model through its C entry points. Each test builds an Sdd1Rig: a 2 MiB
 * ROM with an encoder-made stream at offset $100000, and a chip created over that ROM and reset.
 * The tests check register masking and reset, the memory-controller and low-bank-window mapping,
 * decompression through DMA and through CPU reads, the standalone decompress calls, and the save
 * block. Decoded output is always compared against the rig's data vector, the input the stream was
 * encoded from.
 */
#include <gtest/gtest.h>

#include <vector>

#include "coprocessors/coprocessors.h"
#include "coprocessors/sdd1.h"
#include "support/memory_stream.h"
#include "support/sdd1_encoder.h"

namespace {

// A 2 MiB ROM whose bytes name their offset, with an encoded stream at
// $100000 (bank $D0:0000 under the reset banking).
struct Sdd1Rig {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x200000);
  std::vector<uint8_t> data = std::vector<uint8_t>(1000);
  Sdd1 *sdd1 = nullptr;
  Sdd1Rig() {
    // Each byte XORs its offset with its 32 KiB block index, so a read from the wrong bank or
    // block gives a different value. For example, offset $101234 gives $20 ^ $101234, whose low
    // byte is $14.
    for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)(i >> 15 ^ i);
    // The first 16 bytes are zero because i >> 4 is 0. After that, the AND with the growing i >> 4
    // mixes zero runs with varied bytes.
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)((i % 7) * 0x11 & (i >> 4));
    // Encoded as bitplane type 2 with context code 0.
    const std::vector<uint8_t> stream = sdd1_encode(data.data(), data.size(), 2, 0);
    std::copy(stream.begin(), stream.end(), rom.begin() + 0x100000);
    // The chip reads from the rig's rom vector. The destructor body runs before the members are
    // destroyed, so the chip is gone before that storage is freed.
    sdd1 = sdd1_create(rom.data(), (uint32_t)rom.size(), nullptr, 0);
    // After reset, the bank registers $4804-$4807 read 0, 1, 2 and 3, and $D0:0000 maps to offset
    // $100000, where the stream was copied.
    sdd1_reset(sdd1);
  }
  ~Sdd1Rig() { sdd1_destroy(sdd1); }
  // Pulls bytes until the chip reports the channel inactive, so the result's length is whatever
  // the chip hands out. If the chip does not intercept the transfer, the result is empty.
  std::vector<uint8_t> dma(int channel, uint32_t source, uint32_t size) {
    sdd1_dma_init(sdd1, channel, source, size);
    std::vector<uint8_t> out;
    while (sdd1_dma_active(sdd1, channel)) out.push_back(sdd1_dma_get_byte(sdd1, channel));
    return out;
  }
};

TEST(Sdd1Chip, RegistersMaskBanksAndResetRestoresThem) {
  Sdd1Rig r;
  for (uint16_t a = 0x4804; a <= 0x4807; a++) EXPECT_EQ(sdd1_read(r.sdd1, a), a - 0x4804);
  sdd1_write(r.sdd1, 0x4804, 0xFF);
  // Only bit 7 and the low nibble of the bank register are kept, so $FF reads back as $8F.
  EXPECT_EQ(sdd1_read(r.sdd1, 0x4804), 0x8F);
  // $8F maps banks like $0F: bit 7 falls outside the 24-bit offset.
  sdd1_write(r.sdd1, 0x4804, 0x8F);
  EXPECT_EQ(sdd1_mmc_offset(r.sdd1, 0xC01234), 0xFFFFFFFFu);  // $F01234 is past 2 MiB
  // $81 selects the second 1 MiB block, so $C01234 maps to $100000 + $1234.
  sdd1_write(r.sdd1, 0x4804, 0x81);
  EXPECT_EQ(sdd1_mmc_offset(r.sdd1, 0xC01234), 0x101234u);
  EXPECT_EQ(sdd1_mmc_read(r.sdd1, 0xC01234), r.rom[0x101234]);
  // $4802 and $480C do not keep writes; both read 0 afterwards, and $4804 is left alone.
  sdd1_write(r.sdd1, 0x4802, 0x55);
  sdd1_write(r.sdd1, 0x480C, 0x55);
  EXPECT_EQ(sdd1_read(r.sdd1, 0x4802), 0);
  EXPECT_EQ(sdd1_read(r.sdd1, 0x480C), 0);
  EXPECT_EQ(sdd1_read(r.sdd1, 0x4804), 0x81);
  // Reset undoes the $81 write and restores the power-on values.
  sdd1_reset(r.sdd1);
  EXPECT_EQ(sdd1_read(r.sdd1, 0x4804), 0);
  EXPECT_EQ(sdd1_read(r.sdd1, 0x4807), 3);
  // A null chip reads as 0.
  EXPECT_EQ(sdd1_mmc_read(nullptr, 0xC00000), 0);
}

TEST(Sdd1Chip, LowBankWindowFoldsWithBitSeven) {
  Sdd1Rig r;
  // With $4805 at its reset value of 1, bank $20's window starts at 1 MiB.
  EXPECT_EQ(sdd1_lorom_window_offset(r.sdd1, 0x20, 0x8000), 0x100000u);
  // Offsets below $8000 are outside the window and give the all-ones miss value.
  EXPECT_EQ(sdd1_lorom_window_offset(r.sdd1, 0x00, 0x7FFF), 0xFFFFFFFFu);
  // Setting bit 7 in $4805 folds bank $20's window onto the start of the ROM.
  sdd1_write(r.sdd1, 0x4805, 0x81);
  EXPECT_EQ(sdd1_lorom_window_offset(r.sdd1, 0x20, 0x8000), 0u);
  EXPECT_EQ(sdd1_lorom_window_offset(r.sdd1, 0xA0, 0x8000), 0x100000u);  // needs $4807 bit 7
  // Bit 7 in $4807 folds $A1:9000 the same way, onto offset $9000.
  sdd1_write(r.sdd1, 0x4807, 0x83);
  EXPECT_EQ(sdd1_lorom_window_offset(r.sdd1, 0xA1, 0x9000), 0x9000u);
  EXPECT_EQ(sdd1_lorom_window_offset(r.sdd1, 0x7F, 0x8000), 0xFFFFFFFFu);  // past the ROM
}

TEST(Sdd1Chip, DmaDecompressesTheWholeTransferAndClearsItsEnable) {
  Sdd1Rig r;
  // A channel is intercepted only when its bit is set in both $4800 and $4801. $24 and $04 share
  // only bit 2, so only channel 2 qualifies.
  sdd1_write(r.sdd1, 0x4800, 0x24);
  sdd1_write(r.sdd1, 0x4801, 0x04);
  EXPECT_EQ(r.dma(2, 0xD00000, (uint32_t)r.data.size()), r.data);
  // Finishing the transfer clears channel 2's bit in $4801.
  EXPECT_EQ(sdd1_read(r.sdd1, 0x4801), 0x00);
  // The recorded source stays at the address passed to init.
  EXPECT_EQ(sdd1_dma_src_addr(r.sdd1, 2), 0xD00000u);
  // Not enabled in $4801 any more: the DMA is not intercepted.
  sdd1_dma_init(r.sdd1, 2, 0xD00000, 16);
  EXPECT_FALSE(sdd1_dma_active(r.sdd1, 2));
  // Enabled in $4801 but not $4800.
  sdd1_write(r.sdd1, 0x4801, 0x08);
  sdd1_dma_init(r.sdd1, 3, 0xD00000, 16);
  EXPECT_FALSE(sdd1_dma_active(r.sdd1, 3));
  // Size 0 hands out 65536 bytes.
  sdd1_write(r.sdd1, 0x4800, 0x01);
  sdd1_write(r.sdd1, 0x4801, 0x01);
  const std::vector<uint8_t> big = r.dma(0, 0xD00000, 0);
  ASSERT_EQ(big.size(), 65536u);
  // Only the first 1000 bytes are checked; the rest of the 64 KiB is not compared.
  EXPECT_TRUE(std::equal(r.data.begin(), r.data.end(), big.begin()));
  // An out-of-range channel reports inactive, and channel -1 reads 0.
  EXPECT_FALSE(sdd1_dma_active(r.sdd1, 8));
  EXPECT_EQ(sdd1_dma_get_byte(r.sdd1, -1), 0);
}

TEST(Sdd1Chip, CpuReadsOfTheMirroredAddressReturnTheStream) {
  Sdd1Rig r;
  const uint8_t regs[] = {0x00, 0x00, 0xD0, 0x10, 0x00};  // $D0:0000, 16 bytes
  // These are channel 5's registers $4352-$4356, which tell the chip the source and length that
  // the CPU reads will decode.
  for (int i = 0; i < 5; i++) sdd1_dma_channel_write(r.sdd1, (uint16_t)(0x4352 + i), regs[i]);
  uint8_t byte = 0;
  EXPECT_FALSE(sdd1_cpu_read(r.sdd1, 0xD00000, &byte));  // nothing enabled
  sdd1_write(r.sdd1, 0x4800, 0x20);
  // $20 enables channel 5 in both registers. From then on, only reads of exactly the channel's
  // source address return decoded bytes.
  sdd1_write(r.sdd1, 0x4801, 0x20);
  EXPECT_FALSE(sdd1_cpu_read(r.sdd1, 0xD00001, &byte));  // another address
  for (int i = 0; i < 16; i++) {
    ASSERT_TRUE(sdd1_cpu_read(r.sdd1, 0xD00000, &byte));
    EXPECT_EQ(byte, r.data[i]) << i;
  }
  // After the channel's 16-byte size has been read, its $4801 bit is cleared and later reads fall
  // through.
  EXPECT_EQ(sdd1_read(r.sdd1, 0x4801), 0);
  EXPECT_FALSE(sdd1_cpu_read(r.sdd1, 0xD00000, &byte));
}

TEST(Sdd1Chip, StandaloneEntryPointsReturnTheBytesTheyWrote) {
  Sdd1Rig r;
  std::vector<uint8_t> out(70000);
  EXPECT_EQ(sdd1_decompress_to_buf(r.sdd1, 0xD00000, 100, out.data(), 1000), 100u);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 100, r.data.begin()));
  // A request above 64 KiB is capped at 65535 bytes.
  EXPECT_EQ(sdd1_decompress_to_buf(r.sdd1, 0xD00000, 70000, out.data(), 70000), 65535u);
  // The 500-byte output capacity limits the count, even though 1000 bytes were asked for.
  EXPECT_EQ(sdd1_test_decompress(r.sdd1, 0xD00000, 1000, out.data(), 500), 500u);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 500, r.data.begin()));
  EXPECT_EQ(sdd1_test_decompress(r.sdd1, 0xF00000, 10, out.data(), 10), 0u);  // does not map
  // Here a zero length yields nothing, whereas a zero DMA size means 65536 bytes.
  EXPECT_EQ(sdd1_decompress_to_buf(r.sdd1, 0xD00000, 0, out.data(), 10), 0u);
  EXPECT_EQ(sdd1_decompress_to_buf(nullptr, 0xD00000, 10, out.data(), 10), 0u);
}

TEST(Sdd1Chip, StateBlockIs118BytesAndLoadsIdle) {
  Sdd1Rig r;
  sdd1_write(r.sdd1, 0x4800, 0x03);
  sdd1_write(r.sdd1, 0x4801, 0x03);
  // $8A already fits the $8F mask, so it is stored as written. The block keeps $4800 and $4801 in
  // bytes 0-1 and $4804-$4807 in bytes 2-5.
  sdd1_write(r.sdd1, 0x4806, 0x8A);
  sdd1_dma_init(r.sdd1, 1, 0xD00000, 100);
  // Taking one byte leaves channel 1 mid-transfer when the state is saved.
  sdd1_dma_get_byte(r.sdd1, 1);
  const std::vector<uint8_t> block = memory_stream_save([&](SaveLoadStream *s) { sdd1_saveload(r.sdd1, s); });
  ASSERT_EQ(block.size(), (size_t)kSdd1StateSize);
  EXPECT_EQ(block[0], 0x03);
  EXPECT_EQ(block[4], 0x8A);
  EXPECT_EQ(block[6 + 14], 1);  // channel 1 active

  Sdd1Rig other;
  std::vector<uint8_t> bad = block;
  bad[2] = 0xFF;  // a bank register out of range
  ASSERT_TRUE(memory_stream_load(bad, [&](SaveLoadStream *s) { sdd1_saveload(other.sdd1, s); }));
  // A loaded bank byte is masked to $8F, just as a register write is.
  EXPECT_EQ(sdd1_read(other.sdd1, 0x4804), 0x8F);
  EXPECT_EQ(sdd1_read(other.sdd1, 0x4801), 0x03);
  // The block recorded channel 1 as active, but it loads idle and reads 0.
  EXPECT_FALSE(sdd1_dma_active(other.sdd1, 1));
  EXPECT_EQ(sdd1_dma_get_byte(other.sdd1, 1), 0);
  // The same block loaded into the chip that saved it frees its buffer.
  ASSERT_TRUE(memory_stream_load(block, [&](SaveLoadStream *s) { sdd1_saveload(r.sdd1, s); }));
  EXPECT_FALSE(sdd1_dma_active(r.sdd1, 1));
}

}  // namespace
