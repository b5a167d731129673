// Guest register reads and writes of the I/O area, first match wins.
#include "runtime/guest/apu_port_bridge.h"
#include "runtime/guest/register_bus.h"

#include "base/apu_lock.h"
#include "console/apu.h"
#include "console/cart.h"
#include "console/console_hooks.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "coprocessors/coprocessors.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/console_globals.h"
#include "runtime/guest/guest_scope.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/guest/register_console_read.h"
#include "runtime/runtime_hooks.h"

static inline bool in(uint16_t a, uint16_t lo, uint16_t hi) { return a >= lo && a <= hi; }

// True only when a mods hook is installed and returns nonzero; WriteReg then skips the APU port
// write.
static bool mods_take_apu_write(uint16_t addr, uint8_t value) {
  return g_runtime_hooks.mods_filter_apu_write && g_runtime_hooks.mods_filter_apu_write(addr, value) != 0;
}

static Cart *cart(void) { return g_snes ? g_snes->cart : nullptr; }

// Brings the cartridge's coprocessors up to the CPU's master clock before any cartridge I/O
// access.
static void sync_coprocessors(void) { cart_sync_coprocessors(cart(), g_cpu.master_clock); }

void recomp_write_internal_reg(uint16_t addr, uint8_t value) {
  if (g_snes) snes_writeReg(g_snes, addr, value);
}

uint8_t recomp_read_internal_reg(uint16_t addr) { return g_snes ? snes_readReg(g_snes, addr) : 0; }

// Syncs the beam, then routes the byte to the first range that claims it; the cartridge's own
// decode is tested before every console range, so it can claim console addresses, and addresses no
// range claims are dropped.
void WriteReg(uint16_t addr, uint8_t value) {
  register_sync_beam();
  Cart *c = cart();
  if (cart_decodes_io(c, addr)) {
    sync_coprocessors();
    cart_write(c, 0, addr, value);
  } else if (in(addr, 0x2000, 0x2007)) {
    // MSU-1 writes are dropped while a guest scope runs.
    if (!RtlGuestScopeActive() && msu1_enabled()) msu1_write(addr, value);
  } else if (in(addr, 0x2140, 0x217F)) {
    // Inside a guest scope every port write reaches the APU; outside one, the mods hook may take
    // it first.
    if (RtlGuestScopeActive() || !mods_take_apu_write(addr, value)) RtlApuWrite(addr, value);
  } else if (in(addr, 0x2100, 0x213F)) {
    ppu_write(g_ppu, (uint8_t)addr, value);
  } else if (in(addr, 0x2180, 0x2183)) {
    if (g_snes) snes_writeBBus(g_snes, addr, value);
  } else if (in(addr, 0x4200, 0x421F)) {
    // $420D's bit 0 and all of $420C are also kept in globals before the console register is
    // written.
    if (addr == 0x420D) g_memsel = value & 1;
    if (addr == 0x420C) g_halvex_last_hdmaen = value;
    recomp_write_internal_reg(addr, value);
  } else if (in(addr, 0x4300, 0x437F)) {
    if (g_snes) dma_write(g_snes->dma, addr, value);
    // The cartridge is told of each DMA register write after the DMA controller takes it.
    cart_note_dma_register_write(c, addr, value);
  } else if (addr == 0x4016) {
    recomp_write_internal_reg(addr, value);  // the joypad strobe
  }
}

// Same order of ranges as WriteReg but with no beam sync; ranges that do not answer return ob, and
// everything past the work-RAM port falls to ReadRegConsole.
uint8_t ReadRegOpenBus(uint16_t addr, uint8_t ob) {
  Cart *c = cart();
  if (cart_decodes_io(c, addr)) {
    sync_coprocessors();
    return cart_io_read(c, addr, ob);
  }
  if (in(addr, 0x2000, 0x2007)) return (!RtlGuestScopeActive() && msu1_enabled()) ? msu1_read(addr) : ob;
  if (in(addr, 0x2140, 0x217F)) return g_snes ? snes_read(g_snes, addr) : ob;
  if (addr == 0x2180) return g_snes ? snes_readBBus(g_snes, 0x80) : ob;
  // The work-RAM port's address registers read back as open bus.
  if (in(addr, 0x2181, 0x2183)) return ob;
  return ReadRegConsole(addr, ob);
}

uint8_t ReadRegConsole(uint16_t addr, uint8_t ob) { return register_console_read(addr, ob); }

uint8_t ReadReg(uint16_t addr) { return ReadRegOpenBus(addr, g_cpu.open_bus); }

// Word writes go low byte then high byte, except a $2118 word, stored straight into VRAM, and the
// APU ports, which take the high byte first.
void WriteRegWord(uint16_t addr, uint16_t value) {
  if (addr == 0x2118 && g_ppu) {
    // A word store straight into VRAM: no remap, and the address steps
    // whichever byte VMAIN says increments it.
    uint16_t w = g_ppu->vram_addr & 0x7FFF;
    g_ppu->vram[w] = value;
    g_ppu->vram_changes++;
    console_note_vram_write(w, value);
    // The address steps once per word, by vram_step.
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
  // Both port bytes are read under the APU lock after the APU is synced to the CPU, so they come
  // from one APU moment; port numbers wrap, so a word read at $2143 reads port 3 then port 0.
  if (in(addr, 0x2140, 0x217F) && g_snes && g_snes->apu) {
    RtlApuLock();
    rtl_sync_apu_to_cpu_locked();
    lo = apu_readOutPort(g_snes->apu, addr & 3);
    hi = apu_readOutPort(g_snes->apu, (addr + 1) & 3);
    RtlApuUnlock();
    // Observers see the bytes after the lock is released, and not at all during a guest scope.
    if (!RtlGuestScopeActive()) {
      lo = rtl_apu_port_observers_read(addr, lo);
      hi = rtl_apu_port_observers_read((uint16_t)(addr + 1), hi);
    }
  } else {
    lo = ReadRegOpenBus(addr, g_cpu.open_bus);
    // The high byte's read sees the low byte as the open bus.
    g_cpu.open_bus = lo;
    hi = ReadRegOpenBus((uint16_t)(addr + 1), lo);
  }
  // Either path leaves the high byte on the bus.
  g_cpu.open_bus = hi;
  return (uint16_t)(hi << 8 | lo);
}
