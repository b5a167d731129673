// The in-game variant selector: while a trigger byte in work RAM holds its
// value, Left/Right browse the variants of the active one's group, Up/Down
// pick one of three save profiles and A/Start ask for a switch, which the
// host takes and carries out. Buttons the selector acted on are withheld
// from the game until released. Main thread only.
#pragma once
#include <cstdint>

#include "mods/variant_registry.h"

// Drawing goes through the host's overlay primitives (canvas, row pitch in
// pixels, height, ...), which the host hands over once at start-up (the mods
// do not link the host); null draws nothing.
typedef void (*VariantOvlFillRect)(uint32_t *canvas, int pitch, int height, int x, int y, int w, int h,
                                   uint32_t colour);
typedef void (*VariantOvlDrawText)(uint32_t *canvas, int pitch, int height, int x, int y, const char *text,
                                   uint32_t colour, int scale);
extern VariantOvlFillRect g_variant_ovl_fill_rect;
extern VariantOvlDrawText g_variant_ovl_draw_text;

void snes_variant_selector_sync(void);
// Takes the frame's PadWord; returns the buttons the game is to see.
uint16_t snes_variant_selector_filter_input(uint16_t buttons, const uint8_t *wram);
int snes_variant_selector_take_switch(SnesVariant **variant, int32_t *profile);
void snes_variant_selector_draw(uint32_t *pixels, int pitch_bytes, int width, int height);
int snes_variant_selector_visible(void);
int snes_variant_selector_highlight_index(void);
int32_t snes_variant_selector_highlight_profile(void);
