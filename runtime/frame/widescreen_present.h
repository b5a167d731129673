// Copies a finished frame into the presenter's buffer, row by row.
#pragma once
#include <cstddef>
#include <cstdint>

void RtlWidescreenPresent(uint8_t *dst, size_t dst_pitch, const uint32_t *src, int width, int rows);
