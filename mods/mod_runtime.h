// Flat entry points of the mod runtime, called by the host: directly at
// start-up, and as the console's and the runtime's hooks, which the host
// fills with the per-frame, APU-write, VRAM-write, battery-RAM and audio
// entries (host/app/host_hooks.cpp), since neither floor may include the
// mods. They take and return plain values; no exception crosses.
#pragma once
#include <cstdint>

struct RomRevision;

// A plugin's activation, a reset callback and a frame callback.
typedef void (*SnesModActivateFn)(void);
typedef void (*SnesModCallbackFn)(void);
// Offered each guest write to $2140-$217F (address, byte value); non-zero
// takes the write, which then never reaches the APU.
typedef int32_t (*SnesModApuWriteFn)(int32_t address, uint32_t value);

void snes_mod_runtime_set_rom_catalog_c(const RomRevision *rows, int count);
int snes_mod_runtime_initialize_c(const char *mods_root, const char *game_id,
                                  const char *expected_sha256);
int snes_mod_runtime_commit_c(const char *rom_path);
void snes_mod_runtime_activate_plugins_c(void);
// Never null: "" when nothing failed.
const char *snes_mod_runtime_last_error_c(void);
void snes_mod_runtime_frame_tick_c(void);
int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value);
uint32_t snes_mod_runtime_synthetic_sram_size_c(void);
void snes_mod_audio_stop_all(void);
void snes_mod_audio_mix(int16_t *buffer, int frames, int rate, int channels);
void snes_text_xlate_on_vram_write_c(uint16_t vram_word_address);

// Registration for the executable's own code. Plugin ids follow the package
// id rule; registering an id again with the same function is accepted, with
// another function refused (0). Callbacks are kept once each, in order.
int snes_mod_register_activation_plugin(const char *plugin_id, SnesModActivateFn activate);
int snes_mod_register_presentation_plugin(const char *plugin_id, SnesModActivateFn activate);
int snes_mod_register_reset_callback(SnesModCallbackFn callback);
int snes_mod_register_frame_callback(SnesModCallbackFn callback);
int snes_mod_register_apu_write_callback(SnesModApuWriteFn callback);
// Battery RAM for cartridges without their own: a power of two from 1 KiB to
// 128 KiB; the first size requested wins until the next activation.
int snes_mod_request_synthetic_sram_c(uint32_t size);
