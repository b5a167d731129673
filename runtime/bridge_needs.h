// Neighbours the interpreter bridge calls that live in other modules: the
// access speed of a guest address, the frame core's refresh charge, the game
// module's block-entry debug hook and the PPU/DMA recorder's interrupt note.
#pragma once
#include <cstdint>

// Master clocks of one guest bus access at a 24-bit address (6, 8 or 12).
uint32_t cpu_region_speed(uint32_t address);
void snes_refresh_charge(void);
void debug_on_block_enter(uint32_t pc24);
void ppudma_note_interrupt(uint8_t machine_byte);
