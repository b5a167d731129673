// Source stamped on new PPU write-log entries: 0 CPU, 1 general DMA,
// 2 HDMA, 3 raster replay. Owned by the PPU; DMA and the replay set it
// around the bytes they move.
#pragma once
#include <cstdint>

extern uint8_t g_ppu_wlog_src;
