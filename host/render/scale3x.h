// Scale3x (AdvMAME3x): enlarges a picture three times, rounding diagonal
// edges from each pixel's 3 x 3 neighbourhood instead of blocking them.
// Neighbours outside the frame repeat the edge pixel.
#pragma once
#include <cstdint>

// src: w x h pixels, rows src_pitch bytes apart; dst: 3w x 3h, rows dst_pitch
// bytes apart.
void scale3x(const uint32_t *src, int src_pitch, int w, int h, uint32_t *dst, int dst_pitch);
