// Overlay drawing: the software primitives the host's overlays are drawn
// with (rectangles, outlines, discs, the 8x8 font, the round pad-button
// glyph) and the blits that lay a finished overlay image over a frame.
//
// Pixels are 0xAARRGGBB with straight alpha. The shape primitives take a
// canvas whose width is also its row stride and store the caller's colour
// word unblended; only the panel blits read the source alpha. Every pixel is
// clipped on its own, so any coordinates are accepted and nothing outside
// the canvas is ever touched. None of these allocate or fail.
#pragma once
#include <array>
#include <cstdint>

enum { kOvlGlyphFirst = 32, kOvlGlyphCount = 95, kOvlButtonFace = (int)0xFF171B25u };

// The 8x8 font for codes 32-126: byte r of glyph c (at (c - 32) * 8) is pixel
// row r, bit k is column k from the left.
extern const std::array<uint8_t, kOvlGlyphCount * 8> kOvlFont8x8;

void snes_ovl_fill_rect(uint32_t *canvas, int w, int h, int x, int y, int rw, int rh, uint32_t colour);
void snes_ovl_stroke_rect(uint32_t *canvas, int w, int h, int x, int y, int rw, int rh, uint32_t colour);
void snes_ovl_fill_disc(uint32_t *canvas, int w, int h, int cx, int cy, int r, uint32_t colour);
// Upper-case font: 'a'-'z' draw as 'A'-'Z', anything outside 32-90 as '?'.
void snes_ovl_draw_char(uint32_t *canvas, int w, int h, int x, int y, uint8_t ch, uint32_t colour, int scale);
void snes_ovl_draw_text(uint32_t *canvas, int w, int h, int x, int y, const char *text, uint32_t colour, int scale);
// A 19 x 19 round button with the letter on a dark face.
void snes_ovl_draw_button(uint32_t *canvas, int w, int h, int x, int y, uint8_t letter, uint32_t colour);
// The full font (codes 32-126, '?' for the rest), as the on-screen display
// draws it; scale 1 or more.
void ovl_draw_char_full(uint32_t *canvas, int w, int h, int x, int y, uint8_t ch, uint32_t colour, int scale);

void snes_ovl_blit_panel_rect(uint32_t *dst, int dst_pitch, int dst_w, int dst_h, const uint32_t *src, int src_w,
                              int src_h, int x, int y, int w, int h);
void snes_ovl_blit_panel(uint32_t *dst, int dst_pitch, int dst_w, int dst_h, const uint32_t *src, int src_w,
                         int src_h);
void snes_ovl_upscale_frame(uint32_t *dst, int dst_pitch, int dst_w, int dst_h, const uint32_t *src, int src_pitch,
                            int src_w, int src_h);
