// The game module's word-write hook, which the guest memory access calls
// before the game module provides it. Replaced by the game module.
#include "game/debug_hooks.h"

void debug_on_wram_write_word(uint32_t, uint16_t, uint16_t) {}
