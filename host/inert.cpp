// Host services the console calls before the desktop host exists. They do
// nothing; each is replaced by its real module.
#include "host/audio_trace.h"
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
