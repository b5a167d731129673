// PPU/DMA recorder hooks.
#pragma once
#include <cstdint>

void ppudma_record_dma(int channel, int direction, uint8_t a_bank, uint16_t a_addr,
                       uint8_t b_addr, uint32_t size);
// Notes an interrupt the bridge delivered (the machine byte that caused it).
void ppudma_note_interrupt(uint8_t machine_byte);
