// Audio trace hooks called from the console's APU paths.
#pragma once
#include <cstdint>

void audio_trace_on_cpu_port_read(int port, uint8_t value);
void audio_trace_on_cpu_port_apply(int port, uint8_t value);
void audio_trace_set_producer(int on);
// The SPC700's side of the ports.
void audio_trace_on_spc_port_read(int port, uint8_t value);
void audio_trace_on_spc_port_write(int port, uint8_t value);
// S-DSP output and the audio output renderer.
void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t occupancy);
void audio_trace_on_reg_write(uint8_t reg, uint8_t value);
void audio_trace_on_consume(uint32_t old_read, uint32_t frames, uint32_t occupancy);
void audio_trace_on_output_priming(uint32_t occupancy);
void audio_trace_on_output_underflow(uint32_t occupancy, uint32_t missing);
void audio_trace_on_fast_forward_discard(uint32_t frames, uint32_t occupancy);
// The guest side of the APU bridge.
void audio_trace_on_cpu_port_write(int port, uint8_t value);
void audio_trace_on_guest_sync(int kind, uint64_t apu_cycles);
void audio_trace_on_pace(int consumer_active, uint64_t credit);
// Wall clock in milliseconds, as the audio trace stamps its events.
uint64_t audio_trace_wall_ms(void);
