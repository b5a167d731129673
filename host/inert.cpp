// Host services the console calls before the desktop host exists. They do
// nothing; each is replaced by its real module.
#include "host/audio_trace.h"
#include "host/frame_needs.h"
#include "host/host_report.h"
#include "host/ppudma_recorder.h"

void audio_trace_on_cpu_port_read(int, uint8_t) {}
void audio_trace_on_cpu_port_apply(int, uint8_t) {}
void audio_trace_set_producer(int) {}
void ppudma_record_dma(int, int, uint8_t, uint16_t, uint8_t, uint32_t) {}

#include <chrono>

#include "host/runahead.h"

void audio_trace_on_cpu_port_write(int, uint8_t) {}
void audio_trace_on_guest_sync(int, uint64_t) {}
void audio_trace_on_pace(int, uint64_t) {}
uint64_t audio_trace_wall_ms(void) {
  using namespace std::chrono;
  return (uint64_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
bool snes_runahead_active(void) { return false; }

// The SPC700's side of the ports, the S-DSP's output and the audio output
// renderer.
void audio_trace_on_spc_port_read(int, uint8_t) {}
void audio_trace_on_spc_port_write(int, uint8_t) {}
void audio_trace_on_sample(int16_t, int16_t, int, uint32_t) {}
void audio_trace_on_reg_write(uint8_t, uint8_t) {}
void audio_trace_on_consume(uint32_t, uint32_t, uint32_t) {}
void audio_trace_on_output_priming(uint32_t) {}
void audio_trace_on_output_underflow(uint32_t, uint32_t) {}
void audio_trace_on_fast_forward_discard(uint32_t, uint32_t) {}
void audio_trace_set_beam_probe(AudioTraceBeamProbe *) {}

// Frame services: no frame dump, no PPU/DMA recorder, no music player, no
// host report.
FrameDumpCallback *g_framedump_callback;
void ppudma_frame_snapshot(uint32_t) {}
void ppudma_note_interrupt(uint8_t) {}
void halvex_spc_player_reset(void) {}
void host_report_breadcrumb(const char *, ...) {}

// The fatal-error exit until the settings and fatal-error module exists: the
// message on standard error and exit code 1.
#include <cstdio>
#include <cstdlib>

#include "host/app/fatal.h"

void Die(const char *message) {
  std::fprintf(stderr, "Error: %s\n", message ? message : "");
  std::fflush(stderr);
  std::exit(1);
}
