/*
 * Records nothing: each accessor reports no frames and no DMA events, the collect call returns 0
 * and zeroes the count when one is passed, and the JSON dump marks all three recorder sections
 * disabled.
 */
#include "host/diag/ppudma_recorder.h"

const PpuDmaFrame *ppudma_frame_at(size_t) { return nullptr; }
size_t ppudma_frame_count(void) { return 0; }
const PpuDmaEvent *ppudma_dma_at(size_t) { return nullptr; }
size_t ppudma_dma_count(void) { return 0; }

size_t ppudma_dma_collect(uint32_t, PpuDmaEvent *, size_t, size_t *count) {
  if (count) *count = 0;
  return 0;
}

void ppudma_dump_json(FILE *file) {
  if (!file) return;
  std::fputs("  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n", file);
  std::fputs("  \"wram_probes\": {\"disabled\":true},\n", file);
  std::fputs("  \"dma_events\": {\"disabled\":true,\"events\":[]},\n", file);
}
