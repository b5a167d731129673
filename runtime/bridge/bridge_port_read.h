// A guest's read of an APU port through the bridge's bus, reached straight
// from the address: a guest waiting on the SPC700 polls a port every few
// instructions.
#pragma once
#include <cstdint>

#include "console/cart.h"
#include "runtime/bridge/bridge_state.h"

struct CpuState;


// An APU port ($2140-$217F of a system bank) on a LoROM or HiROM board,
// which maps no ROM in a system bank's lower half (the read is volatile), and
// the direct path on. `cart` is the console's cartridge (g_snes->cart, or
// null without a console).
__attribute__((always_inline)) inline bool bridge_apu_port_direct_of(uint32_t address, const Cart *cart) {
  if (__builtin_expect((address & 0x40FFC0) != 0x2140, 1) || !g_bridge_forms.direct_port_reads || !cart) return false;
  const uint8_t kind = cart->kind;
  return kind == kCartLoRom || kind == kCartHiRom;
}

// The read of such a port (24-bit address): what the routed read makes of
// it, step for step.
uint8_t bridge_apu_port_read_direct(CpuState *state, uint32_t address);
