// Host pointers into cartridge data for guest addresses.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "platform/env_switch.h"
#include "console/snes.h"
#include "coprocessors/coprocessors.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/guest/guest_diag_hooks.h"
#include "runtime/guest/register_bus.h"

// Set each time RomPtr falls back from a normal mapping; the off-rails report prints only while it
// is clear.
uint8_t g_fail;

// Reads the environment switch once; -1 means it has not been read yet.
bool romptr_offrails_report_on(void) {
  static int on = -1;
  if (on < 0) {
    on = env_switch_on("HALVEX_OFFRAILS_STDERR") ? 1 : 0;
  }
  return on == 1;
}

// Resolves a 24-bit guest address to a host pointer, with Cx4 RAM tried before the cartridge
// mapping; a miss or a work-RAM bank sets g_fail and falls back to the mapped pointer, then g_rom,
// then the cart's ROM, and the result can still be null.
uint8_t *RomPtr(uint32_t a) {
  a &= 0xFFFFFF;
  uint8_t bank = (uint8_t)(a >> 16);
  uint16_t addr = (uint16_t)a;
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (cart && cart->kind == kCartCx4 && !(bank & 0x40) && addr >= 0x6000 && addr < 0x8000) {
    // The caller reads or writes through the pointer at once: the chip must
    // have caught up with the CPU first, as for a bus access.
    cx4_sync(cart->cx4, cart->master_clock_source ? *cart->master_clock_source : 0);
    uint8_t *p = cx4_ram_ptr(cart->cx4, a);
    if (p) return p;
  }
  uint8_t *p = cart ? cart_getRomPtr(cart, bank, addr) : nullptr;
  // A pointer into banks $7E/$7F is not accepted here even when the cartridge maps one.
  if (bank != 0x7E && bank != 0x7F && p) return p;
  if (!g_fail && romptr_offrails_report_on()) {
    std::fprintf(stderr, "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s interp=$%06X\n", a,
                 g_cpu.PB, g_cpu.DB, g_cpu.S,
                 guest_diag_recomp_depth() > 0 ? guest_diag_last_recomp_func() : "<none>",
                 guest_diag_last_interpreted_pc());
  }
  g_fail = 1;
  if (p) return p;
  if (g_rom) return g_rom;
  return cart ? cart->rom : nullptr;
}

// Reads a 3-byte little-endian pointer and adds offset with a 24-bit wrap: $7EFFF0 plus $20 is
// $7F0010, giving g_ram + $10010.
uint8_t *IndirPtr_Slow(const uint8_t *pointer_bytes, uint16_t offset) {
  uint32_t e = ((uint32_t)pointer_bytes[0] | (uint32_t)pointer_bytes[1] << 8 | (uint32_t)pointer_bytes[2] << 16);
  e = (e + offset) & 0xFFFFFF;
  uint8_t bank = (uint8_t)(e >> 16);
  if (bank == 0x7E || bank == 0x7F) return g_ram + (e & 0x1FFFF);
  // Offsets $0000-$1FFF of the other banks go to work RAM rather than RomPtr.
  if ((e & 0xFFFF) < 0x2000) return g_ram + (e & 0x11FFF);
  return RomPtr(e);
}

// Lengths of 0 or less copy nothing; memmove allows the ranges to overlap.
void MemCpy(void *dst, const void *src, int length) {
  if (length > 0) std::memmove(dst, src, (size_t)length);
}

int Unreachable(void) {
  std::printf("Unreachable!\n");
  g_ram[0x1FFFF] = 1;
  return 0;
}
