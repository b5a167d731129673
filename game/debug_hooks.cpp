#include "game/debug_hooks.h"

// Kept as places to set a breakpoint: a guest block entered by the bridge,
// and guest work-RAM writes.
void debug_on_block_enter(uint32_t) {}
void debug_on_wram_write_byte(uint32_t, uint8_t, uint8_t) {}
void debug_on_wram_write_word(uint32_t, uint16_t, uint16_t) {}
