// The PPU's current VRAM word address, which DMA hands to the VRAM notify
// hook and its traces; the PPU module provides it.
#pragma once
#include <cstdint>

struct Ppu;

uint16_t dma_ppu_vram_address(const Ppu *ppu);
