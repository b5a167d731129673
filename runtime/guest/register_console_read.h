// ReadRegConsole's body, inline: the bridge's direct read of a console
// register answers a polling guest every few instructions, and the calls
// down to the register were most of such a read's cost.
#pragma once
#include <cstdint>

#include "console/dma.h"
#include "console/ppu.h"
#include "console/ppu_counters.h"
#include "console/snes.h"
#include "runtime/guest/cpu_state.h"

uint8_t recomp_read_internal_reg(uint16_t addr);

// The bits of RDNMI, TIMEUP and HVBJOY that the CPU does not drive keep the
// last byte on the bus: a BIT $4210 sees its V flag from bit 6 of whatever
// was fetched before it (the operand's high byte, $42).
inline uint8_t register_with_open_bus(uint16_t addr, uint8_t value, uint8_t ob) {
  uint8_t driven;
  switch (addr) {
    case 0x4210: driven = 0x8F; break;  // NMI flag, CPU version
    case 0x4211: driven = 0x80; break;  // IRQ flag
    case 0x4212: driven = 0xC1; break;  // vblank, hblank, auto-joypad busy
    default: return value;
  }
  return (uint8_t)((value & driven) | (ob & ~driven));
}

inline void register_sync_beam(void) {
  if (g_snes) snes_sync_master_clock(g_snes, g_cpu.master_clock);
}

__attribute__((always_inline)) inline uint8_t register_console_read(uint16_t addr, uint8_t ob) {
  // HVBJOY first, the register guests poll most. While the bridge drives
  // the APU, or while the read syncs the beam instead, the console's $4212
  // does not nudge the beam and is the status bits as they stand.
  if (addr == 0x4212 && g_snes) {
    if (g_snes->no_nudge) register_sync_beam();
    else if (!g_interp_apu_driving) return register_with_open_bus(0x4212, recomp_read_internal_reg(0x4212), ob);
    return register_with_open_bus(0x4212, snes_hvbjoy(g_snes), ob);
  }
  if (addr >= 0x2100 && addr <= 0x213F) {
    // The counter latch and its ports, which a guest waiting for a line
    // polls, without the call.
    if (addr == 0x2137) {
      register_sync_beam();
      return g_ppu ? ppu_latch_counters(g_ppu) : 0;
    }
    if ((addr & 0xFFFE) == 0x213C) return g_ppu ? ppu_read_counter(g_ppu, addr == 0x213D) : 0;
    return ppu_read(g_ppu, (uint8_t)addr);
  }
  if (addr == 0x4016 || addr == 0x4017) return g_snes ? snes_readReg(g_snes, addr) : ob;
  if (addr >= 0x4200 && addr <= 0x421F) return register_with_open_bus(addr, recomp_read_internal_reg(addr), ob);
  if (addr >= 0x4300 && addr <= 0x437F) return g_snes ? dma_read(g_snes->dma, addr) : ob;
  return ob;
}
