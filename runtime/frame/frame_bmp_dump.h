// Frame BMP dumps: on request (the HALVEX_FRAME_BMP switches), the frames the
// host presents written to disk as BMP files, one file rewritten now and
// then or a numbered series in a folder.
#pragma once
#include <cstdint>

// Writes the frame (rows x width contiguous 0x00RRGGBB pixels) where the
// switches ask for it; the host calls it after each copy of a frame into its
// presentation target.
void RtlFrameBmpDump(const uint32_t *pixels, int width, int rows);
// Reads the HALVEX_FRAME_BMP settings again (they are read once, at the
// first present, otherwise).
void rtl_frame_bmp_settings_reload(void);
