// Inert DMA controller: a register file that moves nothing. Replaced by the
// DMA module.
#include <cstdlib>

#include "console/dma.h"

// Holds each channel's sixteen register bytes, indexed by address bits 4-6 and 0-3.
struct Dma {
  Snes *snes;
  uint8_t regs[8][16];
};

Dma *dma_init(Snes *snes) {
  Dma *dma = (Dma *)std::calloc(1, sizeof(Dma));
  if (dma) dma->snes = snes;
  return dma;
}
void dma_free(Dma *dma) { std::free(dma); }
void dma_reset(Dma *dma) {
  // Every register byte of all eight channels reads 0xFF after a reset.
  for (auto &ch : dma->regs)
    for (uint8_t &r : ch) r = 0xFF;
}
// Address $4325 reads channel 2's byte 5: (0x4325 >> 4) & 7 = 2 and 0x4325 & 15 = 5.
uint8_t dma_read(Dma *dma, uint16_t address) { return dma->regs[(address >> 4) & 7][address & 15]; }
void dma_write(Dma *dma, uint16_t address, uint8_t value) {
  dma->regs[(address >> 4) & 7][address & 15] = value;
}
// The transfer, HDMA and state calls change nothing, and dma_cycle always returns false.
void dma_startDma(Dma *, uint8_t, bool) {}
bool dma_cycle(Dma *) { return false; }
void dma_initHdma(Dma *) {}
void dma_doHdma(Dma *) {}
void dma_saveload(Dma *, SaveLoadStream *) {}
