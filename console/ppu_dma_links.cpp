/*
 * Reports the PPU's VRAM address for DMA links, or 0 without a PPU.
 */
#include "console/dma_links.h"
#include "console/ppu.h"

uint16_t dma_ppu_vram_address(const Ppu *ppu) { return ppu ? ppu->vram_addr : 0; }
