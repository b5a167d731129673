// Guest register reads and writes of the I/O area, first match wins.
#include "runtime/guest/register_bus.h"

#include "base/apu_lock.h"
#include "console/apu.h"
#include "console/cart.h"
#include "console/console_hooks.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "coprocessors/coprocessors.h"
#include "runtime/audio/apu_observers.h"
#include "runtime/console_globals.h"
#include "runtime/frame/guest_scope.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/runtime_hooks.h"

static inline bool in(uint16_t a, uint16_t lo, uint16_t hi) { return a >= lo && a <= hi; }

static bool mods_take_apu_write(uint16_t addr, uint8_t value) {
  return g_runtime_hooks.mods_filter_apu_write && g_runtime_hooks.mods_filter_apu_write(addr, value) != 0;
}

static Cart *cart(void) { return g_snes ? g_snes->cart : nullptr; }

static void sync_coprocessors(void) { cart_sync_coprocessors(cart(), g_cpu.master_clock); }

static void sync_beam(void) {
  if (g_snes) snes_sync_master_clock(g_snes, g_cpu.master_clock);
}

void recomp_write_internal_reg(uint16_t addr, uint8_t value) {
  if (g_snes) snes_writeReg(g_snes, addr, value);
}

uint8_t recomp_read_internal_reg(uint16_t addr) { return g_snes ? snes_readReg(g_snes, addr) : 0; }

void WriteReg(uint16_t addr, uint8_t value) {
  sync_beam();
  Cart *c = cart();
  if (cart_decodes_io(c, addr)) {
    sync_coprocessors();
    cart_write(c, 0, addr, value);
  } else if (in(addr, 0x2000, 0x2007)) {
    if (!RtlGuestScopeActive() && msu1_enabled()) msu1_write(addr, value);
  } else if (in(addr, 0x2140, 0x217F)) {
    if (RtlGuestScopeActive() || !mods_take_apu_write(addr, value)) RtlApuWrite(addr, value);
  } else if (in(addr, 0x2100, 0x213F)) {
    ppu_write(g_ppu, (uint8_t)addr, value);
  } else if (in(addr, 0x2180, 0x2183)) {
    if (g_snes) snes_writeBBus(g_snes, addr, value);
  } else if (in(addr, 0x4200, 0x421F)) {
    if (addr == 0x420D) g_memsel = value & 1;
    if (addr == 0x420C) g_halvex_last_hdmaen = value;
    recomp_write_internal_reg(addr, value);
  } else if (in(addr, 0x4300, 0x437F)) {
    if (g_snes) dma_write(g_snes->dma, addr, value);
    cart_note_dma_register_write(c, addr, value);
  } else if (addr == 0x4016) {
    recomp_write_internal_reg(addr, value);  // the joypad strobe
  }
}

// The bits of RDNMI, TIMEUP and HVBJOY that the CPU does not drive keep the
// last byte on the bus: a BIT $4210 sees its V flag from bit 6 of whatever
// was fetched before it (the operand's high byte, $42).
static uint8_t with_open_bus(uint16_t addr, uint8_t value, uint8_t ob) {
  uint8_t driven;
  switch (addr) {
    case 0x4210: driven = 0x8F; break;  // NMI flag, CPU version
    case 0x4211: driven = 0x80; break;  // IRQ flag
    case 0x4212: driven = 0xC1; break;  // vblank, hblank, auto-joypad busy
    default: return value;
  }
  return (uint8_t)((value & driven) | (ob & ~driven));
}

uint8_t ReadRegOpenBus(uint16_t addr, uint8_t ob) {
  Cart *c = cart();
  if (cart_decodes_io(c, addr)) {
    sync_coprocessors();
    return cart_io_read(c, addr, ob);
  }
  if (in(addr, 0x2000, 0x2007)) return (!RtlGuestScopeActive() && msu1_enabled()) ? msu1_read(addr) : ob;
  if (in(addr, 0x2140, 0x217F)) return g_snes ? snes_read(g_snes, addr) : ob;
  if (addr == 0x2180) return g_snes ? snes_readBBus(g_snes, 0x80) : ob;
  if (in(addr, 0x2181, 0x2183)) return ob;
  return ReadRegConsole(addr, ob);
}

uint8_t ReadRegConsole(uint16_t addr, uint8_t ob) {
  // HVBJOY first, the register guests poll most. While the bridge drives
  // the APU, or while the read syncs the beam instead, the console's $4212
  // does not nudge the beam and is the status bits as they stand.
  if (addr == 0x4212 && g_snes) {
    if (g_snes->no_nudge) sync_beam();
    else if (!g_interp_apu_driving) return with_open_bus(0x4212, recomp_read_internal_reg(0x4212), ob);
    return with_open_bus(0x4212, snes_hvbjoy(g_snes), ob);
  }
  if (in(addr, 0x2100, 0x213F)) {
    if (addr == 0x2137) sync_beam();
    return ppu_read(g_ppu, (uint8_t)addr);
  }
  if (in(addr, 0x4016, 0x4017)) return g_snes ? snes_readReg(g_snes, addr) : ob;
  if (in(addr, 0x4200, 0x421F)) return with_open_bus(addr, recomp_read_internal_reg(addr), ob);
  if (in(addr, 0x4300, 0x437F)) return g_snes ? dma_read(g_snes->dma, addr) : ob;
  return ob;
}

uint8_t ReadReg(uint16_t addr) { return ReadRegOpenBus(addr, g_cpu.open_bus); }

void WriteRegWord(uint16_t addr, uint16_t value) {
  if (addr == 0x2118 && g_ppu) {
    // A word store straight into VRAM: no remap, and the address steps
    // whichever byte VMAIN says increments it.
    uint16_t w = g_ppu->vram_addr & 0x7FFF;
    g_ppu->vram[w] = value;
    g_ppu->vram_changes++;
    console_note_vram_write(w, value);
    g_ppu->vram_addr = (uint16_t)(g_ppu->vram_addr + g_ppu->vram_step);
    return;
  }
  if (in(addr, 0x2140, 0x217F)) {
    WriteReg((uint16_t)(addr + 1), (uint8_t)(value >> 8));
    WriteReg(addr, (uint8_t)value);
    return;
  }
  WriteReg(addr, (uint8_t)value);
  WriteReg((uint16_t)(addr + 1), (uint8_t)(value >> 8));
}

uint16_t ReadRegWord(uint16_t addr) {
  uint8_t lo, hi;
  if (in(addr, 0x2140, 0x217F) && g_snes && g_snes->apu) {
    RtlApuLock();
    rtl_sync_apu_to_cpu_locked();
    lo = apu_readOutPort(g_snes->apu, addr & 3);
    hi = apu_readOutPort(g_snes->apu, (addr + 1) & 3);
    RtlApuUnlock();
    if (!RtlGuestScopeActive()) {
      lo = rtl_apu_port_observers_read(addr, lo);
      hi = rtl_apu_port_observers_read((uint16_t)(addr + 1), hi);
    }
  } else {
    lo = ReadRegOpenBus(addr, g_cpu.open_bus);
    g_cpu.open_bus = lo;
    hi = ReadRegOpenBus((uint16_t)(addr + 1), lo);
  }
  g_cpu.open_bus = hi;
  return (uint16_t)(hi << 8 | lo);
}
