// The PPU/DMA recorder: the interface for capturing, per frame, the DMA
// transfers, interrupt entries and PPU frame snapshots of a run. This build
// records nothing: the hooks are empty, the accessors report nothing and the
// post-mortem report says the recorder is off. The interface and its call
// sites stay, so a recording implementation can be linked in without
// touching its callers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

void ppudma_record_dma(int channel, int direction, uint8_t a_bank, uint16_t a_addr,
                       uint8_t b_addr, uint32_t size);
// Notes an interrupt the bridge delivered (the machine byte that caused it).
void ppudma_note_interrupt(uint8_t machine_byte);
void ppudma_set_frame_phase(void);

struct PpuDmaFrame;
struct PpuDmaEvent;
const PpuDmaFrame *ppudma_frame_at(size_t index);
size_t ppudma_frame_count(void);
const PpuDmaEvent *ppudma_dma_at(size_t index);
size_t ppudma_dma_count(void);
// The DMA events of a frame: none in this build (0, with *count = 0).
size_t ppudma_dma_collect(uint32_t frame, PpuDmaEvent *out, size_t capacity, size_t *count);
// The recorder's three members of the post-mortem report object.
void ppudma_dump_json(FILE *file);
