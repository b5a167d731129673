// The PPU's H/V counter latch ($2137) and its two read ports ($213C-$213D),
// inline: a guest that waits for a line latches and reads them every few
// instructions, and ppu_read answers them through the same functions.
#pragma once
#include <cstdint>

#include "console/ppu.h"
#include "console/snes.h"

// SLHV: the counters take the beam's position (the dot, 4 master clocks
// each, and the line) and both ports start again at their low byte. The
// read itself gives 0.
inline uint8_t ppu_latch_counters(Ppu *ppu) {
  if (g_snes) {
    ppu->hcounter = (uint16_t)(g_snes->hpos / 4);
    ppu->vcounter = g_snes->vpos;
  }
  ppu->ophct_phase = ppu->opvct_phase = 0;
  ppu->counters_latched = 1;
  return 0;
}

// OPHCT or OPVCT: the latched counter's low byte, then its bit 8 at the
// next read, and so on by turns.
inline uint8_t ppu_read_counter(Ppu *ppu, bool vertical) {
  uint8_t *phase = vertical ? &ppu->opvct_phase : &ppu->ophct_phase;
  const uint16_t latch = vertical ? ppu->vcounter : ppu->hcounter;
  const uint8_t result = *phase ? (uint8_t)((latch >> 8) & 1) : (uint8_t)latch;
  *phase ^= 1;
  return result;
}
