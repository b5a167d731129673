// Audio trace hooks called from the console's APU paths.
#pragma once
#include <cstdint>

void audio_trace_on_cpu_port_read(int port, uint8_t value);
void audio_trace_on_cpu_port_apply(int port, uint8_t value);
void audio_trace_set_producer(int on);
// The SPC700's side of the ports.
void audio_trace_on_spc_port_read(int port, uint8_t value);
void audio_trace_on_spc_port_write(int port, uint8_t value);
