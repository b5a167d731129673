// Debug hooks of the game module.
#pragma once
#include <cstdint>

void debug_on_wram_write_byte(uint32_t offset, uint8_t old_value, uint8_t value);
void debug_on_wram_write_word(uint32_t offset, uint16_t old_value, uint16_t value);
