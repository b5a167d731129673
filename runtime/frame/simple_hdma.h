// A simple HDMA: one channel's table stepped line by line straight into the
// PPU's registers, apart from the DMA controller's own HDMA. The generic
// frame driver draws with it.
#pragma once
#include <cstdint>

struct SimpleHdma {
  const uint8_t *table;  // next table byte; null when inactive
  const uint8_t *data;   // next data byte in indirect mode
  uint8_t line_count;    // bit 7: repeat
  uint8_t flags;         // bit 6 indirect, bits 0-2 transfer mode
  uint8_t reg;           // low byte of the $21xx register
  uint8_t indirect_bank;
};

void SimpleHdma_Init(SimpleHdma *hdma, int channel);
const uint8_t *SimpleHdma_GetPtr(uint32_t address);
void SimpleHdma_DoLine(SimpleHdma *hdma);
