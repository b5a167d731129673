// SPC700-side port hooks of the audio trace. They do nothing until the audio
// trace module provides them.
#include "host/audio_trace.h"

void audio_trace_on_spc_port_read(int, uint8_t) {}
void audio_trace_on_spc_port_write(int, uint8_t) {}
