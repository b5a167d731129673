// Stand-ins for the bridge's neighbours until their modules arrive: the
// interrupt note of the PPU/DMA recorder.
#include "console/snes.h"
#include "runtime/bridge_needs.h"
#include "runtime/console_globals.h"

void ppudma_note_interrupt(uint8_t) {}
