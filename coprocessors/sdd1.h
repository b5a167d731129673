// The S-DD1: the cartridge chip that banks ROM in 1 MiB units for banks
// $C0-$FF and decompresses graphics while the console's DMA (or the CPU)
// reads them. The console reaches it through coprocessors/coprocessors.h;
// this header adds the record and the entry points that only tools and
// tests call.
#pragma once
#include <cstddef>
#include <cstdint>

// DMA decompression of one channel.
struct Sdd1Channel {
  uint8_t active;           // 1 while armed
  uint32_t source;          // 24-bit A-bus address as armed
  uint32_t current;         // where the compressed stream continues
  uint32_t remaining;       // bytes still to hand out
  uint8_t built;            // 1 once the whole transfer is decompressed
  uint8_t *buffer;          // owned
  uint32_t length;
  uint32_t position;
};

// CPU-read decompression of one channel, set up from the mirrored DMA
// registers.
struct Sdd1Shadow {
  uint32_t address;         // 24-bit, from $43x2-$43x4
  uint16_t count;           // from $43x5-$43x6, 0 meaning 65536
  uint8_t enabled;
  uint8_t *buffer;          // owned
  uint32_t length;
  uint32_t position;
};

struct Sdd1 {
  uint8_t dma_enable;       // $4800
  uint8_t decomp_enable;    // $4801
  uint8_t bank[4];          // $4804-$4807, each & $8F
  const uint8_t *rom;       // borrowed
  uint32_t rom_size;
  Sdd1Channel channel[8];
  Sdd1Shadow shadow[8];
};

// Size of the state block sdd1_saveload transfers.
enum { kSdd1StateSize = 118 };

uint32_t sdd1_dma_src_addr(Sdd1 *sdd1, int channel);
uint8_t sdd1_mmc_read_byte(Sdd1 *sdd1, uint32_t address);

// Decompresses `length` bytes (0 meaning 65536) from the memory stream `in`
// of `in_length` bytes, header first, into `out`. Bytes past the input read
// as 0, so a short or damaged stream never reads outside it.
void sdd1_decompress(uint8_t *out, const uint8_t *in, size_t in_length, uint16_t length);
// Decompresses min(count, capacity, 65535) bytes from ROM at a 24-bit
// address through the memory controller; returns the bytes written.
uint32_t sdd1_decompress_to_buf(Sdd1 *sdd1, uint32_t address, uint32_t count, uint8_t *out,
                                uint32_t capacity);
// The same from a copy of the stream taken through the memory controller's
// offset (the address must map); returns the bytes written.
uint32_t sdd1_test_decompress(Sdd1 *sdd1, uint32_t address, uint32_t count, uint8_t *out,
                              uint32_t capacity);
