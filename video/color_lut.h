// The display-model colour table: turns each 15-bit console colour into the
// sRGB colour a CRT, composite or Trinitron display would have shown, and
// maps frames of 32-bit pixels through it. One process-wide table, chosen by
// "HALVEX_SCREEN"; without an active table frames pass through unchanged.
#pragma once
#include <cstddef>
#include <cstdint>

enum SnesColorLutKind { kColorLutRaw = 0, kColorLutCrt = 1, kColorLutComposite = 2, kColorLutTrinitron = 3 };

// "raw", "crt", "composite" or "trinitron", exactly; false otherwise.
bool snes_color_lut_kind_from_name(const char *name, int *kind);
// "Raw", "CRT", "Composite", "Trinitron"; any other kind is "Raw".
const char *snes_color_lut_kind_name(unsigned kind);
// 0 for kind 0 (table inactive), 1 when built, -1 for a bad kind or no memory.
int snes_color_lut_setup_kind(unsigned kind);
// Sets up the kind "HALVEX_SCREEN" names; false when it names none or raw.
bool snes_color_lut_setup(void);
bool snes_color_lut_active(void);
// dst[i] = alpha of src[i] | table entry of its colour's top 5 bits per
// channel; a copy without an active table. src and dst may overlap.
void snes_color_lut_map(const uint32_t *src, uint32_t *dst, size_t count);
