// Stand-ins for the neighbours that snapshots and battery saves call: the
// cartridge's battery RAM pointers (console construction), the state
// generation counter (frame core), the crash
// report's breadcrumb (host report), the widescreen sprite history (PPU), the
// audio renderer's reset and the S-DSP ring image (the real forms call
// dsp_output_ring_save/restore on the APU's S-DSP). Each goes when its
// module lands.
#include "runtime/state_needs.h"

uint8_t *g_sram;
uint32_t g_sram_size;

static uint64_t s_state_generation;
uint64_t RtlStateGeneration(void) { return s_state_generation; }
void rtl_state_generation_advance(void) { s_state_generation++; }

void host_report_breadcrumb(const char *, ...) {}
void PpuResetWidescreenOamHistory(Ppu *) {}
void rtl_audio_renderer_reset(void) {}
bool rtl_output_ring_save(uint8_t *image) { return image != nullptr; }
bool rtl_output_ring_restore(const uint8_t *image) { return image != nullptr; }
