#include "console/cpu.h"

#include <cstdlib>

Cpu *cpu_init(void) { return (Cpu *)std::calloc(1, sizeof(Cpu)); }

void cpu_free(Cpu *cpu) { std::free(cpu); }

void cpu_reset(Cpu *cpu) {
  *cpu = Cpu{};
  cpu->s = 0x0100;
  cpu->i = 1;
  cpu->xf = 1;
  cpu->mf = 1;
  cpu->e = 1;
}

uint8_t cpu_getFlags(const Cpu *cpu) {
  return (uint8_t)(cpu->n << 7 | cpu->v << 6 | cpu->mf << 5 | cpu->xf << 4 |
                   cpu->dflag << 3 | cpu->i << 2 | cpu->z << 1 | cpu->c);
}

void cpu_setFlags(Cpu *cpu, uint8_t p) {
  cpu->n = p >> 7 & 1;
  cpu->v = p >> 6 & 1;
  cpu->mf = p >> 5 & 1;
  cpu->xf = p >> 4 & 1;
  cpu->dflag = p >> 3 & 1;
  cpu->i = p >> 2 & 1;
  cpu->z = p >> 1 & 1;
  cpu->c = p & 1;
}
