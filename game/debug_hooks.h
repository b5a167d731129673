// Debug hooks of the game module: empty places to set a breakpoint on.
#pragma once
#include <cstdint>

// The interpreter bridge calls it on entering a block.
void debug_on_block_enter(uint32_t pc24);
// The console's work-RAM write paths call it after each byte store.
void debug_on_wram_write_byte(uint32_t offset, uint8_t old_value, uint8_t value);
void debug_on_wram_write_word(uint32_t offset, uint16_t old_value, uint16_t value);
