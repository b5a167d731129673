// Neighbours the interpreter bridge calls that live in other modules: the
// access speed of a guest address, the frame core's refresh charge, the game
// module's block-entry debug hook and the PPU/DMA recorder's interrupt note.
#pragma once
#include <cstdint>

#include "host/ppudma_recorder.h"
#include "runtime/frame/watchdog.h"
#include "runtime/guest/cpu_state.h"
void debug_on_block_enter(uint32_t pc24);
