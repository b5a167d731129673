/*
 * Defines the console pointers and bus-side counters declared in the header, all starting at zero.
 */
#include "runtime/console_globals.h"

Cpu *g_snes_cpu;
Dma *g_dma;
uint8_t *g_rom;
uint8_t *g_sram;
uint32_t g_sram_size;
uint8_t g_memsel;
uint64_t g_main_cpu_cycles_estimate;
uint64_t g_apu_pace_cycles_estimate;
