// Text translation's VRAM hook before text translation exists: nothing in
// this build sets translation up, so a VRAM write has nothing to re-apply.
#include "mods/mod_runtime.h"

void snes_text_xlate_on_vram_write_c(uint16_t) {}
