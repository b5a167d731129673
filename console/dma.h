// The eight-channel DMA and HDMA controller at $4300-$437F. Until the DMA
// module lands this declares only what the machine record calls.
#pragma once
#include <cstdint>

struct Dma;
struct Snes;
struct SaveLoadStream;

Dma *dma_init(Snes *snes);
void dma_free(Dma *dma);
void dma_reset(Dma *dma);
uint8_t dma_read(Dma *dma, uint16_t address);
void dma_write(Dma *dma, uint16_t address, uint8_t value);
void dma_startDma(Dma *dma, uint8_t value, bool hdma);
bool dma_cycle(Dma *dma);
void dma_initHdma(Dma *dma);
void dma_doHdma(Dma *dma);
void dma_saveload(Dma *dma, SaveLoadStream *stream);
