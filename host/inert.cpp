// Host services the console calls before the desktop host exists. They do
// nothing; each is replaced by its real module.
#include "host/audio_trace.h"
#include "host/ppudma_recorder.h"

void audio_trace_on_cpu_port_read(int, uint8_t) {}
void audio_trace_on_cpu_port_apply(int, uint8_t) {}
void audio_trace_set_producer(int) {}
void ppudma_record_dma(int, int, uint8_t, uint16_t, uint8_t, uint32_t) {}
