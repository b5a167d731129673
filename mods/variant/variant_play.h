// Whether a declared variant can be played (its feature on, its module in
// this build, its source ROM found and matching, its patch applied and the
// result matching the module), preparing one for play (module, boot policy,
// game hooks, per-variant per-profile save root) and the last-selection file
// "variants/last-selection.txt" under the base save root. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "mods/variant_registry.h"

// The largest source ROM or patch file a variant reads: the 16 MiB patch cap
// plus a copier header.
inline constexpr size_t kVariantFileLimit = 0x1000000 + 512;
// Save roots longer than this are refused rather than cut.
inline constexpr size_t kVariantSaveRootMax = 95;

// Re-checks every variant against the launched ROM.
void snes_variant_refresh(const uint8_t *launched_rom, size_t launched_size);
// The check of one declared variant: 1 when playable (status emptied); the
// built image goes to *image (caller frees) when asked for.
int snes_variant_check_declared(SnesVariant *variant, const uint8_t *launched_rom, size_t launched_size,
                                uint8_t **image, size_t *image_size);
int snes_variant_load_last_selection(const char *base_root, char *id, size_t id_size, int32_t *profile);
int snes_variant_store_last_selection(const char *base_root, const SnesVariant *variant, int32_t profile);
// 1 with the image to load (*owned: the caller frees it), or 0 with a reason.
int snes_variant_prepare(const char *id, int32_t profile, const uint8_t *launched_rom, size_t launched_size,
                         const uint8_t **image, size_t *image_size, int *owned, char *error, size_t error_size);
// Test support: forgets the base save root captured at the first preparation.
void snes_variant_play_reset(void);
