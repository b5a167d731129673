// The guest's 24-bit address space as recompiled bodies and the interpreter
// bridge see it: work RAM, battery RAM and ROM served from memory, the I/O
// area through the register bus, coprocessor windows through the cartridge.
#include <cstdlib>

#include "console/cart.h"
#include "console/snes.h"
#include "game/debug_hooks.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/guest/guest_memory_wlog.h"
#include "base/cpu/interp816.h"
#include "runtime/guest/register_bus.h"

CpuStageWindowStoreHook *g_stage_window_store_hook;

void cpu_set_stage_window_store_hook(CpuStageWindowStoreHook *hook) {
  g_stage_window_store_hook = hook;
}

void cpu_dbg_funcname(const char *) {}

namespace {

inline Cart *machine_cart(void) { return g_snes ? g_snes->cart : nullptr; }

inline bool system_bank(uint8_t bank) { return !(bank & 0x40); }
inline bool in_window(uint16_t addr) { return addr >= 0x6000 && addr < 0x8000; }
inline bool io_area(uint8_t bank, uint16_t addr) {
  return system_bank(bank) && addr >= 0x2000 && addr < 0x6000;
}

// Work-RAM offset of an address, or -1.
inline int32_t wram_offset(uint8_t bank, uint16_t addr) {
  if (bank == 0x7E) return addr;
  if (bank == 0x7F) return 0x10000 + addr;
  if (system_bank(bank) && addr < 0x2000) return addr;
  return -1;
}

// Whether the address belongs to a coprocessor window that the cartridge
// answers itself (outside work RAM and the I/O area).
inline bool cart_window(const Cart *cart, uint8_t bank, uint16_t addr) {
  if (!cart || wram_offset(bank, addr) >= 0 || io_area(bank, addr)) return false;
  switch (cart->kind) {
    case kCartSuperFx:
    case kCartSa1:
      return true;
    case kCartCx4:
      return system_bank(bank) && in_window(addr);
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
      return (bank & 0x7F) < 0x20 && in_window(addr);
    case kCartSdd1:
      // Banks $C0-$FF go through the memory controller, and the high half
      // may be served by CPU-read decompression.
      return bank >= 0xC0 && addr >= 0x8000;
    default:
      return false;
  }
}

inline void count_io_access(uint16_t addr) {
  g_main_cpu_cycles_estimate += 256;
  if ((addr & 0x7FC0) == 0x2140) g_apu_pace_cycles_estimate += 256;
}

// LoROM without battery RAM in $6000-$7FFF of a system bank: nothing answers.
inline bool lorom_hole(const Cart *cart, uint8_t bank, uint16_t addr) {
  return cart && cart->kind == kCartLoRom && system_bank(bank) && in_window(addr);
}

// The ROM byte behind an address; the register bus resolves addresses with
// no ROM behind them. Null only when there is no image at all.
inline const uint8_t *rom_byte(uint8_t bank, uint16_t addr) {
  return RomPtr((uint32_t)bank << 16 | addr);
}

inline void store_wram(uint32_t offset, uint8_t value, uint8_t *ram) {
  uint8_t old = ram[offset];
  ram[offset] = value;
  if (g_stage_window_store_hook && offset >= 0x1E72 && offset <= 0x1E79)
    g_stage_window_store_hook(offset, g_interp816_cur_pc);
  debug_on_wram_write_byte(offset, old, value);
}

}  // namespace

