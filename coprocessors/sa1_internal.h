// What the SA-1's files share among themselves: the ROM read routine, the
// BW-RAM helpers and the units that the register writes start.
#pragma once
#include <cstdint>

#include "coprocessors/sa1.h"

struct Interp816Cpu;

// Banks $00-$3F and $80-$BF: no bit 6.
inline bool sa1_system_bank(uint8_t bank) { return !(bank & 0x40); }

inline bool sa1_bus_address_in_rom(uint32_t address) {
  const uint8_t bank = (uint8_t)(address >> 16);
  return bank >= 0xC0 || (sa1_system_bank(bank) && (address & 0x8000));
}

// ROM offset for bank:address through the four bank registers, or
// 0xFFFFFFFF where no ROM answers (before the size reduction).
uint32_t sa1_rom_offset(const Sa1 *s, uint8_t bank, uint16_t address);
// The shared ROM routine with vector replacement.
uint8_t sa1_rom_read(Sa1 *s, uint8_t bank, uint16_t address, uint8_t open_bus);
uint8_t *sa1_rom_byte(Sa1 *s, uint32_t offset);

inline uint32_t sa1_bw_wrap(const Sa1 *s, uint32_t offset) {
  return offset < s->bwram_size ? offset : offset % s->bwram_size;
}
// Both return the open-bus byte / drop the write without BW-RAM.
inline uint8_t sa1_bw_read(Sa1 *s, uint32_t offset) {
  return s->bwram_size ? s->bwram[sa1_bw_wrap(s, offset)] : s->open_bus;
}
bool sa1_bw_writable(const Sa1 *s, uint32_t offset);
void sa1_bw_write(Sa1 *s, uint32_t offset, uint8_t value);

void sa1_io_write_shared(Sa1 *s, uint16_t address, uint8_t value);
void sa1_dma_cc2_line(Sa1 *s);
void sa1_math_start(Sa1 *s);
void sa1_vb_write_control(Sa1 *s, uint8_t value);
uint8_t sa1_vb_read(Sa1 *s, bool high);
uint8_t sa1_cc1_read(Sa1 *s, uint32_t offset);
void sa1_release(Sa1 *s);

// The timer's advance by an instruction's span: within a line, and with no H
// compare left to reach, only H moves; everything else is the span step's.
inline void sa1_timer_run(Sa1 *s, uint64_t clocks) {
  const Sa1Regs &r = s->regs;
  const uint32_t h_limit = r.timer_linear ? 2048 : 1364, v_limit = r.timer_linear ? 512 : 262;
  if (__builtin_expect(s->timer_h + clocks < h_limit && s->timer_v < v_limit && (!r.timer_h_enable || r.timer_flag), 1)) {
    s->timer_h += (uint32_t)clocks;
    return;
  }
  sa1_timer_advance(s, clocks);
}

// Brings the ROM windows and the contention flag up to date for a sync.
void sa1_prepare_step(Sa1 *s);

// One instruction or interrupt of the SA-1's interpreter with its bus
// inline; the same as interp816_runOpcode over the callbacks below.
int sa1_interp_step(Interp816Cpu *cpu);
// sa1_sync over interp816_runOpcode and the bus callbacks: the reference
// the inline step is held against.
void sa1_sync_reference(Sa1 *sa1, uint64_t target);

// The SA-1 interpreter's memory callbacks.
uint8_t sa1_bus_read(void *context, uint32_t address);
void sa1_bus_write(void *context, uint32_t address, uint8_t value);
