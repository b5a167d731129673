// Flat entry points of the mod runtime, called by the console, the runtime
// and the host. They take and return plain values; no exception crosses.
#pragma once
#include <cstdint>

struct RomRevision;

void snes_mod_runtime_set_rom_catalog_c(const RomRevision *rows, int count);
int snes_mod_runtime_initialize_c(const char *mods_root, const char *game_id,
                                  const char *expected_sha256);
int snes_mod_runtime_commit_c(const char *rom_path);
int snes_mod_runtime_activate_plugins_c(void);
const char *snes_mod_runtime_last_error_c(void);
void snes_mod_runtime_frame_tick_c(void);
int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value);
uint32_t snes_mod_runtime_synthetic_sram_size_c(void);
void snes_mod_audio_stop_all(void);
void snes_mod_audio_mix(int16_t *buffer, int frames, int rate, int channels);
void snes_text_xlate_on_vram_write_c(uint16_t vram_word_address);
