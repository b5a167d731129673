// The CX4: an HG51B (S169) processor on the cartridge, a 24-bit DSP with a
// two-page program cache filled from ROM, a 1024-entry data ROM of maths
// tables (synthesised here), 3 KiB of data RAM shared with the S-CPU, a DMA
// unit and an I/O block at $7F40-$7FAF. The console reaches it through
// coprocessors/coprocessors.h; this header adds the record and the entry
// points that tools and tests use.
#pragma once
#include <cstdint>

struct Cx4Registers {
  uint16_t page;            // program page being executed (15 bits)
  uint8_t pc;
  uint8_t n, z, c, v;
  uint8_t irq_flag;         // IRQ status flag ($7F5E clears it)
  uint32_t a;               // accumulator, 24 bits
  uint16_t p;               // page register, 15 bits
  uint64_t mul;             // product, 48 bits
  uint32_t mdr;             // memory data register
  uint32_t rom_data;        // data-ROM read result
  uint32_t ram_data;        // data-RAM byte lanes
  uint32_t mar;             // memory address register
  uint32_t dpr;             // data pointer
  uint32_t r[16];           // general registers, 24 bits
};

struct Cx4Control {
  uint8_t locked;           // set by an invalid DMA, cleared by $7F53
  uint8_t halted;
  uint8_t irq_disable;      // $7F51 bit 0
  uint8_t r7f52;
  uint8_t vectors[32];      // $7F60-$7F7F
  uint8_t rom_wait, ram_wait;
  uint8_t suspended;
  uint8_t suspend_duration; // 0: until resumed
  uint8_t cache_pending;
  uint8_t cache_page;       // selected cache page, 0 or 1
  uint8_t cache_lock[2];
  uint32_t cache_addr[2];   // ROM address held by each cache page
  uint32_t cache_base;      // 24 bits
  uint16_t start_page;      // 15 bits
  uint8_t start_pc;
  uint8_t dma_pending;
  uint32_t dma_source, dma_target;  // 24 bits
  uint16_t dma_length;
  uint8_t bus_pending, bus_read, bus_write;
  uint8_t bus_countdown;    // cycles left
  uint32_t bus_address;     // 24 bits
};

struct Cx4RunEntry {
  uint32_t sequence;
  uint16_t page;
  uint8_t pc;
  uint32_t cache_base;
};

enum { kCx4RunRingSize = 4096, kCx4StateSize = 4337 };
// The CX4 clock and the master clock it derives from.
constexpr uint32_t kCx4Hz = 20000000u;
constexpr uint32_t kCx4MasterHz = 21477272u;

struct Cx4 {
  uint16_t cache[2][256];
  uint32_t data_rom[1024];
  uint8_t data_ram[3072];
  Cx4Registers reg;
  Cx4Control ctl;
  uint32_t stack[8];        // (page << 8) + PC, entry 0 the newest
  const uint8_t *rom;
  uint32_t rom_size;
  uint8_t *sram;
  uint32_t sram_size;
  uint8_t irq_line;
  uint32_t data_rom_loaded;
  uint64_t last_master;
  int64_t owed;
  uint32_t remainder;
  uint32_t in_sync;
  uint8_t anchor_pending;   // after a reset: the next sync only anchors the clock
  Cx4RunEntry run_ring[kCx4RunRingSize];
  uint32_t run_count;
  uint64_t instructions;
  uint32_t rdrom_hits;
  uint32_t rdrom_warned;
  uint8_t rdrom_bitmap[128];
  uint32_t rdrom_block_hits[4];
  uint32_t rdrom_lowest, rdrom_highest, rdrom_range_valid;
};

void cx4_irq_acknowledge(Cx4 *cx4);
int cx4_firmware_loaded(Cx4 *cx4);
int cx4_locked(Cx4 *cx4);
void cx4_synthesize_data_rom(Cx4 *cx4);

uint32_t cx4_run_ring_count(Cx4 *cx4);
uint32_t cx4_run_ring_copy(Cx4 *cx4, Cx4RunEntry *out, uint32_t max);
uint64_t cx4_instructions_executed(Cx4 *cx4);
uint32_t cx4_rdrom_hits(Cx4 *cx4);
uint32_t cx4_rdrom_block_hits(Cx4 *cx4, int block);
uint32_t cx4_rdrom_distinct(Cx4 *cx4);
void cx4_rdrom_index_range(Cx4 *cx4, uint32_t *lowest, uint32_t *highest);
