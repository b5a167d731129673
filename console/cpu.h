// The console's own 65816 register record, kept in the console state. The
// live guest registers are the runtime's CpuState.
#pragma once
#include <cstdint>

struct SaveLoadStream;

struct Cpu {
  uint16_t a, x, y, s, pc, d;
  uint8_t pb, db;
  uint8_t c, z, v, n, i, dflag, xf, mf;  // one byte per flag, 0 or 1
  uint8_t e;
  uint8_t reserved;
};
static_assert(sizeof(Cpu) == 24, "the Cpu record is saved byte for byte");

Cpu *cpu_init(void);
void cpu_free(Cpu *cpu);
void cpu_reset(Cpu *cpu);
// The 24 bytes of the record, in the order of its fields.
void cpu_saveload(Cpu *cpu, SaveLoadStream *stream);
uint8_t cpu_getFlags(const Cpu *cpu);
void cpu_setFlags(Cpu *cpu, uint8_t p);
