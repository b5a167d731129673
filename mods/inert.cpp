// The mod runtime's entry points before the mod runtime exists: no package
// is installed, nothing filters or mixes. Replaced by the real runtime.
#include "mods/mod_runtime.h"

void snes_mod_runtime_set_rom_catalog_c(const RomRevision *, int) {}
int snes_mod_runtime_initialize_c(const char *, const char *, const char *) { return 1; }
int snes_mod_runtime_commit_c(const char *) { return 1; }
int snes_mod_runtime_activate_plugins_c(void) { return 1; }
const char *snes_mod_runtime_last_error_c(void) { return ""; }
void snes_mod_audio_stop_all(void) {}
void snes_mod_audio_mix(int16_t *, int, int, int) {}
void snes_text_xlate_on_vram_write_c(uint16_t) {}
