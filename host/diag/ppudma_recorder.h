// The PPU/DMA recorder: the interface for capturing, per frame, the DMA
// transfers, interrupt entries and PPU frame snapshots of a run. This build
// records nothing: its call sites are the record_dma field of ConsoleHooks
// and the record_frame and record_interrupt fields of RuntimeHooks, which
// stay null; the accessors report nothing and the post-mortem report says
// the recorder is off. A recording implementation fills those fields at
// start-up without touching the callers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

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
