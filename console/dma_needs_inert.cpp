// Stand-ins for what DMA reads of neighbours that are still being built:
// the PPU owns the write-log source, the cartridge its kind and chip. Each
// goes away when its owner's module defines it.
#include "console/dma_links.h"
#include "console/ppu_wlog_src.h"

uint8_t g_ppu_wlog_src;

uint8_t dma_cart_kind(const Cart *) { return 0; }
Sdd1 *dma_cart_sdd1(const Cart *) { return nullptr; }
uint16_t dma_ppu_vram_address(const Ppu *) { return 0; }
