/*
 * Drives the S-DD1 and CX4 chips with fuzz bytes and checks what each entry promises. For the
 * S-DD1, a stream is decoded twice by sdd1_decompress and once through the chip's DMA from a ROM
 * built from the same bytes, and a state block is loaded over a chip that is partway through a
 * transfer. For the CX4, a program is run from a ROM made of the input, a state block is loaded
 * and then run, and a data-ROM file is loaded through HALVEX_CX4_ROM. padded sizes input to what a
 * loader reads, round_trips checks that save, load and save give the same image, and cx4_in_range
 * bounds the CX4's registers and counters. Each entry creates and destroys its own chip, so the
 * entries share no state.
 */
#include "support/coprocessor_fuzz_entry.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "coprocessors/coprocessors.h"
#include "coprocessors/cx4.h"
#include "coprocessors/sdd1.h"
#include "support/memory_stream.h"

namespace {

// Copies at most `want` input bytes into a zeroed vector: a short input is zero-padded and a long
// one is cut, so {1,2} with want 4 gives {1,2,0,0}.
std::vector<uint8_t> padded(const uint8_t *data, size_t size, size_t want) {
  std::vector<uint8_t> out(want, 0);
  for (size_t i = 0; i < want && i < size; i++) out[i] = data[i];
  return out;
}

// True only when the load succeeds and the second save matches the first byte for byte, so a field
// that the load changes or drops shows up as a mismatch. One saveload callable serves both
// directions.
template <typename Chip, typename Fn>
bool round_trips(Chip *chip, Fn saveload) {
  const std::vector<uint8_t> a = memory_stream_save([&](SaveLoadStream *s) { saveload(chip, s); });
  if (!memory_stream_load(a, [&](SaveLoadStream *s) { saveload(chip, s); })) return false;
  return memory_stream_save([&](SaveLoadStream *s) { saveload(chip, s); }) == a;
}

bool cx4_in_range(const Cx4 *c) {
  const Cx4Registers &r = c->reg;
  // Registers stored in uint32_t must keep to 24 bits, and the multiplier result to 48 bits.
  if (r.a > 0xFFFFFF || r.mdr > 0xFFFFFF || r.mar > 0xFFFFFF || r.dpr > 0xFFFFFF) return false;
  if (r.rom_data > 0xFFFFFF || r.ram_data > 0xFFFFFF || r.mul > 0xFFFFFFFFFFFFull) return false;
  for (uint32_t v : r.r)
    if (v > 0xFFFFFF) return false;
  // The page registers stay within 15 bits, the cache page select is 0 or 1, and the bus countdown
  // is at most 8.
  if (r.page > 0x7FFF || r.p > 0x7FFF || c->ctl.cache_page > 1 || c->ctl.bus_countdown > 8) return false;
  // The clock remainder must stay below kCx4MasterHz.
  return c->remainder < kCx4MasterHz;
}

}  // namespace

bool sdd1_stream_fuzz_one(const uint8_t *data, size_t size) {
  // Two bytes are needed for the length, so shorter inputs pass untested.
  if (size < 2) return true;
  const uint16_t length = (uint16_t)(data[0] | data[1] << 8);
  // A length of zero gives 65536 output bytes, so 00 00 decodes a full 64 KiB and 05 00 decodes
  // five bytes.
  const uint32_t n = length ? length : 65536;
  const uint8_t *stream = data + 2;
  const size_t stream_size = size - 2;
  std::vector<uint8_t> a(n), b(n);
  sdd1_decompress(a.data(), stream, stream_size, length);
  sdd1_decompress(b.data(), stream, stream_size, length);
  // Two decodes of one stream must give the same bytes.
  if (a != b) return false;
  // The same stream at $C0:0000 of a ROM that ends with it (the chip reads
  // zeros past the ROM as the buffer reader does past its input).
  std::vector<uint8_t> rom = padded(stream, stream_size, stream_size < 0x8000 ? 0x8000 : stream_size);
  // A ROM shorter than 0x8000 bytes is padded up to that size. If create fails, the chip half of
  // the check is skipped.
  Sdd1 *sdd1 = sdd1_create(rom.data(), (uint32_t)rom.size(), nullptr, 0);
  if (!sdd1) return true;
  sdd1_reset(sdd1);
  // Bit 7 of $4800 and $4801 goes with channel 7, which is used below, just as 0x01 and 0x02 go
  // with channels 0 and 1 in sdd1_state_fuzz_one.
  sdd1_write(sdd1, 0x4800, 0x80);
  sdd1_write(sdd1, 0x4801, 0x80);
  sdd1_dma_init(sdd1, 7, 0xC00000, length);
  bool ok = true;
  // Each of the n bytes must arrive while the channel is still active and must equal the buffer
  // decode. The loop stops at the first mismatch.
  for (uint32_t i = 0; i < n && ok; i++) ok = sdd1_dma_active(sdd1, 7) && sdd1_dma_get_byte(sdd1, 7) == a[i];
  // After exactly n bytes the channel must be idle and bit 7 of $4801 must read clear.
  ok = ok && !sdd1_dma_active(sdd1, 7) && (sdd1_read(sdd1, 0x4801) & 0x80) == 0;
  sdd1_destroy(sdd1);
  return ok;
}

