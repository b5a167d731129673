// The PPU raster recorder: a frame's PPU register writes, recorded by line
// so that the frame can be drawn later.
#pragma once
#include <cstdint>

struct Ppu;

void ppu_rasterReset(void);
void ppu_rasterRecord(uint16_t reg, uint16_t line, uint8_t value);
void ppu_rasterFieldBoundary(void);
