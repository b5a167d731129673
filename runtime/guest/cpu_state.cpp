/*
 * Holds the global register file and work RAM, resets a state to emulation mode with 8-bit
 * registers and interrupts masked, and packs flags into P.
 */
#include "runtime/guest/cpu_state.h"

CpuState g_cpu;
uint8_t g_ram[0x20000];

void cpu_state_init(CpuState *state, uint8_t *ram) {
  *state = CpuState{};
  state->S = 0x01FF;
  state->P = 0x34;
  state->m = state->x = state->e = 1;
  state->i = 1;
  state->ram = ram;
}

uint8_t cpu_state_pack_flags(const CpuState *s) {
  return (uint8_t)(s->n << 7 | s->v << 6 | s->m << 5 | s->x << 4 | s->d << 3 | s->i << 2 |
                   s->z << 1 | s->c);
}