bool sdd1_state_fuzz_one(const uint8_t *data, size_t size) {
  std::vector<uint8_t> rom(0x8000, 0);
  Sdd1 *sdd1 = sdd1_create(rom.data(), (uint32_t)rom.size(), nullptr, 0);
  if (!sdd1) return true;
  sdd1_reset(sdd1);
  // A channel with a built buffer, which the load must release.
  sdd1_write(sdd1, 0x4800, 0x01);
  sdd1_write(sdd1, 0x4801, 0x01);
  sdd1_dma_init(sdd1, 0, 0xC00000, 300);
  sdd1_dma_get_byte(sdd1, 0);
  // A state block shorter than kSdd1StateSize is zero-padded, and a longer one is cut.
  const std::vector<uint8_t> block = padded(data, size, kSdd1StateSize);
  bool ok = memory_stream_load(block, [&](SaveLoadStream *s) { sdd1_saveload(sdd1, s); });
  // Whatever the block holds, every channel must end up idle with a null buffer, and each of the
  // four bank registers must have bits 4-6 clear.
  for (int c = 0; c < 8 && ok; c++) ok = !sdd1_dma_active(sdd1, c) && sdd1->channel[c].buffer == nullptr;
  for (int i = 0; i < 4 && ok; i++) ok = (sdd1->bank[i] & 0x70) == 0;
  ok = ok && round_trips(sdd1, sdd1_saveload);
  // It still decompresses after the load.
  sdd1_write(sdd1, 0x4800, 0x02);
  sdd1_write(sdd1, 0x4801, 0x02);
  sdd1_dma_init(sdd1, 1, 0xC00000, 64);
  while (ok && sdd1_dma_active(sdd1, 1)) sdd1_dma_get_byte(sdd1, 1);
  sdd1_destroy(sdd1);
  return ok;
}

bool cx4_program_fuzz_one(const uint8_t *data, size_t size) {
  std::vector<uint8_t> rom(0x10000, 0);
  // Input from offset 2 fills at most the first 1024 bytes of a zeroed 64 KiB ROM, because bytes 0
  // and 1 are settings, not program.
  for (size_t i = 2; i < size && i - 2 < 1024; i++) rom[i - 2] = data[i];
  std::vector<uint8_t> sram(0x2000, 0);
  // Bit 7 of byte 1 gives the chip 8 KiB of SRAM; otherwise it gets none.
  Cx4 *cx4 = cx4_create(rom.data(), (uint32_t)rom.size(), (size > 1 && (data[1] & 0x80)) ? sram.data() : nullptr,
                        (size > 1 && (data[1] & 0x80)) ? (uint32_t)sram.size() : 0);
  if (!cx4) return true;
  cx4_synthesize_data_rom(cx4);
  if (size > 0) cx4_write(cx4, 0x7F50, data[0]);
  if (size > 1) {
    cx4_write(cx4, 0x7F4C, data[1] & 3);
    if (data[1] & 4) cx4_write(cx4, 0x7F48, 1);
  }
  cx4_write(cx4, 0x7F4A, 0x80);
  cx4_write(cx4, 0x7F4F, 0);
  cx4_sync(cx4, 200000);
  // The same range check and `owed <= 0` check are made after both syncs, and the round trip runs
  // only after the second, longer one.
  bool ok = cx4_in_range(cx4) && cx4->owed <= 0;
  cx4_sync(cx4, 400000);
  ok = ok && cx4_in_range(cx4) && cx4->owed <= 0 && round_trips(cx4, cx4_saveload);
  cx4_destroy(cx4);
  return ok;
}

bool cx4_state_fuzz_one(const uint8_t *data, size_t size) {
  std::vector<uint8_t> rom(0x10000);
  // Fills the ROM with varied nonzero bytes: i*7 wraps mod 256, so byte 37 holds 259 - 256 = 3.
  for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)(i * 7);
  Cx4 *cx4 = cx4_create(rom.data(), (uint32_t)rom.size(), nullptr, 0);
  if (!cx4) return true;
  cx4_synthesize_data_rom(cx4);
  const std::vector<uint8_t> block = padded(data, size, kCx4StateSize);
  bool ok = memory_stream_load(block, [&](SaveLoadStream *s) { cx4_saveload(cx4, s); });
  // Right after a load, owed may be as high as kCx4Hz. Only after the 100000-cycle sync must it be
  // zero or less.
  ok = ok && cx4_in_range(cx4) && cx4->owed <= (int64_t)kCx4Hz;
  ok = ok && round_trips(cx4, cx4_saveload);
  cx4_sync(cx4, 100000);
  ok = ok && cx4_in_range(cx4) && cx4->owed <= 0;
  cx4_destroy(cx4);
  return ok;
}

bool cx4_datarom_fuzz_one(const uint8_t *data, size_t size) {
  // mkstemp replaces the six X's and creates the file. If it cannot, the entry passes untested.
  char path[] = "/tmp/halvex-cx4-fuzz-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return true;
  // An empty input writes nothing yet counts as written. A short write leaves `written` false,
  // which skips the firmware checks.
  const bool written = size == 0 || write(fd, data, size) == (ssize_t)size;
  close(fd);
  Cx4 *cx4 = cx4_create(nullptr, 0, nullptr, 0);
  bool ok = cx4 != nullptr;
  if (ok && written) {
    // The variable is set only around the load, and the load is given a null path.
    setenv("HALVEX_CX4_ROM", path, 1);
    ok = cx4_load_firmware(cx4, nullptr) && cx4_firmware_loaded(cx4);
    unsetenv("HALVEX_CX4_ROM");
    for (int i = 0; i < 1024 && ok; i++) {
      ok = cx4->data_rom[i] <= 0xFFFFFF;
      // Only a 3072-byte file (1024 entries of three bytes, low byte first) must be taken as is;
      // bytes 01 02 03 give entry 0x030201.
      if (size == 3072)
        ok = ok && cx4->data_rom[i] == (uint32_t)(data[3 * i] | data[3 * i + 1] << 8 | data[3 * i + 2] << 16);
    }
  }
  cx4_destroy(cx4);
  // Removes the temporary file on every path that created it.
  std::remove(path);
  return ok;
}
