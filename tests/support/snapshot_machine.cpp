/*
 * Owns a console built on its own work-RAM and ROM vectors: a 64 KiB ROM loaded as HiROM with 8
 * KiB of battery RAM, then reset. make_current points the console globals at it. The destructor
 * clears those globals only if they still name this machine, so destroying a machine that is not
 * current leaves another machine's globals in place. scribble fills the saved state from a
 * xorshift sequence, and snapshot_save saves whichever machine is current.
 */
#include "support/snapshot_machine.h"

#include "console/cart.h"
#include "console/cpu.h"
#include "console/dma.h"
#include "console/joypad.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "runtime/state/save_owner.h"
#include "runtime/state/snapshot.h"
#include "runtime/console_globals.h"
#include "runtime/frame/frame_core.h"
#include "runtime/state/state_ring.h"

// wram and rom are declared before snes, so both exist before the body hands their data to the
// console.
SnapshotMachine::SnapshotMachine() : wram(kSnesWramSize, 0), rom(0x10000, 0xEA) {
  // Built without console construction, so no ROM digest of an earlier
  // machine is left to tag or refuse this one's state files.
  rtl_rom_digest_set(nullptr);
  snes = snes_init(wram.data());
  cart_load(snes->cart, kCartHiRom, rom.data(), (uint32_t)rom.size(), kSnapshotMachineSramSize);
  snes_reset(snes, 1);
  make_current();
}

SnapshotMachine::~SnapshotMachine() {
  // Another machine made current since this one was built keeps its globals.
  if (g_snes == snes) {
    g_snes = nullptr;
    g_ppu = nullptr;
    g_sram = nullptr;
    g_sram_size = 0;
  }
  snes_free(snes);
}

void SnapshotMachine::make_current() {
  g_snes = snes;
  g_ppu = snes->ppu;
  g_sram = snes->cart->sram;
  g_sram_size = snes->cart->sram_size;
}

void SnapshotMachine::scribble(uint32_t seed) {
  // The multiply-and-add makes seed 0 start at 1 rather than 0, which the shifts would keep at 0.
  uint32_t x = seed * 2654435761u + 1;
  auto next = [&x]() {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
  };
  for (uint8_t &b : wram) b = (uint8_t)next();
  for (uint32_t i = 0; i < snes->cart->sram_size; i++) snes->cart->sram[i] = (uint8_t)next();
  Cpu &c = *snes->cpu;
  c.a = (uint16_t)next(), c.x = (uint16_t)next(), c.y = (uint16_t)next(), c.pc = (uint16_t)next();
  c.pb = (uint8_t)next(), c.db = (uint8_t)next(), c.n = next() & 1, c.c = next() & 1;
  // Values are bounded to each field's range: hpos is below the clocks per line, apu_cycles_owed
  // is in quarter steps from 0 to 249.75, htime and vtime are 9 bits, the port address is 17 bits,
  // serial_counter is 0-16 and latched_word is 12 bits.
  snes->hpos = (uint16_t)(next() % kMasterClocksPerLine);
  snes->vpos = (uint16_t)(next() % kLinesPerFrame);
  snes->apu_cycles_owed = (double)(next() % 1000) / 4;
  snes->htime = (uint16_t)(next() & 0x1FF);
  snes->vtime = (uint16_t)(next() & 0x1FF);
  snes->nmi_enabled = next() & 1;
  snes->irq_diag.irqs_raised = next();
  snes->hdma_beam_off = next() & 1;
  snes->wrmpya = (uint8_t)next();
  snes->quotient = (uint16_t)next();
  snes->wram_port_addr = next() & 0x1FFFF;
  snes->strobe_latch = next() & 1;
  snes->serial_counter[0] = (uint8_t)(next() % 17);
  snes->latched_word[1] = (uint16_t)(next() & 0x0FFF);
  snes->beam_nmi_flag = next() & 1;
  for (int seat = 0; seat < kJoypadSeats; seat++) joypad_set_pad(seat, (uint16_t)next());
  for (DmaChannel &ch : snes->dma->channel) ch.a_adr = (uint16_t)next(), ch.b_adr = (uint8_t)next();
  snes->dma->timer = next() & 0xFF;
}

std::vector<uint8_t> snapshot_save(void) {
  // A size query of 0, or a save that writes a different count, returns an empty vector.
  size_t size = RtlSaveSnapshotToMemory(nullptr, 0);
  std::vector<uint8_t> out(size);
  if (!size || RtlSaveSnapshotToMemory(out.data(), size) != size) out.clear();
  return out;
}
