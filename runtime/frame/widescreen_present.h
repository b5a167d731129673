// Copies a finished frame into the presenter's buffer and, on request,
// writes frames to disk as BMP files.
#pragma once
#include <cstddef>
#include <cstdint>

void RtlWidescreenPresent(uint8_t *dst, size_t dst_pitch, const uint32_t *src, int width, int rows);
// Writes rows x width 0x00RRGGBB pixels as a top-down 32-bit BMP.
bool rtl_write_bmp(const char *path, const uint32_t *pixels, int width, int rows);
// Reads the HALVEX_FRAME_BMP settings again (they are read once, at the
// first present, otherwise).
void rtl_frame_bmp_settings_reload(void);