int32_t cpu_sram_offset(uint8_t bank, uint16_t addr) {
  Cart *cart = machine_cart();
  if (!g_sram_size || !g_sram || !cart) return -1;
  const uint32_t mask = g_sram_size - 1;
  const uint8_t low7 = bank & 0x7F;
  if (cart->kind == kCartLoRom && low7 >= 0x70 && low7 <= 0x7D && addr < 0x8000)
    return (int32_t)((((uint32_t)(bank & 0x0F) << 15) | addr) & mask);
  // The CX4, S-DD1 and DSP-1 LoROM boards wire their battery RAM as the
  // cartridge's LoROM rule does: the low half of $70-$7D and $F0-$FF.
  if ((cart->kind == kCartCx4 || cart->kind == kCartSdd1 || cart->kind == kCartDsp1LoRom) && addr < 0x8000 &&
      ((bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0))
    return (int32_t)((((uint32_t)(bank & 0x0F) << 15) | addr) & mask);
  if ((cart->kind == kCartDsp1LoRom || cart->kind == kCartDsp1HiRom) && low7 >= 0x20 &&
      low7 <= 0x3F && in_window(addr))
    return (int32_t)(addr & mask & 0x1FFF);
  if (cart->kind == kCartHiRom && low7 < 0x40 && in_window(addr))
    return (int32_t)((((uint32_t)(bank & 0x3F) << 13) | (addr & 0x1FFF)) & mask);
  return -1;
}

uint32_t cpu_region_speed(uint32_t address) {
  const uint8_t bank = (uint8_t)(address >> 16);
  const uint16_t addr = (uint16_t)address;
  if (bank >= 0x40 && bank <= 0x7F) return 8;
  if (bank >= 0xC0) return g_memsel ? 6 : 8;
  if (addr < 0x2000) return 8;
  if (addr < 0x4000) return 6;
  if (addr < 0x4200) return 12;
  if (addr < 0x6000) return 6;
  if (addr < 0x8000) return 8;
  return (bank & 0x80) && g_memsel ? 6 : 8;
}

uint8_t cpu_read8(CpuState *state, uint8_t bank, uint16_t addr) {
  Cart *cart = machine_cart();
  if (cart) cart_note_cpu_bus(cart, bank, addr);
  uint8_t value;
  const int32_t wram = wram_offset(bank, addr);
  if (wram >= 0) {
    value = state->ram[wram];
  } else if (io_area(bank, addr)) {
    count_io_access(addr);
    value = ReadRegOpenBus(addr, state->open_bus);
  } else if (cart_window(cart, bank, addr)) {
    value = cart_read(cart, bank, addr);
  } else {
    const int32_t sram = cpu_sram_offset(bank, addr);
    if (sram >= 0) value = g_sram[sram];
    else if (lorom_hole(cart, bank, addr)) return state->open_bus;
    else if (const uint8_t *p = rom_byte(bank, addr)) value = *p;
    else return state->open_bus;
  }
  state->open_bus = value;
  return value;
}

uint16_t cpu_read16(CpuState *state, uint8_t bank, uint16_t addr) {
  Cart *cart = machine_cart();
  if (cart) cart_note_cpu_bus(cart, bank, addr);
  const uint16_t next = (uint16_t)(addr + 1);
  uint8_t lo, hi;
  if (bank == 0x7E || bank == 0x7F) {
    const uint32_t base = (uint32_t)(bank & 1) << 16;
    lo = state->ram[base + addr];
    hi = state->ram[base + next];
  } else if (system_bank(bank) && addr < 0x2000) {
    lo = state->ram[addr];
    // At $1FFF the high byte is the register at $2000, read with the low
    // byte on the bus.
    state->open_bus = lo;
    hi = addr == 0x1FFF ? cpu_read8(state, bank, 0x2000) : state->ram[next];
  } else if (io_area(bank, addr)) {
    count_io_access(addr);
    if ((addr & 0x7FC0) == 0x2140) {
      uint16_t word = ReadRegWord(addr);
      lo = (uint8_t)word;
      hi = (uint8_t)(word >> 8);
    } else {
      lo = ReadRegOpenBus(addr, state->open_bus);
      hi = ReadRegOpenBus(next, lo);
    }
  } else if (cart_window(cart, bank, addr)) {
    lo = cart_read(cart, bank, addr);
    state->open_bus = lo;
    hi = cart_window(cart, bank, next) ? cart_read(cart, bank, next)
                                       : cpu_read8(state, bank, next);
  } else if (int32_t sram = cpu_sram_offset(bank, addr); sram >= 0) {
    lo = g_sram[sram];
    state->open_bus = lo;
    const int32_t sram_next = cpu_sram_offset(bank, next);
    hi = sram_next >= 0 ? g_sram[sram_next] : cpu_read8(state, bank, next);
  } else if (lorom_hole(cart, bank, addr)) {
    lo = cpu_read8(state, bank, addr);
    hi = cpu_read8(state, bank, next);
  } else {
    // One word from the image: the high byte is the image's next byte (the
    // cartridge keeps guard bytes past the end for the last one).
    const uint8_t *p = rom_byte(bank, addr);
    lo = p ? p[0] : state->open_bus;
    hi = p ? p[1] : lo;
  }
  state->open_bus = hi;
  return (uint16_t)(lo | hi << 8);
}

void cpu_write8(CpuState *state, uint8_t bank, uint16_t addr, uint8_t value) {
  Cart *cart = machine_cart();
  if (cart) cart_note_cpu_bus(cart, bank, addr);
  state->open_bus = value;
  if (g_wlog_check) wlog_on_write(bank, addr, value, 1);
  const int32_t wram = wram_offset(bank, addr);
  if (wram >= 0) {
    store_wram((uint32_t)wram, value, state->ram);
  } else if (io_area(bank, addr)) {
    count_io_access(addr);
    WriteReg(addr, value);
  } else if (cart_window(cart, bank, addr)) {
    cart_write(cart, bank, addr, value);
  } else if (int32_t sram = cpu_sram_offset(bank, addr); sram >= 0) {
    g_sram[sram] = value;
  }
}

void cpu_write16(CpuState *state, uint8_t bank, uint16_t addr, uint16_t value) {
  Cart *cart = machine_cart();
  if (cart) cart_note_cpu_bus(cart, bank, addr);
  const uint8_t lo = (uint8_t)value, hi = (uint8_t)(value >> 8);
  const uint16_t next = (uint16_t)(addr + 1);
  state->open_bus = lo;
  if (g_wlog_check) wlog_on_write(bank, addr, value, 2);
  const int32_t wram = wram_offset(bank, addr);
  const int32_t wram_next = wram_offset(bank, next);
  if (wram >= 0) {
    if (wram_next == wram + 1) {
      uint8_t *ram = state->ram;
      const uint16_t old = (uint16_t)(ram[wram] | ram[wram_next] << 8);
      ram[wram] = lo;
      ram[wram_next] = hi;
      if (g_stage_window_store_hook && wram >= 0x1E71 && wram <= 0x1E79)
        g_stage_window_store_hook((uint32_t)(wram == 0x1E74 || wram == 0x1E78 ? wram_next : wram),
                                  g_interp816_cur_pc);
      debug_on_wram_write_word((uint32_t)wram, old, value);
    } else {
      // $7E:FFFF and $7F:FFFF wrap within their bank; the mirror's $1FFF
      // meets the register at $2000.
      cpu_write8(state, bank, addr, lo);
      cpu_write8(state, bank, next, hi);
    }
  } else if (io_area(bank, addr)) {
    count_io_access(addr);
    WriteRegWord(addr, value);
  } else if (cart_window(cart, bank, addr)) {
    cart_write(cart, bank, addr, lo);
    if (cart_window(cart, bank, next)) cart_write(cart, bank, next, hi);
    else cpu_write8(state, bank, next, hi);
  } else if (int32_t sram = cpu_sram_offset(bank, addr); sram >= 0) {
    g_sram[sram] = lo;
    const int32_t sram_next = cpu_sram_offset(bank, next);
    if (sram_next >= 0) g_sram[sram_next] = hi;
    else cpu_write8(state, bank, next, hi);
  }
  state->open_bus = hi;
}

int cpu_read8_plain_rom(CpuState *state, uint8_t bank, uint16_t addr, uint8_t *out) {
  Cart *cart = machine_cart();
  if (!cart || addr < 0x8000 || (cart->kind != kCartLoRom && cart->kind != kCartHiRom)) return 0;
  const uint8_t *p = cart_getRomPtr(cart, bank, addr);
  if (!p) return 0;
  cart_note_cpu_bus(cart, bank, addr);
  state->open_bus = *p;
  *out = *p;
  return 1;
}
