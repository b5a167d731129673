// Services of neighbouring modules that snapshots and battery saves call.
// Until those modules land they are stand-ins (state_needs_inert.cpp).
#pragma once
#include <cstdint>

struct Ppu;

// Battery RAM of the loaded cartridge, taken when the console is built.
extern uint8_t *g_sram;
extern uint32_t g_sram_size;

// Advanced by every console reset and every snapshot load that is not a
// rollback; the host resets its clocks and rewind ring when it moves.
uint64_t RtlStateGeneration(void);
void rtl_state_generation_advance(void);

// One note for the crash report.
void host_report_breadcrumb(const char *format, ...);
// Forgets the sprite history that the widescreen margins draw from.
void PpuResetWidescreenOamHistory(Ppu *ppu);
// Puts the audio output renderer back to priming, so that a loaded state
// starts its sound with a fade-in.
void rtl_audio_renderer_reset(void);

// The S-DSP output ring as a byte image (8192 stereo frames and the two
// counters), which a rollback load keeps aside.
enum { kRtlOutputRingImageSize = 32776 };
bool rtl_output_ring_save(uint8_t *image);
bool rtl_output_ring_restore(const uint8_t *image);
