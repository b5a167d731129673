// Process-wide pointers into the console, and the few bus-side globals the
// runtime keeps beside it.
#pragma once
#include <cstdint>

struct Cpu;
struct Dma;

extern Cpu *g_snes_cpu;
extern Dma *g_dma;
extern uint8_t *g_rom;
extern uint8_t *g_sram;
extern uint32_t g_sram_size;

// The FastROM bit written at $420D.
extern uint8_t g_memsel;
// Grow by 256 for each I/O-area access (and each APU-port access) made by
// guest code; the APU catch-up turns the second into APU cycles owed.
extern uint64_t g_main_cpu_cycles_estimate;
extern uint64_t g_apu_pace_cycles_estimate;
