// What the DMA controller needs to know of its neighbours: the cartridge's
// kind and S-DD1 chip (the decompressed stream replaces ROM bytes) and the
// PPU's current VRAM word address (for the VRAM notify hook and traces).
#pragma once
#include <cstdint>

struct Cart;
struct Ppu;
struct Sdd1;

uint8_t dma_cart_kind(const Cart *cart);   // 0 without a cartridge
Sdd1 *dma_cart_sdd1(const Cart *cart);     // null unless an S-DD1 exists
uint16_t dma_ppu_vram_address(const Ppu *ppu);
