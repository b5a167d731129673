// Stand-ins for what DMA reads of the PPU while the PPU module is being
// built: the write-log source it stamps and its VRAM address. Each goes
// away when the PPU module defines it.
#include "console/dma_links.h"
#include "console/ppu_wlog_src.h"

uint8_t g_ppu_wlog_src;

uint16_t dma_ppu_vram_address(const Ppu *) { return 0; }
